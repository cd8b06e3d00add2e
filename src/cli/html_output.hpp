#pragma once
// What convert and check share for --html: drawing the card pictures without
// a display, and writing the page.

#include <QGuiApplication>

#include <filesystem>
#include <memory>
#include <string>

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

// Before a run: whether the report can be written at `path` at its end (its
// folder exists and it is no folder itself). Prints the error when not.
bool CanWriteReport(const std::filesystem::path& path);

// Writes the page as a document is saved (see WriteFileReplacing). Prints the
// error and returns false when it cannot.
bool WriteReport(const std::filesystem::path& path, const ReportPage& page);

}  // namespace qbd::cli
