// qbd convert: one document to a named destination, or a batch into a folder.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "cli/commands.hpp"
#include "cli/terminal.hpp"
#include "conversion/conversion.hpp"
#include "conversion/identify.hpp"
#include "imaging/qt_picture_list.hpp"

namespace qbd::cli {
namespace fs = std::filesystem;

namespace {

constexpr double kDefaultDpi = 96;

struct ConvertOptions {
  std::vector<std::string> sources;
  std::string output;
  std::string outDir;
  bool force = false;
  bool json = false;
  double dpi = kDefaultDpi;
};

// The face of a run on the terminal: the destination is known beforehand, and
// the message boxes of the core become the document's error.
class TerminalFace : public Presentation {
 public:
  explicit TerminalFace(std::string destination) : destination_(std::move(destination)) {}

  void SetBusy(bool) override {}
  void SetConvertEnabled(bool) override {}
  void SetProgressVisible(bool) override {}
  void SetProgress(int value) override { progress_ = value; }
  int Progress() const override { return progress_; }
  int ProgressMaximum() const override { return 100; }
  void SetStatus(std::string_view) override {}
  std::string AskDestination() override { return destination_; }
  void ShowDestination(std::string_view) override {}
  void ShowMessage(std::string_view text, MessageIcon) override { messages_.ShowMessage(text, MessageIcon::kNone); }

  const std::string& Error() const { return messages_.Text(); }

