// Ctrl-C in the middle of a batch: the batch stops cleanly, leaves no
// temporary file, prints its summary and ends with 130.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <csignal>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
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
  // Each layout in a folder of its own, so that the batch makes an output
  // folder for each.
  for (int n = 0; n < kLayouts; ++n) {
    const std::string name = std::string("p").append(std::to_string(100 + n));
    WriteNoise(dir / "in" / name / "graphics" / (name + ".bmp"), 400, static_cast<std::uint32_t>(n));
    test::Legacy65 doc;
    doc.objectCount(2);
    doc.object(1).kind(2).text(name + ".bmp");
    doc.WriteTo(dir / "in" / name / (name + ".qbd"));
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
    if (entry.is_directory()) {
      EXPECT_FALSE(fs::is_empty(entry.path())) << "an empty folder is left: " << name;
    }
    if (entry.is_regular_file() && name.front() != '.') {
      ++outputs;
      EXPECT_EQ(test::Int16At(ReadFileBytes(entry.path()), 2593), 1) << "a complete document: " << name;
    }
  }
  EXPECT_EQ(outputs, converted);

  // One line for every layout, those that never started included.
  std::istringstream lines(Text(stdoutFile));
  int lineCount = 0, notConverted = 0;
  for (std::string line; std::getline(lines, line); ++lineCount) {
    const auto object = nlohmann::json::parse(line);
    if (object["outcome"] == "converted") {
      EXPECT_EQ(object["result"], "converted");
      continue;
    }
    ++notConverted;
    EXPECT_EQ(object["outcome"], "interrupted") << line;
    EXPECT_EQ(object["result"], "not converted (interrupted)") << line;
  }
  EXPECT_EQ(lineCount, kLayouts);
  EXPECT_EQ(notConverted, std::stoi(summary[2]));
}

// Starts `args` and sends Ctrl-C the moment a temporary file appears in
// `folder`, while the program writes it. Returns the wait status.
int InterruptWhileWriting(const std::vector<std::string>& args, const fs::path& folder, const fs::path& scratch) {
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  EXPECT_GE(watch, 0);
  EXPECT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE), 0);
  const pid_t pid = Start(args, scratch / "stdout", scratch / "stderr");
  EXPECT_GT(pid, 0);
  int wstatus = 0;
  bool ended = false;
  const auto end = std::chrono::steady_clock::now() + 60s;
  bool interrupted = false;
  while (!interrupted && !ended && std::chrono::steady_clock::now() < end) {
    pollfd ready{watch, POLLIN, 0};
    if (::poll(&ready, 1, 50) > 0) {
      alignas(inotify_event) char buffer[4096];
      const ssize_t got = ::read(watch, buffer, sizeof buffer);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && std::string_view(event->name).rfind(".qbd-", 0) == 0) interrupted = true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
      if (interrupted) ::kill(pid, SIGINT);
    }
    ended = ::waitpid(pid, &wstatus, WNOHANG) == pid;
  }
  ::close(watch);
  if (!ended && !WaitUntil([&] { return ::waitpid(pid, &wstatus, WNOHANG) == pid; }, 60s)) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &wstatus, 0);
    ADD_FAILURE() << "the program did not end within a minute";
  }
  return wstatus;
}

std::vector<std::string> Temporaries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".qbd-", 0) == 0) names.push_back(name);
  }
  return names;
}

// Ctrl-C while extract or render writes its file: the program ends as Ctrl-C
// ends a program (or, had it finished first, with its file complete), and
// leaves no temporary file.
TEST(QbdInterrupt, CtrlCWhileExtractOrRenderWritesLeavesNoTemporaryFile) {
  test::TempDir dir;
  // A 7.0 document that embeds one large picture (extract copies its bytes as
  // they are), so that writing it takes a while.
  constexpr std::size_t kPicture = 48u << 20;
  Bytes document(291564, 0);
  const Bytes tag = {0x37, 0x2E, 0x30, 0x2E, 0x30, 0xDF, 0x31, 0x35};
  std::copy(tag.begin(), tag.end(), document.begin());
  document[2593] = 1;
  const std::uint32_t span = kPicture + 1;
  for (int i = 0; i < 4; ++i) document[2389 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(span >> (8 * i));
  document.resize(document.size() + kPicture, 0x5A);
  test::WriteFileBytes(dir / "big.qbd", document);

  // A card covered by a large picture of noise, drawn at the highest resolution.
  WriteNoise(dir / "graphics" / "noise.bmp", 1500, 7);
  test::Legacy65 card;
  card.objectCount(2);
  card.object(1).kind(2).text("noise.bmp").left(0).top(0).width(8560).height(5398);
  card.WriteTo(dir / "card.qbd");

  struct Case {
    std::string name;
    std::vector<std::string> args;
    fs::path folder;  // where the file is written
  };
  const std::vector<Case> cases = {
      {"extract", {"extract", (dir / "big.qbd").string(), "--out-dir", (dir / "pictures").string()}, dir / "pictures"},
      {"render", {"render", (dir / "card.qbd").string(), "-o", (dir / "cards" / "card.png").string(), "--dpi", "1200"},
       dir / "cards"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(c.folder);
    const int wstatus = InterruptWhileWriting(c.args, c.folder, dir.path());
    const bool endedByCtrlC = WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGINT;
    const bool finished = WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
    EXPECT_TRUE(endedByCtrlC || finished) << "wait status " << wstatus << ": " << Text(dir / "stderr");
    EXPECT_EQ(Temporaries(c.folder), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace qbd
