// The report file of a run (--html): written into the folder that was
// checked when the run began, held open, never through a link.

#include "cli/html_output.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "support/files.hpp"
#include "support/system.hpp"

namespace qbd {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

ReportRowHtml Row() {
  ReportRowHtml row;
  row.html = "<p>a layout</p>";
  row.heading = "a.qbd";
  return row;
}

// The report's folder swapped for a link during the run: the report goes
// into the folder that was checked, where it went, and nothing where the
// link leads; where the system keeps a held folder in its place (Windows),
// the swap cannot happen and the report is where it was asked for.
TEST(ReportFile, GoesIntoTheFolderCheckedWhenTheRunBeganEvenWhenALinkTakesItsPlace) {
  if (const std::string why = test::WithoutSymlinks(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  fs::create_directory(dir / "reports");
  fs::create_directory(dir / "elsewhere");
  const fs::path page = dir / "reports" / "run.html";
  ASSERT_TRUE(cli::CanWriteReport(page, false));
  cli::ReportFile report(page, false, nullptr);
  report.Add(Row());
  std::error_code error;
  fs::rename(dir / "reports", dir / "moved", error);
  if (!error) fs::create_directory_symlink(dir / "elsewhere", dir / "reports");
  ReportPage whole;
  whole.title = "Conversion of 1 layout";
  ASSERT_TRUE(report.Finish(whole));

  const fs::path written = error ? page : dir / "moved" / "run.html";
  const Bytes bytes = test::ReadFileBytes(written);
  EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("<p>a layout</p>"), std::string::npos);
  EXPECT_EQ(test::FolderNames(written.parent_path()), (std::vector<std::string>{"run.html"})) << "no temporary file left";
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

}  // namespace
}  // namespace qbd
