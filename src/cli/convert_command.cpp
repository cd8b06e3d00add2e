// qbd convert: one document to a named destination, or a batch of documents
// and folders into a folder, several at a time.

#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "batch/batch.hpp"
#include "cli/commands.hpp"
#include "cli/conventions.hpp"
#include "cli/html_output.hpp"
#include "cli/json_line.hpp"
#include "cli/terminal.hpp"
#include "formats/utf8.hpp"
#include "platform/process.hpp"
#include "report/layout_rows.hpp"
#include "review/change_report.hpp"

namespace qbd::cli {
namespace fs = std::filesystem;

namespace {

struct ConvertOptions {
  std::vector<std::string> sources;
  std::string output;
  bool proposed = false;  // `output` is the name proposed beside the source, not one the user gave
  std::string outDir;
  bool force = false;
  bool json = false;
  bool report = false;  // the change report of each layout, for people
  bool verify = false;  // every new document checked before it replaces anything
  double dpi = kDefaultScreenDpi;
  int jobs = 0;  // 0: one per processor
  std::string html;  // the HTML report to write, if any
  std::shared_ptr<HtmlRows> rows;           // its rows, made where each layout is converted
  std::shared_ptr<ReportFile> reportFile;   // its rows, written in the order of the layouts

  // What each run does beyond converting: the change report is made for
  // people and for --json.
  RunChecks Checks() const {
    return {verify, report || json || !html.empty(), false, rows.get()};
  }
};

// Indents every line of `text` under the outcome line of its layout.
std::string Indented(std::string_view text) {
  std::string out;
  bool lineStart = true;
  for (const char c : text) {
    if (lineStart) out += "    ";
    out += c;
    lineStart = c == '\n';
  }
  if (!lineStart) out += '\n';
  return out;
}

void Print(DocumentReport& report, const ConvertOptions& options) {
  const bool json = options.json;
  if (json) {
    nlohmann::json line = {{"path", report.source},
                           {"output", report.output},
                           {"version", report.version == kNotIdentified
                                           ? nlohmann::json(nullptr)
                                           : nlohmann::json(VersionEntry(report.version))},
                           {"outcome", ResultName(report.result)},
                           {"result", ResultText(report.result)},
                           {"warnings", report.warnings}};
    if (!report.error.empty()) line["error"] = report.error;
    if (report.moreProblems >= 0) line["more_problems"] = report.moreProblems;
    // changes, dropped and pictures: always there, empty unless converted.
    line.update(ToJson(report.changes));
    std::cout << JsonLine(std::move(line)) << std::endl;
  } else if (report.result == LayoutResult::kConverted) {
    std::cout << report.source << ": converted from " << VersionEntry(report.version) << " to " << report.output
              << '\n';
    for (const auto& warning : report.warnings) std::cout << report.source << ": " << warning << '\n';
    if (options.report) std::cout << Indented(DescribeChanges(report.changes));
    std::cout.flush();
  } else if (report.result == LayoutResult::kCopied) {
    std::cout << report.source << ": copied: already 7.0, to " << report.output << '\n';
    for (const auto& warning : report.warnings) std::cout << report.source << ": " << warning << '\n';
    std::cout.flush();
  }
  if (!report.started) return;  // counted in the summary; one line each only with --json
  // A batch's summary lists each failure with its cause and its note on more
  // problems; with --json it goes to standard error, where a line here would
  // say the same cause twice.
  const bool batch = !options.outDir.empty();
  const bool failed = report.result == LayoutResult::kFailed;
  if ((failed && !(batch && json)) || report.result == LayoutResult::kInterrupted) PrintError(report.error);
  if (report.moreProblems >= 0 && !json && !batch) PrintError(MoreProblemsText(report));
  if (const auto* row = std::any_cast<ReportRowHtml>(&report.reported); options.reportFile && row) {
    options.reportFile->Add(*row);
    report.reported.reset();  // on the page now
  }
  if (report.result == LayoutResult::kSkipped && !json) PrintError("skipped: " + report.error);
}

// ---------------------------------------------------------------------------
// One layout

// Writes the HTML report of the run, when one is asked for.
bool WriteHtml(const ConvertOptions& options, const std::string& summary) {
  if (!options.reportFile) return true;
  const ReportPage page = ConversionReportPage(options.reportFile->Layouts(), summary, options.reportFile->Date(),
                                               options.sources, options.outDir.empty() ? options.output : options.outDir);
  return options.reportFile->Finish(page);
}

int ConvertSingle(const ConvertOptions& options, float pixelSize) {
  DocumentReport report;
  report.source = ShownPath(options.sources.front());
  report.shownAs = Utf8FromPath(PathFromUtf8(report.source).filename());  // as a batch heads a file given by name
  report.output = ShownPath(options.output);
  // A destination the user named is replaced, and a link there followed; the
  // name proposed beside the source is neither, unless --force says so.
  if (options.proposed) {
    ConvertSingleLayout(report, pixelSize, options.Checks(), options.force, DestinationLink::kRefuse);
  } else {
    ConvertSingleLayout(report, pixelSize, options.Checks());
  }
  Print(report, options);
  const bool converted = report.result == LayoutResult::kConverted;
  const bool written = WriteHtml(options, converted ? "1 converted" : "1 failed");
  return converted && written ? kExitOk : kExitFailed;
}

// ---------------------------------------------------------------------------
// A batch

// Prints each report as the batch hands it on, in the order of the layouts,
// and the progress line on a terminal.
class BatchPrinter : public BatchObserver {
 public:
  BatchPrinter(const ConvertOptions& options, std::size_t total) : options_(options) {
    if (platform::IsTerminal(platform::StandardStream::kError) && !options.json) progress_ = std::make_unique<ProgressLine>(total);
  }
  ~BatchPrinter() override {
    if (progress_) progress_->Clear();
  }
  BatchPrinter(const BatchPrinter&) = delete;
  BatchPrinter& operator=(const BatchPrinter&) = delete;

