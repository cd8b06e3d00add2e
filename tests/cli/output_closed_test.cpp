// A batch whose standard output is closed by its reader (`| head`), or that
// meets the file-size limit (`ulimit -f`), ends as Ctrl-C ends it: nothing
// half-written left behind, the summary where it can still be read, and an
// exit status that says how it ended.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "cli/cli_pictures.hpp"
#include "support/files.hpp"
#include "support/legacy_builder.hpp"
#include "support/run_command.hpp"

namespace qbd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the built program on a folder of generated layouts and takes its output away in two ways: a
// pipe with no reader, set up by hand with posix_spawn, and a shell that lowers the file-size
// limit before it becomes the program. WriteLayouts supplies the input; afterwards the exit
// status, the printed text and LeftBehind, which looks for temporary names, show how the run
// ended.
std::string Text(const fs::path& path) {
  const Bytes b = fs::exists(path) ? test::ReadFileBytes(path) : Bytes{};
  return {b.begin(), b.end()};
}

// `count` 6.5 layouts in `folder`, each naming a noise picture of its own.
void WriteLayouts(const fs::path& folder, int count) {
  for (int n = 0; n < count; ++n) {
    const std::string name = std::string("m").append(std::to_string(100 + n));
    test::WriteNoise(folder / "graphics" / (name + ".bmp"), 300, static_cast<std::uint32_t>(n));
    test::Legacy65 doc;
    doc.objectCount(2);
    doc.object(1).kind(2).text(name + ".bmp");
    doc.WriteTo(folder / (name + ".qbd"));
  }
}

// A folder that does not exist counts as nothing left, since a run may stop before it has made
// one.
std::vector<std::string> LeftBehind(const fs::path& root) {
  std::vector<std::string> names;
  if (!fs::exists(root)) return names;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".qbd-")) names.push_back(name);
  }
  return names;
}

TEST(QbdOutputClosed, AReaderThatGoesAwayStopsTheBatchCleanly) {
  test::TempDir dir;
  constexpr int kLayouts = 30;
  WriteLayouts(dir / "in", kLayouts);
  const fs::path out = dir / "out", stderrFile = dir / "stderr";

  // Standard output is a pipe whose reader has gone before the first line.
  int pipeEnds[2];
  // The reading end is closed before the spawn, so the child inherits no copy of it and its first
  // write to the pipe already fails, whatever the timing.
  ASSERT_EQ(::pipe(pipeEnds), 0);
  ::close(pipeEnds[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::vector<std::string> args{QBD_CLI_PATH, "convert", "-j", "1", (dir / "in").string(), "--out-dir",
                                      out.string()};
  // The pointers lead into the strings of args, which must stay unchanged until the spawn; the
  // null pointer ends the list.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, QBD_CLI_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  ASSERT_EQ(spawned, 0);

  int wstatus = 0;
  const auto end = std::chrono::steady_clock::now() + 120s;
  // WNOHANG returns 0 while the child still runs, so the loop can watch the clock; a plain wait
  // would hang the test with the child.
  while (::waitpid(pid, &wstatus, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      FAIL() << "the batch did not end within two minutes of its output closing";
    }
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by signal " << (WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0)
                                  << " instead of stopping cleanly";
  // 128 + 13, what a shell shows for a death by SIGPIPE, here as the program's own exit status:
  // the check above rules out a real signal.
  EXPECT_EQ(WEXITSTATUS(wstatus), 141);
  const std::string err = Text(stderrFile);
  // The two counts stay open, as how many layouts were done before the stop depends on timing.
  EXPECT_TRUE(std::regex_search(err, std::regex(R"((\d+) converted, 0 failed, 0 skipped, (\d+) not converted \(interrupted\)\n$)")))
      << "the summary belongs on standard error:\n"
      << err;
  EXPECT_EQ(LeftBehind(out), std::vector<std::string>{});
}

TEST(QbdOutputClosed, TheFileSizeLimitFailsEachLayoutNamingItsDestination) {
  test::TempDir dir;
  WriteLayouts(dir / "in", 2);
  const fs::path out = dir / "out";
  // 100 KiB: every output, which embeds its picture, is larger.
  const test::CommandResult run = test::RunCommand(
      "/bin/sh", {"-c", "ulimit -f 100; exec \"$0\" \"$@\"", QBD_CLI_PATH, "convert", (dir / "in").string(),
                  "--out-dir", out.string()});
  // exec puts the program in the shell's place, so this is its own status: an ordinary failure,
  // not a death by SIGXFSZ.
  EXPECT_EQ(run.status, 1) << run.err;
  for (const std::string name : {"m100.qbd", "m101.qbd"}) {
    EXPECT_NE(run.err.find((out / name).string() + ": cannot write: File too large"), std::string::npos)
        << "the failure names the destination:\n"
        << run.err;
  }
  EXPECT_EQ(run.err.find("/.qbd-"), std::string::npos) << "a temporary file is named:\n" << run.err;
  EXPECT_NE(run.out.find("0 converted, 2 failed"), std::string::npos) << run.out;
  EXPECT_EQ(LeftBehind(out), std::vector<std::string>{});
}

}  // namespace
}  // namespace qbd
