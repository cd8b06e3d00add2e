#include "cli/html_output.hpp"

#include <cstdlib>
#include <span>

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
