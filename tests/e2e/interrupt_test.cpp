// Ctrl-C during a batch run from the folder that holds the layouts, at the
// default number of jobs: no temporary file is left, and what ended is
// complete.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <regex>
#include <thread>

#include "cli/cli_pictures.hpp"
#include "e2e/e2e.hpp"
#include "support/legacy_builder.hpp"

namespace qbd::e2e {
namespace {

using namespace std::chrono_literals;

std::string Text(const fs::path& path) {
  // The file may not exist yet when the batch has just been started; that reads as empty text, so
  // the caller can simply poll again.
  const Bytes b = fs::exists(path) ? test::ReadFileBytes(path) : Bytes{};
  return {b.begin(), b.end()};
}

TEST(E2eInterrupt, CtrlCOnceOrTwiceLeavesNoTemporaryFile) {
  test::TempDir dir;
  constexpr int kLayouts = 48;
  for (int n = 0; n < kLayouts; ++n) {
    // The names run from p100 to p147, all with three digits, so sorting by name and by number
    // gives the same order.
    const std::string name = std::string("p").append(std::to_string(100 + n));
    test::WriteNoise(dir / "layouts" / "graphics" / (name + ".bmp"), 400, static_cast<std::uint32_t>(n));
    test::Legacy65 doc;
    doc.objectCount(2);
    doc.object(1).kind(2).text(name + ".bmp");
    doc.WriteTo(dir / "layouts" / (name + ".qbd"));
  }

  for (const int interrupts : {1, 2}) {
    SCOPED_TRACE(std::to_string(interrupts) + " Ctrl-C");
    // Each round writes to a folder and output files of its own, so the second finds nothing from
    // the first.
    const std::string out = "converted-" + std::to_string(interrupts);
    const fs::path stdoutFile = dir / (out + ".out"), stderrFile = dir / (out + ".err");
    // Standard output goes to a file so that the test can read it while the batch is still
    // running.
    test::Process qbd(QbdPath(), {"convert", "layouts/", "--out-dir", out + "/"}, stdoutFile, stderrFile,
                      InFolder(dir.path()));
    // Interrupted once the first layout is reported, with most still to come.
    const auto reported = [&] { return Text(stdoutFile).find('\n') != std::string::npos; };
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (!reported() && !qbd.Ended() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    // Both conditions matter: without a reported layout there would be no output to check, and a
    // batch that had ended could no longer be interrupted.
    ASSERT_TRUE(reported() && !qbd.Ended())
        << "the batch reported no layout within two minutes, or ended before it could be interrupted:\n"
        << Text(stderrFile);
    // Signals of one kind don't queue, so two sent in a row may arrive as one. The second round
    // therefore has to accept a clean stop as well.
    for (int k = 0; k < interrupts; ++k) ::kill(qbd.pid(), SIGINT);
    ASSERT_TRUE(qbd.WaitForEnd(60s)) << "still running a minute after Ctrl-C";

    const int wstatus = qbd.wait_status();
    if (interrupts == 1) {
      ASSERT_TRUE(WIFEXITED(wstatus)) << "ended by the signal instead of stopping cleanly";
      // 130 is the shell's convention for an end by SIGINT: 128 + 2.
      EXPECT_EQ(WEXITSTATUS(wstatus), 130);
      std::smatch summary;
      const std::string printed = Text(stdoutFile);
      ASSERT_TRUE(std::regex_search(printed, summary,
                                    std::regex(R"((\d+) converted, 0 failed, 0 skipped, (\d+) not converted \(interrupted\)\n$)")))
          << printed;
      const int converted = std::stoi(summary[1]);
      // Every layout must be accounted for: with 5 converted, 43 must be reported as not
      // converted.
      EXPECT_EQ(converted + std::stoi(summary[2]), kLayouts);
      EXPECT_GT(std::stoi(summary[2]), 0);
      // The folder holds exactly the documents reported, so none was written without being counted
      // and none counted without being written.
      EXPECT_EQ(Tree(dir / out).size(), static_cast<std::size_t>(converted));
    } else {
      // The second ends at once: by the signal, unless the first had already
      // stopped the batch.
      EXPECT_TRUE((WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGINT) ||
                  (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 130))
          << "wait status " << wstatus;
    }
    EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
    // This holds in both rounds: even when the signal killed the program and no summary was
    // printed, whatever stands in the output folder must be whole.
    for (const auto& [name, bytes] : Tree(dir / out)) {
      EXPECT_EQ(test::Int16At(bytes, 2593), 1) << "a complete document: " << name;
    }
  }
}

}  // namespace
}  // namespace qbd::e2e
