// The command line as each system's users write it: the help's examples and
// the help switch, for POSIX and for Windows on any system.

#include "cli/conventions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qbd::cli {
namespace {

// The expected texts below show what the five values do: the suffix of the program name, the
// separator in paths, the drive put before an absolute path, the filter after a pipe, and the help
// switch. With an empty switch, TakeHelpSwitch changes nothing.
constexpr platform::CommandConventions kPosix = {"", '/', "", "grep", ""};
constexpr platform::CommandConventions kWindows = {".exe", '\\', "C:", "findstr", "/?"};

TEST(Conventions, ExamplesAreWrittenAsEachSystemsUsersTypeThem) {
  // The slashes in "layouts/sub" and "1/2" stand outside the examples and must survive on Windows.
  // Within them, --out-dir=/data/x also stays, because the word starts as an option, not as a
  // path.
  const std::string help =
      "A layout below layouts/sub keeps its place.\n"
      "Examples:\n"
      "  qbd identify *.qbd\n"
      "  qbd convert layouts/*.qbd --out-dir converted/\n"
      "  qbd convert /data/badges/ --out-dir=/data/x -j 4\n"
      "  qbd info --all badge-7.qbd | grep FontSize\n"
      "Exit status: 0 when done, 1/2 otherwise.";
  EXPECT_EQ(ExamplesForThisSystem(help, kPosix), help);
  EXPECT_EQ(ExamplesForThisSystem(help, kWindows),
            "A layout below layouts/sub keeps its place.\n"
            "Examples:\n"
            "  qbd.exe identify *.qbd\n"
            "  qbd.exe convert layouts\\*.qbd --out-dir converted\\\n"
            "  qbd.exe convert C:\\data\\badges\\ --out-dir=/data/x -j 4\n"
            "  qbd.exe info --all badge-7.qbd | findstr FontSize\n"
            "Exit status: 0 when done, 1/2 otherwise.");
  EXPECT_EQ(ProgramName(kWindows), "qbd.exe");
  EXPECT_EQ(ProgramName(kPosix), "qbd");
}

TEST(Conventions, TheHelpSwitchOfWindowsAsksForHelp) {
  struct Case {
    std::vector<std::string> given;
    std::vector<std::string> windows;
  };
  // Only the exact word "/?" counts, and only before "--", so a path that starts with a slash
  // stays a path.
  const std::vector<Case> cases = {
      {{"qbd", "/?"}, {"qbd", "--help"}},
      {{"qbd", "convert", "/?"}, {"qbd", "convert", "--help"}},
      {{"qbd", "identify", "--", "/?"}, {"qbd", "identify", "--", "/?"}},
      {{"qbd", "identify", "/Badges/staff.qbd"}, {"qbd", "identify", "/Badges/staff.qbd"}},
  };
  for (const auto& c : cases) {
    // TakeHelpSwitch changes the vector in place, so each system gets its own copy.
    std::vector<std::string> posix = c.given;
    TakeHelpSwitch(posix, kPosix);
    EXPECT_EQ(posix, c.given) << "POSIX keeps every argument";
    std::vector<std::string> windows = c.given;
    TakeHelpSwitch(windows, kWindows);
    EXPECT_EQ(windows, c.windows);
  }
}

}  // namespace
}  // namespace qbd::cli
