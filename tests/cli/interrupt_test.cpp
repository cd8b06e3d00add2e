// Ctrl-C in the middle of a batch: the batch stops cleanly, leaves no
// temporary file, prints its summary and ends with 130.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <csignal>
#include <functional>
#include <regex>
#include <thread>

#include "cli/cli_pictures.hpp"
#include "support/files.hpp"
#include "support/legacy_builder.hpp"

namespace qbd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReadFileBytes;
using test::WriteNoise;

std::string Text(const fs::path& path) {
  const Bytes b = fs::exists(path) ? ReadFileBytes(path) : Bytes{};
  return {b.begin(), b.end()};
}

// Starts `program` with `args`, its output going to the files `out` and `err`.
pid_t Start(const std::vector<std::string>& args, const fs::path& out, const fs::path& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv{const_cast<char*>(QBD_CLI_PATH)};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, QBD_CLI_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// Polls `done` until it holds or `bound` has passed.
bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(QbdInterrupt, CtrlCStopsABatchCleanly) {
  test::TempDir dir;
  constexpr int kLayouts = 40;
  for (int n = 0; n < kLayouts; ++n) {
    const std::string name = std::string("p").append(std::to_string(100 + n));
    WriteNoise(dir / "in" / "graphics" / (name + ".bmp"), 400, static_cast<std::uint32_t>(n));
    test::Legacy65 doc;
    doc.objectCount(2);
    doc.object(1).kind(2).text(name + ".bmp");
    doc.WriteTo(dir / "in" / (name + ".qbd"));
  }
  const fs::path out = dir / "out", stdoutFile = dir / "stdout", stderrFile = dir / "stderr";
  const pid_t pid = Start({"convert", "--json", "-j", "2", (dir / "in").string(), "--out-dir", out.string()},
                          stdoutFile, stderrFile);
  ASSERT_GT(pid, 0);
  int wstatus = 0;
  const auto exited = [&] { return ::waitpid(pid, &wstatus, WNOHANG) == pid; };

  const bool started = WaitUntil([&] { return Text(stdoutFile).find('\n') != std::string::npos; }, 60s);
  if (!started || exited()) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &wstatus, 0);
    FAIL() << "the batch printed no report in time, or ended before it could be interrupted:\n" << Text(stderrFile);
  }
  ::kill(pid, SIGINT);
  if (!WaitUntil(exited, 60s)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &wstatus, 0);
    FAIL() << "the batch did not end within a minute of Ctrl-C";
  }

  ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by the signal instead of stopping cleanly";
  EXPECT_EQ(WEXITSTATUS(wstatus), 130);
  const std::string err = Text(stderrFile);
  std::smatch summary;
  ASSERT_TRUE(std::regex_search(err, summary,
                                std::regex(R"((\d+) converted, 0 failed, 0 skipped, (\d+) not converted \(interrupted\)\n$)")))
      << err;
  const int converted = std::stoi(summary[1]);
  EXPECT_EQ(converted + std::stoi(summary[2]), kLayouts);
  EXPECT_LT(converted, kLayouts);

  int outputs = 0;
  for (const auto& entry : fs::recursive_directory_iterator(out)) {
    const std::string name = entry.path().filename().string();
    EXPECT_NE(name.front(), '.') << "a temporary file is left: " << name;
    if (entry.is_regular_file() && name.front() != '.') {
      ++outputs;
      EXPECT_EQ(test::Int16At(ReadFileBytes(entry.path()), 2593), 1) << "a complete document: " << name;
    }
  }
  EXPECT_EQ(outputs, converted);
}

}  // namespace
}  // namespace qbd
