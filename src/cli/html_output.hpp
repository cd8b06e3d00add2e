#pragma once
// What convert and check share for --html: drawing the card pictures without
// a display, and writing the page as the rows come.

#include <QGuiApplication>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion/writer.hpp"
#include "render/html_report.hpp"

namespace qbd::cli {

// The QGuiApplication that drawing needs, on the offscreen platform, for as
// long as it lives. Make it on the main thread before any drawing starts.
class DrawingScope {
 public:
  DrawingScope();
  ~DrawingScope();
  DrawingScope(const DrawingScope&) = delete;
  DrawingScope& operator=(const DrawingScope&) = delete;

 private:
  std::unique_ptr<QGuiApplication> application_;
};

// Before a run: whether the report can be written at `path` at its end: its
// folder exists, `path` is no folder and no link (a report is never written
// through one), and nothing is there unless `replace` (--force). Prints the
// error when not.
bool CanWriteReport(const std::filesystem::path& path, bool replace);

// The report of a run, written as its rows come: each row's section goes to
// a temporary file in the report's folder at once, so the run holds no row
// it has handed on; at the end the page (its head, which needs every row,
// then the rows, then the rest) is written to another temporary file there
// and put in place whole. Without `replace`, a report that appeared
// meanwhile is not replaced. Pictures a row hands on are let go of in
// `cards` once written.
class ReportFile {
 public:
  ReportFile(std::filesystem::path path, bool replace, ReportCards* cards);

  void Add(const ReportRowHtml& row);
  std::size_t Rows() const { return segments_.size(); }
  std::size_t Layouts() const { return composer_.Layouts(); }
  // The date the run started, for the page.
  const std::string& Date() const { return date_; }
  // Writes the page of `page` (its rows are those added) and puts it in
  // place. Prints the error and returns false when it cannot.
  bool Finish(const ReportPage& page);

 private:
  struct Segment {
    int group = 0;
    std::int64_t position = 0;  // 1-based, in the rows' file
    std::int64_t length = 0;
  };
  // The report's folder, held open from the start (opened again, failing
  // with the cause, where it could not be then).
  const HeldFolder& Folder();

  std::filesystem::path path_;
  HeldFolder folder_;
  bool replace_;
  ReportCards* cards_;
  std::string date_;
  ReportComposer composer_;
  std::optional<PendingTemporary> rows_;
  std::int64_t end_ = 1;  // where the next section goes
  std::vector<Segment> segments_;
  std::string error_;  // the first failure to write a row
};

}  // namespace qbd::cli