  void Finished(std::size_t, DocumentReport& report) override {
    if (progress_) progress_->Clear();
    Print(report, options_);
    // Each layout's line leaves at once, even into a pipe, so that a reader
    // that goes away is noticed at the next layout, not 64 KiB later.
    std::cout.flush();
  }
  void Progress(const BatchProgress& progress) override {
    if (progress_) {
      progress_->Update(progress.done, progress.measured, progress.measuredLeft, progress.measuredStart,
                        progress.current);
    }
  }

 private:
  const ConvertOptions& options_;
  std::unique_ptr<ProgressLine> progress_;
};

int ConvertBatch(const ConvertOptions& options, float pixelSize) {
  std::error_code error;
  std::vector<fs::path> createdFolders;
  const fs::path outDir = PathFromUtf8(options.outDir);
  CreateFolders(outDir, createdFolders, error);
  // A folder that cannot be looked at (one above it that cannot be searched,
  // a link loop, a name too long) fails with the system's message.
  std::error_code looking;
  if (!fs::is_directory(outDir, looking)) {
    const std::error_code& cause = error ? error : looking;
    PrintError(DescribeFileError(outDir, !cause || cause == std::errc::not_a_directory ? "is not a folder"
                                                                                                : cause.message()));
    RemoveEmptyFolders(createdFolders);
    return kExitFailed;
  }

  const InterruptScope interrupts;
  // A closed standard output stops the batch as Ctrl-C does: whoever read
  // the listing has gone (`| head`), and a run that goes on unseen would
  // leave them no way to learn how it ended.
  const StopRequest interrupted = [] { return InterruptSignal() != 0 || StandardOutputClosed(); };
  std::vector<std::string> notes;
  std::vector<BatchItem> items = BatchItems(GatherLayouts(options.sources, outDir, notes, interrupted));
  for (const auto& note : notes) PrintError(note);
  BatchSettings settings;
  settings.force = options.force;
  settings.jobs = options.jobs;
  settings.pixelSize = pixelSize;
  settings.checks = options.Checks();
  settings.stopRequested = interrupted;
  settings.replaceAdvice = "use --force to replace it";
  BatchCounts counts;
  std::string failure;  // what ended the run before its end, if anything did
  {
    BatchPrinter printer(options, items.size());
    try {
      counts = RunBatch(items, settings, printer, createdFolders);
    } catch (const std::exception& error) {
      // Every report is final all the same: what was not done is interrupted.
      failure = error.what();
      counts = {};
      for (const auto& item : items) counts.Add(item.report.result);
    }
  }
  RemoveEmptyFolders(createdFolders);
  if (!failure.empty()) PrintError("the batch stopped: " + failure);

  std::cout.flush();
  const bool outputClosed = StandardOutputClosed();
  std::ostream& out = options.json || outputClosed ? std::cerr : std::cout;
  const std::string summary = counts.Summary(InterruptSignal() != 0 || outputClosed || !failure.empty());
  out << summary << '\n';
  // Which layouts failed and why, together at the end, where a long run's
  // failures are easy to find.
  if (counts.failed > 0) {
    out << "Failed:\n";
    for (const auto& item : items) {
      const DocumentReport& report = item.report;
      if (report.result != LayoutResult::kFailed) continue;
      const bool named = report.error.rfind(report.source + ": ", 0) == 0;
      out << "  " << (named ? report.error : report.source + ": " + report.error);
      if (report.moreProblems >= 0) out << "; " << MoreProblemsNote(report);
      out << '\n';
    }
  }
  out.flush();
  const bool written = WriteHtml(options, summary);
  if (InterruptSignal() != 0) return ExitStatusForSignal(InterruptSignal());
  if (outputClosed) return kExitOutputClosed;
  return counts.failed > 0 || !failure.empty() || !written ? kExitFailed : kExitOk;
}

}  // namespace

void AddConvertCommand(CLI::App& app, int& status) {
  auto options = std::make_shared<ConvertOptions>();
  auto* command = app.add_subcommand(
      "convert",
      "Convert legacy QBD layouts (2002, 6.2, 6.5) to version 7.0. Pictures come from the graphics folder beside "
      "each layout.");
  command
      ->add_option("SOURCE", options->sources,
                   "Legacy QBD layouts to convert, or folders: every .qbd file below a folder (any letter case; "
                   "links are not followed)")
      ->required();
  auto* output = command->add_option("-o,--output", options->output,
                                     "Destination of a single layout; an existing file is replaced, but never the layout itself");
  auto* outDir = command->add_option(
      "--out-dir", options->outDir,
      "Folder for a batch; each output keeps its source's file name, and the layouts of a SOURCE folder keep "
      "their place below it");
  output->excludes(outDir);
  command
      ->add_flag("--force", options->force,
                 "Replace outputs that exist already (in a batch, and the NAME-7.0.qbd written beside a single "
                 "SOURCE) and the report of --html; without it an existing output is never replaced, not even one "
                 "that appears meanwhile. With -o only for the report, since -o always replaces DEST");
  command
      ->add_option("-j,--jobs", options->jobs,
                   "In a batch, convert N layouts at a time, 1 to " + std::to_string(kMaxJobs) +
                       " (default: the number of processors), while as many "
                   "converted before them are saved; the outputs and the order of the reports are the same for "
                   "every N")
      ->check(CLI::Range(1, kMaxJobs))
      ->needs(outDir);
  command->add_flag("--json", options->json,
                    "One JSON object per document and line: path, output, version (null when not identified), "
                    "outcome (converted, failed, skipped or interrupted), result (the same in the words of the "
                    "summary), warnings, error (when there is one), and the lists changes, dropped and pictures "
                    "(empty unless converted); an interrupted batch gives a line for every layout it did not start");
  command->add_flag("--report", options->report,
                    "After each converted layout, what the conversion changed, object by object (font sizes in "
                    "points, sizes in millimetres, each with its reason), what the 7.0 document cannot carry, and "
                    "the pictures embedded");
  command->add_flag("--verify", options->verify,
                    "Check every new document as qbd verify does before it replaces anything; a document that "
                    "fails the check is a failed conversion and the destination stays as it was");
  command->add_option("--html", options->html,
                      "Also write a self-contained HTML report of the run: when, by which version, from which folders to "
                      "which; each layout under its path below what was given, its card before and after (large on a "
                      "click), its noticeable changes (a font size by 0.5 pt, a place or size by 1 mm, a colour, "
                      "anything dropped) and, folded, the slight ones, warnings and pictures; the failures with "
                      "their causes; filters and a table view. An existing FILE is replaced only with --force");
  AddScreenDpiOption(command, options->dpi);
  command->footer(ExamplesForThisSystem(
      "A single layout (-o) replaces DEST. A single layout without -o is written beside itself as NAME-7.0.qbd "
      "(staff.qbd gives staff-7.0.qbd), which fails when that file exists already unless --force is given. A "
      "batch (--out-dir) skips outputs that exist already, with exit status 0, unless --force is given. An output "
      "that is its own source (the same file by any path or link) is never written: that layout fails. A batch goes "
      "in the locale's order, numbers by their value (badge2 before badge10), and ends with a summary and the "
      "layouts that failed; Ctrl-C stops it cleanly.\n"
      "Examples:\n"
      "  qbd convert badge.qbd\n"
      "  qbd convert badge.qbd -o badge-7.qbd\n"
      "  qbd convert badge.qbd -o badge-7.qbd --report\n"
      "  qbd convert layouts/*.qbd --out-dir converted/\n"
      "  qbd convert layouts/ --out-dir converted/ -j 4\n"
      "  qbd convert layouts/ --out-dir converted/ --verify --json\n"
      "Exit status: 0 when every layout was converted or skipped, 1 when one failed, 2 for a usage error, 130 when "
      "interrupted by Ctrl-C (128 + the signal's number)."));
  command->callback([options, &status] {
    if (options->force && !options->output.empty() && options->html.empty()) {
      throw CLI::ValidationError("--force", "with -o only for the report of --html: -o always replaces DEST");
    }
    if (options->output.empty() && options->outDir.empty()) {
      // One layout alone: its 7.0 version goes beside it, as the window proposes.
      std::error_code error;
      if (options->sources.size() > 1 || fs::is_directory(PathFromUtf8(options->sources.front()), error)) {
        throw CLI::ValidationError("convert", "give --out-dir DIR for several layouts or a folder");
      }
      options->output = Utf8FromPath(ProposedDestination(PathFromUtf8(options->sources.front())));
      options->proposed = true;
    }
    if (!options->output.empty() && options->sources.size() > 1) {
      throw CLI::ValidationError("convert", "-o takes one SOURCE; use --out-dir DIR for several");
    }
    const float pixelSize = PixelSizeFromDpi(options->dpi);
    std::optional<DrawingScope> drawing;
    if (!options->html.empty()) {
      // Before any work: a report that exists is replaced only with --force.
      if (!CanWriteReport(PathFromUtf8(options->html), options->force)) {
        status = kExitFailed;
        return;
      }
      drawing.emplace();
      options->rows = std::make_shared<HtmlRows>();
      options->reportFile =
          std::make_shared<ReportFile>(PathFromUtf8(options->html), options->force, &options->rows->Cards());
    }
    status = options->outDir.empty() ? ConvertSingle(*options, pixelSize) : ConvertBatch(*options, pixelSize);
  });
}

}  // namespace qbd::cli