 private:
  std::string destination_;
  int progress_ = 0;
  MessageCollector messages_;
};

enum class Result { kConverted, kFailed, kSkipped };

struct DocumentReport {
  std::string source;
  std::string output;
  int version = kNotIdentified;
  Result result = Result::kFailed;
  std::vector<std::string> warnings;
  std::string error;  // the cause of a failure, or the reason for a skip
};

std::string_view ResultName(Result result) {
  switch (result) {
    case Result::kConverted: return "converted";
    case Result::kSkipped: return "skipped";
    case Result::kFailed: break;
  }
  return "failed";
}

// The version of `source`, or an error that says why it cannot be converted.
// `report.result` tells whether that is a failure or a reason to skip.
bool CheckConvertible(DocumentReport& report) {
  if (auto problem = RegularFileProblem(report.source); !problem.empty()) {
    report.error = DescribeFileError(report.source, problem);
    return false;
  }
  MessageCollector messages;
  report.version = GetVersion(report.source, messages);
  if (!messages.Text().empty()) {
    report.error = messages.Text();
    return false;
  }
  if (report.version == kVersion70) {
    report.error = DescribeFileError(report.source, "already a 7.0 document; nothing to convert");
    report.result = Result::kSkipped;
    return false;
  }
  if (report.version == kNotIdentified) {
    report.error = DescribeFileError(report.source,
                                     "not a QBD layout of a known version (by its length it is neither 2002, "
                                     "6.2 nor 6.5, and it has no 7.0 tag)");
    report.result = Result::kSkipped;
    return false;
  }
  return true;
}

void Convert(DocumentReport& report, PictureList& pictures, float pixelSize) {
  std::error_code error;
  const fs::path source = fs::absolute(report.source, error);
  ConversionState state;
  state.SourcePath = source.string();
  state.SourceFolder = source.parent_path().string() + "/";
  state.Version = static_cast<std::int16_t>(report.version);

  TerminalFace face(report.output);
  pictures.Clear();
  if (RunConversion(state, face, pictures, pixelSize) == Outcome::kDone) {
    report.result = Result::kConverted;
    if (state.Warnings.FontSizeWarning) report.warnings.emplace_back(kFontSizeWarningText);
    if (state.Warnings.WebcamWarning) report.warnings.emplace_back(kWebcamWarningText);
  } else {
    report.result = Result::kFailed;
    report.error = DescribeFileError(report.source, face.Error().empty() ? FailureText() : face.Error());
  }
}

void Print(const DocumentReport& report, bool json) {
  if (json) {
    nlohmann::json line = {{"path", report.source},
                           {"output", report.output},
                           {"version", VersionEntry(report.version)},
                           {"outcome", ResultName(report.result)},
                           {"warnings", report.warnings}};
    if (!report.error.empty()) line["error"] = report.error;
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
  } else if (report.result == Result::kConverted) {
    std::cout << report.source << ": converted from " << VersionEntry(report.version) << " to " << report.output
              << '\n';
    for (const auto& warning : report.warnings) std::cout << report.source << ": " << warning << '\n';
    std::cout.flush();
  }
  if (report.result == Result::kFailed) PrintError(report.error);
  if (report.result == Result::kSkipped && !json) PrintError("skipped: " + report.error);
}

int ConvertSingle(const ConvertOptions& options, float pixelSize) {
  DocumentReport report;
  report.source = options.sources.front();
  report.output = options.output;
  QtPictureList pictures;
  if (CheckConvertible(report)) {
    Convert(report, pictures, pixelSize);
  } else {
    report.result = Result::kFailed;  // a single document that cannot be converted is a failure
  }
  Print(report, options.json);
  return report.result == Result::kConverted ? kExitOk : kExitFailed;
}

// Why a batch must not write `output`, or an empty text.
using FileIds = std::set<std::pair<dev_t, ino_t>>;
FileIds IdsOf(const std::vector<std::string>& sources) {
  FileIds ids;
  for (const auto& source : sources) {
    struct stat st {};
    if (::stat(source.c_str(), &st) == 0) ids.emplace(st.st_dev, st.st_ino);
  }
  return ids;
}
std::string BatchConflict(const fs::path& output, const FileIds& sources,
                          std::set<std::string>& outputsSoFar, bool force) {
  std::error_code error;
  struct stat st {};
  if (::stat(output.c_str(), &st) == 0 && sources.count({st.st_dev, st.st_ino}) != 0) {
    return DescribeFileError(output, "is one of the sources of this batch; it is never written over");
  }
  if (!outputsSoFar.insert(fs::absolute(output, error).lexically_normal().string()).second) {
    return DescribeFileError(output, "another source of this batch has the same name");
  }
  if (!force && fs::symlink_status(output, error).type() != fs::file_type::not_found) {
    return DescribeFileError(output, "exists already; use --force to replace it");
  }
  return {};
}

int ConvertBatch(const ConvertOptions& options, float pixelSize) {
  std::error_code error;
  fs::create_directories(options.outDir, error);
  if (!fs::is_directory(options.outDir)) {
    PrintError(DescribeFileError(options.outDir, error ? error.message() : "is not a folder"));
    return kExitFailed;
  }

  const bool showProgress = ::isatty(STDERR_FILENO) != 0 && !options.json;
  const auto total = options.sources.size();
  std::map<Result, int> counts;
  std::set<std::string> outputs;
  QtPictureList pictures;
  const FileIds sourceIds = IdsOf(options.sources);
  for (std::size_t n = 0; n < total; ++n) {
    DocumentReport report;
    report.source = options.sources[n];
    report.output = (fs::path(options.outDir) / fs::path(report.source).filename()).string();
    if (showProgress) std::cerr << "[" << n + 1 << "/" << total << "] " << report.source << std::endl;

    if (CheckConvertible(report)) {
      if (auto conflict = BatchConflict(report.output, sourceIds, outputs, options.force); !conflict.empty()) {
        report.result = Result::kSkipped;
        report.error = conflict;
      } else {
        Convert(report, pictures, pixelSize);
      }
    }
    ++counts[report.result];
    Print(report, options.json);
  }

  (options.json ? std::cerr : std::cout) << counts[Result::kConverted] << " converted, " << counts[Result::kFailed]
                                         << " failed, " << counts[Result::kSkipped] << " skipped" << std::endl;
  return counts[Result::kFailed] > 0 ? kExitFailed : kExitOk;
}

}  // namespace

void AddConvertCommand(CLI::App& app, int& status) {
  auto options = std::make_shared<ConvertOptions>();
  auto* command = app.add_subcommand(
      "convert",
      "Convert legacy QBD layouts (2002, 6.2, 6.5) to version 7.0. Pictures come from the graphics folder beside "
      "each source.");
  command->add_option("SOURCE", options->sources, "Legacy QBD layouts to convert")->required();
  auto* output = command->add_option("-o,--output", options->output,
                                     "Destination of a single layout; an existing file is replaced");
  auto* outDir = command->add_option("--out-dir", options->outDir,
                                     "Folder for a batch; each output keeps its source's file name");
  output->excludes(outDir);
  command->add_flag("--force", options->force, "In a batch, replace outputs that exist already")->needs(outDir);
  command->add_flag("--json", options->json, "One JSON object per document and line");
  command
      ->add_option("--dpi", options->dpi,
                   "Screen resolution behind the picture enlargement (one pixel = 2540 / N hundredths of a mm)")
      ->check(CLI::Range(1.0, 100000.0))
      ->capture_default_str();
  command->callback([options, &status] {
    if (options->output.empty() && options->outDir.empty()) {
      throw CLI::ValidationError("convert", "give -o DEST for one layout, or --out-dir DIR for a batch");
    }
    if (!options->output.empty() && options->sources.size() > 1) {
      throw CLI::ValidationError("convert", "-o takes one SOURCE; use --out-dir DIR for several");
    }
    const float pixelSize = PixelSizeFromDpi(options->dpi);
    status = options->outDir.empty() ? ConvertSingle(*options, pixelSize) : ConvertBatch(*options, pixelSize);
  });
}

}  // namespace qbd::cli
