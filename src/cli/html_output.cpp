#include "cli/html_output.hpp"

#include <cstdlib>
#include <span>
#include <system_error>

#include "cli/terminal.hpp"
#include "formats/record_file.hpp"

namespace qbd::cli {

DrawingScope::DrawingScope() {
  if (QGuiApplication::instance() != nullptr) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "qbd";
  static char* argv[] = {name, nullptr};
  application_ = std::make_unique<QGuiApplication>(argc, argv);
}

DrawingScope::~DrawingScope() = default;

bool CanWriteReport(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::string problem;
  if (!std::filesystem::is_directory(folder, error)) {
    // A folder that cannot be looked at says why (permissions, a link loop,
    // a name too long).
    const bool lookedAt = !error || error == std::errc::no_such_file_or_directory;
    problem = DescribeFileError(folder, lookedAt ? "no such folder" : error.message());
  } else if (std::filesystem::is_directory(path, error)) {
    problem = DescribeFileError(path, "is a folder, not a file");
  }
  if (problem.empty()) return true;
  PrintError("cannot write the report: " + problem);
  return false;
}

bool WriteReport(const std::filesystem::path& path, const ReportPage& page) {
  const std::string html = ReportHtml(page);
  try {
    WriteFileReplacing(path, std::span(reinterpret_cast<const std::uint8_t*>(html.data()), html.size()));
  } catch (const FileError& error) {
    PrintError(std::string("cannot write the report: ") + error.what());
    return false;
  }
  return true;
}

}  // namespace qbd::cli
