// A file or folder that cannot be looked at, in the commands of qbd: the run
// fails with the path and the system's message, exit status 1, and never
// aborts on an error of std::filesystem.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/legacy_builder.hpp"
#include "support/run_command.hpp"
#include "support/system.hpp"
#include "support/unprivileged.hpp"

namespace qbd {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

test::CommandResult Qbd(const std::vector<std::string>& args) { return test::RunCommand(QBD_CLI_PATH, args); }

// Two links that lead to each other.
fs::path MakeLinkLoop(const fs::path& dir) {
  fs::create_symlink(dir / "loop-b", dir / "loop-a");
  fs::create_symlink(dir / "loop-a", dir / "loop-b");
  return dir / "loop-a";
}

TEST(QbdFileErrors, AnOutputFolderThatCannotBeLookedAtFailsTheBatch) {
  if (const std::string why = test::WithoutSymlinks(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  const fs::path source = test::Legacy65().WriteTo(dir / "badge.qbd");
  const fs::path loop = MakeLinkLoop(dir.path());
  struct Case {
    fs::path outDir;
    std::string cause;
  };
  for (const auto& c : {Case{dir / std::string(300, 'd'), "File name too long"},
                        Case{loop, "Too many levels of symbolic links"},
                        Case{loop / "below", "Too many levels of symbolic links"}}) {
    SCOPED_TRACE(c.outDir.string());
    const auto r = Qbd({"convert", source.string(), "--out-dir", c.outDir.string()});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "qbd: " + c.outDir.string() + ": " + c.cause + "\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(test::FolderNames(dir.path()), (std::vector<std::string>{"badge.qbd", "loop-a", "loop-b"}));
}

TEST(QbdFileErrors, AReportFolderThatCannotBeLookedAtIsNamedWithItsCause) {
  if (const std::string why = test::WithoutSymlinks(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  const fs::path source = test::Legacy65().WriteTo(dir / "badge.qbd");
  const fs::path loop = MakeLinkLoop(dir.path());
  const auto r = Qbd({"convert", source.string(), "-o", (dir / "new.qbd").string(), "--html",
                      (loop / "report.html").string()});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "qbd: cannot write the report: " + loop.string() + ": Too many levels of symbolic links\n");
  EXPECT_FALSE(fs::exists(dir / "new.qbd"));
}

TEST(QbdFileErrors, AnExtractFolderThatCannotBeMadeIsNamedWithItsCause) {
  TempDir dir;
  const fs::path source = test::Legacy65().WriteTo(dir / "badge.qbd");
  const auto converted = Qbd({"convert", source.string(), "-o", (dir / "new.qbd").string()});
  ASSERT_EQ(converted.status, 0) << converted.err;
  const fs::path outDir = dir / std::string(300, 'p');
  const auto r = Qbd({"extract", (dir / "new.qbd").string(), "--out-dir", outDir.string()});
  EXPECT_EQ(r.status, 1) << r.err;
  // The cause as the system gives it: "File name too long" on POSIX; Windows
  // says only that such a path is not found.
  std::error_code cause;
  fs::create_directory(outDir, cause);
  ASSERT_TRUE(cause);
  EXPECT_EQ(r.err, "qbd: " + outDir.string() + ": cannot make the folder: " + cause.message() + "\n");
}

// Mode 000 does not stop root: the command runs as an ordinary user, in a
// child process whose text is empty as expected, "no user" when no ordinary
// user can be had, or else what the command printed on standard error.
TEST(QbdFileErrors, AnOutputFolderBelowOneThatCannotBeSearchedFailsAsAnOrdinaryUser) {
  if (const std::string why = test::WithoutPermissionBits(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const fs::path source = test::Legacy65().WriteTo(dir / "badge.qbd");
  fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  fs::create_directory(dir / "locked");
  fs::permissions(dir / "locked", fs::perms::none);
  const fs::path outDir = dir / "locked" / "out";

  const auto outcome = test::InChildProcess(
      [&]() -> std::string {
        if (!test::DropRootRights() || ::access(QBD_CLI_PATH, X_OK) != 0) return "no user";
        const auto r = Qbd({"convert", source.string(), "--out-dir", outDir.string()});
        const bool expected = r.status == 1 && r.err == "qbd: " + outDir.string() + ": Permission denied\n";
        return expected ? "" : "status " + std::to_string(r.status) + ", standard error:\n" + r.err;
      },
      std::chrono::seconds(120));
  ASSERT_TRUE(outcome.has_value()) << "the child did not end within two minutes";
  if (*outcome == "no user") {
    GTEST_SKIP() << "cannot run qbd as an ordinary user (user " << test::kNobody << ") here";
  }
  EXPECT_EQ(*outcome, "") << "qbd did not fail with the cause";
}

}  // namespace
}  // namespace qbd
