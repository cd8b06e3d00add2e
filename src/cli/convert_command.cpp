// qbd convert: one document to a named destination, or a batch of documents
// and folders into a folder, several at a time.

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "cli/commands.hpp"
#include "cli/html_output.hpp"
#include "cli/layout_check.hpp"
#include "cli/layout_sources.hpp"
#include "cli/terminal.hpp"
#include "conversion/conversion.hpp"
#include "conversion/errors.hpp"
#include "conversion/identify.hpp"
#include "imaging/qt_picture_list.hpp"
#include "render/html_report.hpp"
#include "render/run_review.hpp"
#include "review/change_report.hpp"
#include "review/verify.hpp"

namespace qbd::cli {
namespace fs = std::filesystem;

namespace {

constexpr double kDefaultDpi = 96;
constexpr int kMaxJobs = 64;
constexpr int kProgressWritten = 95;  // from here on the document is in place

// What a run does beyond converting.
struct RunChecks {
  bool verify = false;   // check the new document before it replaces anything
  bool changes = false;  // make the change report
  bool html = false;     // draw the layout's row of the HTML report
};

struct ConvertOptions {
  std::vector<std::string> sources;
  std::string output;
  std::string outDir;
  bool force = false;
  bool json = false;
  bool report = false;  // the change report of each layout, for people
  bool verify = false;  // every new document checked before it replaces anything
  double dpi = kDefaultDpi;
  int jobs = 0;  // 0: one per processor
  std::string html;  // the HTML report to write, if any
  std::shared_ptr<ReportPage> page;  // its rows, filled in the order of the layouts

  // What each run does beyond converting: the change report is made for
  // people and for --json.
  RunChecks Checks() const { return {verify, report || json || !html.empty(), !html.empty()}; }
};

// Thrown through the core when a stopped batch abandons a document; the core
// removes the temporary file on the way out.
class Interrupted : public std::runtime_error {
 public:
  Interrupted() : std::runtime_error("interrupted") {}
};

// The face of a run on the terminal: the destination is known beforehand, and
// the message boxes of the core become the document's error. In a batch that
// was interrupted, the next progress step abandons the document, unless it is
// in place already.
class TerminalFace : public Presentation {
 public:
  TerminalFace(std::string destination, bool stopOnInterrupt)
      : destination_(std::move(destination)), stopOnInterrupt_(stopOnInterrupt) {}

  void SetBusy(bool) override {}
  void SetConvertEnabled(bool) override {}
  void SetProgressVisible(bool) override {}
  void SetProgress(int value) override {
    progress_ = value;
    if (stopOnInterrupt_ && value < kProgressWritten && InterruptSignal() != 0) {
      abandoned_ = true;
      throw Interrupted();
    }
  }
  int Progress() const override { return progress_; }
  int ProgressMaximum() const override { return 100; }
  void SetStatus(std::string_view) override {}
  std::string AskDestination() override { return destination_; }
  void ShowDestination(std::string_view) override {}
  void ShowMessage(std::string_view text, MessageIcon) override { messages_.ShowMessage(text, MessageIcon::kNone); }

  const std::string& Error() const { return messages_.Text(); }
  bool Abandoned() const { return abandoned_; }

 private:
  std::string destination_;
  bool stopOnInterrupt_;
  bool abandoned_ = false;
  int progress_ = 0;
  MessageCollector messages_;
};

enum class Result { kConverted, kFailed, kSkipped, kInterrupted };

struct DocumentReport {
  std::string source;
  std::string output;
  int version = kNotIdentified;
  Result result = Result::kFailed;
  std::vector<std::string> warnings;
  std::string error;  // the cause of a failure, or the reason for a skip
  bool started = true;  // false: an interrupt came before its conversion started
  ChangeReport changes;  // what the conversion changed; empty unless converted
  // A picture failure: how many more problems the layout has; -1 otherwise.
  int moreProblems = -1;
  std::unique_ptr<RunReview> review;     // --html: the layout before and after
  std::optional<ReportRowHtml> htmlRow;  // --html: the row, drawn where the layout was converted
};

// What convert asks of a run beyond its outcome: the check of the new
// document before it replaces anything (--verify), and the change report of
// a converted layout (--report, --json), kept in the layout's own report so a
// batch prints it in the order of the layouts.
class CommandObserver : public RunObserver {
 public:
  CommandObserver(DocumentReport& report, bool verify, bool wantChanges, bool wantReview)
      : report_(report), verify_(verify), wantChanges_(wantChanges), wantReview_(wantReview) {}

  void CheckWritten(const fs::path& written) override {
    if (!verify_) return;
    VerifyResult result;
    try {
      result = Verify70(written);
    } catch (const FileError& error) {
      throw ConversionError(std::string("the new document failed its check: ") + error.what());
    }
    if (!result.Sound()) throw ConversionError("the new document failed its check: " + result.problem->Text());
  }

  void Converted(const ConversionRun& run) override {
    if (!wantChanges_) return;
    try {
      RunReview review = ReviewOf(run);
      report_.changes = review.report;
      if (wantReview_) report_.review = std::make_unique<RunReview>(std::move(review));
    } catch (const std::exception& error) {
      // The document is written and sound; only its report is missing.
      report_.warnings.push_back(std::string("no change report: ") + error.what());
    }
  }

 private:
  DocumentReport& report_;
  bool verify_;
  bool wantChanges_;
  bool wantReview_;
};


// The outcome as a word, for scripts (--json "outcome").
std::string_view ResultName(Result result) {
  switch (result) {
    case Result::kConverted: return "converted";
    case Result::kSkipped: return "skipped";
    case Result::kInterrupted: return "interrupted";
    case Result::kFailed: break;
  }
  return "failed";
}

// The outcome in the words of the summary (--json "result").
std::string_view ResultText(Result result) {
  return result == Result::kInterrupted ? "not converted (interrupted)" : ResultName(result);
}

// The version of `source`, or an error that says why it cannot be converted.
// `report.result` tells whether that is a failure or a reason to skip.
bool CheckConvertible(DocumentReport& report) {
  const FileVersion version = IdentifyFile(report.source);
  report.version = version.code;
  if (!version.Identified()) {
    report.error = version.error;
    // A file that is no layout is skipped in a batch; one that cannot be read fails.
    if (version.examined) report.result = Result::kSkipped;
    return false;
  }
  if (report.version == kVersion70) {
    report.error = DescribeFileError(report.source, "already a 7.0 document; nothing to convert");
    report.result = Result::kSkipped;
    return false;
  }
  return true;
}

// The one rule for outputs and sources: an output that is a source of the
// run, the layout itself or another, is never written over, since the
// original would be lost. Returns the error of `report` when its output is
// one of `sources`, or nothing.
std::optional<std::string> OutputIsASource(const DocumentReport& report, const std::set<FileId>& sources) {
  const auto output = IdOf(report.output);
  if (!output || sources.count(*output) == 0) return std::nullopt;
  if (output == IdOf(report.source)) {
    return DescribeFileError(report.source, "its output " + report.output +
                                                " is this layout itself (the same file), which is never written "
                                                "over; not converted");
  }
  return DescribeFileError(report.source, "its output " + report.output +
                                              " is one of the sources of this batch, which are never written over; "
                                              "not converted");
}

ReportLayout ReportOf(const DocumentReport& report);

// After a failed conversion: when it failed on a picture, how many more
// problems the preflight finds in the layout; with --html, every problem and
// the card as it is.
void FindMoreProblems(DocumentReport& report, PictureList& pictures, float pixelSize, bool html) {
  LayoutCheck check = CheckLegacyLayout(report.source, report.version, pixelSize, pictures);
  pictures.Clear();
  const bool onPicture = !check.problems.empty() && check.problems.front().object >= 0 &&
                         report.error.find(check.problems.front().message) != std::string::npos;
  if (onPicture) report.moreProblems = static_cast<int>(check.problems.size()) - 1;
  if (html) report.review = std::move(check.review);
}

// Converts report.source to report.output. In a batch (`stopOnInterrupt`) an
// interrupt abandons the document.
void Convert(DocumentReport& report, PictureList& pictures, float pixelSize, bool replaceExisting,
             bool stopOnInterrupt, RunChecks checks) {
  std::error_code error;
  const fs::path source = fs::absolute(report.source, error);
  ConversionState state;
  state.SourcePath = source.string();
  state.SourceFolder = source.parent_path().string() + "/";
  state.Version = static_cast<std::int16_t>(report.version);
  state.ReplaceExisting = replaceExisting;
  CommandObserver observer(report, checks.verify, checks.changes, checks.html);
  state.Observer = &observer;

  TerminalFace face(report.output, stopOnInterrupt);
  Outcome outcome = Outcome::kFailed;
  try {
    pictures.Clear();
    outcome = RunConversion(state, face, pictures, pixelSize);
  } catch (const Interrupted&) {
  } catch (const std::exception& e) {
    face.ShowMessage(e.what(), MessageIcon::kCritical);
  }
  if (outcome == Outcome::kDone) {
    report.result = Result::kConverted;
    if (state.Warnings.FontSizeWarning) report.warnings.emplace_back(kFontSizeWarningText);
    if (state.Warnings.WebcamWarning) report.warnings.emplace_back(kWebcamWarningText);
    if (checks.html) report.htmlRow = ReportRow(ReportOf(report));
    report.review.reset();
    return;
  }
  report.changes = {};  // a report belongs to a document in place
  if (face.Abandoned()) {
    report.result = Result::kInterrupted;
    report.error = DescribeFileError(report.source, "interrupted; not converted");
  } else {
    report.result = Result::kFailed;
    report.error = DescribeFileError(report.source, face.Error().empty() ? FailureText() : face.Error());
    FindMoreProblems(report, pictures, pixelSize, checks.html);
  }
  if (checks.html) report.htmlRow = ReportRow(ReportOf(report));
  report.review.reset();
}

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

std::string MoreProblemsText(const DocumentReport& report) {
  const std::string more = report.moreProblems == 0   ? "no other problem"
                           : report.moreProblems == 1 ? "1 more problem"
                                                      : std::to_string(report.moreProblems) + " more problems";
  return DescribeFileError(report.source, "the layout has " + more + "; qbd check " + report.source +
                                              " lists every problem at once");
}

// The layout's row of the HTML report: its card before and after (as it is,
// when it was not converted), what changed, and why it failed.
ReportLayout ReportOf(const DocumentReport& report) {
  ReportLayout layout;
  layout.path = report.source;
  layout.output = report.result == Result::kConverted ? report.output : std::string();
  if (report.version != kNotIdentified) layout.version = std::string(VersionEntry(report.version));
  switch (report.result) {
    case Result::kConverted: layout.outcome = ReportOutcome::kConverted; break;
    case Result::kFailed: layout.outcome = ReportOutcome::kFailed; break;
    case Result::kSkipped: layout.outcome = ReportOutcome::kSkipped; break;
    case Result::kInterrupted: layout.outcome = ReportOutcome::kInterrupted; break;
  }
  layout.warnings = report.warnings;
  if (!report.error.empty()) layout.problems.push_back(report.error);
  if (report.moreProblems > 0) layout.problems.push_back(MoreProblemsText(report));
  layout.changes = report.changes;
  if (!report.review) return layout;
  layout.layoutName = report.review->before.name;
  std::error_code error;
  RenderOptions pictures;
  pictures.graphicsPicture = GraphicsPictures(fs::absolute(report.source, error).parent_path());
  const bool converted = report.result == Result::kConverted;
  if (converted) pictures.embeddedPicture = EmbeddedPictures(fs::absolute(report.output, error));
  try {
    layout.picture = DrawReportPicture(report.review->before, converted ? &report.review->after : nullptr,
                                       converted ? ChangedObjectsOf(report.changes) : std::vector<ChangedObject>{},
                                       pictures);
  } catch (const std::exception&) {
    // A row without its picture.
  }
  return layout;
}

void Print(const DocumentReport& report, const ConvertOptions& options) {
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
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
  } else if (report.result == Result::kConverted) {
    std::cout << report.source << ": converted from " << VersionEntry(report.version) << " to " << report.output
              << '\n';
    for (const auto& warning : report.warnings) std::cout << report.source << ": " << warning << '\n';
    if (options.report) std::cout << Indented(DescribeChanges(report.changes));
    std::cout.flush();
  }
  if (!report.started) return;  // counted in the summary; one line each only with --json
  if (report.result == Result::kFailed || report.result == Result::kInterrupted) PrintError(report.error);
  if (report.moreProblems >= 0 && !json) PrintError(MoreProblemsText(report));
  if (options.page) options.page->rows.push_back(report.htmlRow ? *report.htmlRow : ReportRow(ReportOf(report)));
  if (report.result == Result::kSkipped && !json) PrintError("skipped: " + report.error);
}

// ---------------------------------------------------------------------------
// Picture lists

// What the picture lists of one batch share.
struct SharedPictures {
  // A picture named by several layouts of the batch is decoded and encoded
  // once.
  EncodedPictureCache cache;
  // The encoder spreads each picture over every processor; with several
  // documents at a time, each encodes on one thread, so that the threads
  // stay about as many as the processors.
  bool oneEncoderThread = false;
};

// The one place where conversions get their picture lists: one per document
// at a time, all sharing the batch's cache.
std::unique_ptr<PictureList> MakePictureList(SharedPictures& shared) {
  auto pictures = std::make_unique<QtPictureList>(&shared.cache);
  if (shared.oneEncoderThread) pictures->SetEncoderThreads(1);
  return pictures;
}

// ---------------------------------------------------------------------------
// One layout

// Writes the HTML report of the run, when one is asked for.
bool WriteHtml(const ConvertOptions& options, const std::string& summary) {
  if (!options.page) return true;
  const std::size_t count = options.page->rows.size();
  options.page->title = "Conversion of " + std::to_string(count) + (count == 1 ? " layout" : " layouts");
  options.page->summary = summary;
  return WriteReport(options.html, *options.page);
}

int ConvertSingle(const ConvertOptions& options, float pixelSize) {
  DocumentReport report;
  report.source = options.sources.front();
  report.output = options.output;
  SharedPictures shared;
  const auto pictures = MakePictureList(shared);
  std::set<FileId> sources;
  if (auto id = IdOf(report.source)) sources.insert(*id);
  if (!CheckConvertible(report)) {
    report.result = Result::kFailed;  // a single document that cannot be converted is a failure
  } else if (auto problem = OutputIsASource(report, sources)) {
    report.result = Result::kFailed;
    report.error = *problem;
  } else {
    Convert(report, *pictures, pixelSize, true, false, options.Checks());
  }
  Print(report, options);
  const bool written = WriteHtml(options, report.result == Result::kConverted ? "1 converted" : "1 failed");
  return report.result == Result::kConverted && written ? kExitOk : kExitFailed;
}

// ---------------------------------------------------------------------------
// A batch: what to convert

struct BatchItem {
  DocumentReport report;
  bool decided = false;  // the report is final before any conversion starts
};

BatchItem Decided(std::string source, Result result, std::string error) {
  BatchItem item;
  item.report.source = std::move(source);
  item.report.result = result;
  item.report.error = std::move(error);
  item.decided = true;
  return item;
}

// Creates `folder` and the folders above it that are missing, noting each
// folder it made in `created`, the upper ones first.
void CreateFolders(const fs::path& folder, std::vector<fs::path>& created, std::error_code& error) {
  std::vector<fs::path> missing;
  for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
    if (fs::symlink_status(at, error).type() != fs::file_type::not_found) break;
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  error.clear();
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (fs::create_directory(*it, error)) created.push_back(*it);
    if (error) return;
  }
  if (!fs::is_directory(folder, error) && !error) error = std::make_error_code(std::errc::not_a_directory);
}

// Removes the folders of `created` (upper ones first) that are empty, the
// lower ones first: a batch leaves no empty folder that it made.
void RemoveEmptyFolders(const std::vector<fs::path>& created) {
  for (auto it = created.rbegin(); it != created.rend(); ++it) ::rmdir(it->c_str());
}

// Every layout that the sources name, in natural order: files as they are,
// folders as the layouts under them.
std::vector<BatchItem> CollectSources(const ConvertOptions& options) {
  std::vector<BatchItem> items;
  for (auto& layout : GatherLayouts(options.sources, options.outDir)) {
    if (!layout.refusal.empty()) {
      items.push_back(Decided(std::move(layout.source), layout.refusalIsFailure ? Result::kFailed : Result::kSkipped,
                              std::move(layout.refusal)));
      continue;
    }
    BatchItem item;
    item.report.source = std::move(layout.source);
    item.report.output = std::move(layout.output);
    items.push_back(std::move(item));
  }
  return items;
}

// Decides, one item after the other, what the batch cannot convert: a source
// given twice, a file that is no legacy layout, an output that is one of the
// sources, has the name of an earlier output or exists already (unless
// --force); makes the folders of the others, noting those it made in
// `createdFolders`. Ends early on an interrupt.
void Plan(std::vector<BatchItem>& items, bool force, std::vector<fs::path>& createdFolders) {
  std::set<FileId> sourceIds;
  for (const auto& item : items) {
    if (auto id = IdOf(item.report.source); id && !item.decided) sourceIds.insert(*id);
  }
  std::set<FileId> seen;
  std::map<std::string, std::string> outputs;  // output -> the source that claimed it
  for (auto& item : items) {
    if (InterruptSignal() != 0) return;
    if (item.decided) continue;
    item.decided = true;
    DocumentReport& report = item.report;
    if (auto id = IdOf(report.source); id && !seen.insert(*id).second) {
      report.result = Result::kSkipped;
      report.error = DescribeFileError(report.source, "is given more than once in this batch; converted once");
      continue;
    }
    if (!CheckConvertible(report)) continue;
    const fs::path output = report.output;
    report.result = Result::kFailed;
    if (auto problem = OutputIsASource(report, sourceIds)) {
      report.error = *problem;
      continue;
    }
    std::error_code error;
    const auto [claimed, isNew] =
        outputs.emplace(fs::absolute(output, error).lexically_normal().string(), report.source);
    if (!isNew) {
      report.error = DescribeFileError(report.source, "has the same output " + report.output + " as " +
                                                          claimed->second + "; not converted");
      continue;
    }
    if (!force && fs::symlink_status(output, error).type() != fs::file_type::not_found) {
      report.result = Result::kSkipped;
      report.error = DescribeFileError(output, "exists already; use --force to replace it");
      continue;
    }
    if (output.has_parent_path()) {
      CreateFolders(output.parent_path(), createdFolders, error);
      if (error) {
        report.error = DescribeFileError(output.parent_path(), "cannot create the folder: " + error.message());
        continue;
      }
    }
    item.decided = false;  // to convert
  }
}

// ---------------------------------------------------------------------------
// A batch: converting, several at a time, reporting in the order given

int DefaultJobs() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

struct Counts {
  int converted = 0, failed = 0, skipped = 0, notConverted = 0;
  void Add(Result result) {
    switch (result) {
      case Result::kConverted: ++converted; break;
      case Result::kFailed: ++failed; break;
      case Result::kSkipped: ++skipped; break;
      case Result::kInterrupted: ++notConverted; break;
    }
  }
};

class Batch {
 public:
  Batch(std::vector<BatchItem>& items, const ConvertOptions& options, float pixelSize)
      : items_(items), options_(options), pixelSize_(pixelSize), finished_(items.size(), false) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].decided) {
        finished_[i] = true;
        ++finishedCount_;
      } else {
        queue_.push_back(i);
      }
    }
  }

  // Converts what is queued and prints every report in the order of the
  // items, each as soon as all before it are printed.
  Counts Run() {
    const int jobs = std::min<int>(options_.jobs > 0 ? options_.jobs : DefaultJobs(), kMaxJobs);
    const auto workerCount = std::min<std::size_t>(static_cast<std::size_t>(jobs), queue_.size());
    shared_.oneEncoderThread = workerCount > 1;
    std::unique_ptr<ProgressLine> progress;
    if (::isatty(STDERR_FILENO) != 0 && !options_.json) progress = std::make_unique<ProgressLine>(items_.size());

    start_ = ProgressLine::Clock::now();
    active_ = workerCount;
    std::vector<std::jthread> workers;
    for (std::size_t w = 0; w < workerCount; ++w) workers.emplace_back([this] { Work(); });

    Counts counts;
    std::size_t printed = 0;
    std::unique_lock lock(mutex_);
    while (true) {
      for (; printed < items_.size() && finished_[printed]; ++printed) {
        lock.unlock();
        if (progress) progress->Clear();
        Print(items_[printed].report, options_);
        counts.Add(items_[printed].report.result);
        lock.lock();
      }
      if (printed == items_.size() || active_ == 0) break;
      if (progress) {
        progress->Update(finishedCount_, converted_, queue_.size() - converted_, start_, current_);
      }
      changed_.wait_for(lock, std::chrono::milliseconds(100));
    }
    lock.unlock();
    for (auto& worker : workers) worker.join();
    if (progress) progress->Clear();

    // Stopped by an interrupt: what ended is reported; what never started is
    // not converted, and has its line with --json, so that a script learns
    // the fate of every layout.
    for (; printed < items_.size(); ++printed) {
      DocumentReport& report = items_[printed].report;
      if (!finished_[printed]) {
        report.result = Result::kInterrupted;
        report.started = false;
        report.error = DescribeFileError(report.source, "interrupted before it started; not converted");
      }
      Print(report, options_);
      counts.Add(report.result);
    }
    return counts;
  }

 private:
  void Work() {
    const auto pictures = MakePictureList(shared_);
    while (InterruptSignal() == 0) {
      const std::size_t k = next_.fetch_add(1);
      if (k >= queue_.size()) break;
      DocumentReport& report = items_[queue_[k]].report;
      {
        const std::lock_guard lock(mutex_);
        current_ = report.source;
      }
      Convert(report, *pictures, pixelSize_, options_.force, true, options_.Checks());
      {
        const std::lock_guard lock(mutex_);
        finished_[queue_[k]] = true;
        ++finishedCount_;
        ++converted_;
      }
      changed_.notify_one();
    }
    {
      const std::lock_guard lock(mutex_);
      --active_;
    }
    changed_.notify_one();
  }

  std::vector<BatchItem>& items_;
  const ConvertOptions& options_;
  float pixelSize_;
  SharedPictures shared_;
  std::vector<std::size_t> queue_;  // the items to convert, in order
  std::atomic<std::size_t> next_{0};
  ProgressLine::Clock::time_point start_;

  std::mutex mutex_;  // guards what follows
  std::condition_variable changed_;
  std::vector<bool> finished_;
  std::size_t finishedCount_ = 0;
  std::size_t converted_ = 0;  // conversions ended, for the estimate
  std::size_t active_ = 0;  // workers still taking items
  std::string current_;
};

int ConvertBatch(const ConvertOptions& options, float pixelSize) {
  std::error_code error;
  std::vector<fs::path> createdFolders;
  CreateFolders(options.outDir, createdFolders, error);
  if (!fs::is_directory(options.outDir)) {
    PrintError(DescribeFileError(options.outDir, error ? error.message() : "is not a folder"));
    RemoveEmptyFolders(createdFolders);
    return kExitFailed;
  }

  const InterruptScope interrupts;
  std::vector<BatchItem> items = CollectSources(options);
  Plan(items, options.force, createdFolders);
  const Counts counts = Batch(items, options, pixelSize).Run();
  RemoveEmptyFolders(createdFolders);

  std::ostream& out = options.json ? std::cerr : std::cout;
  std::string summary = std::to_string(counts.converted) + " converted, " + std::to_string(counts.failed) +
                        " failed, " + std::to_string(counts.skipped) + " skipped";
  if (InterruptSignal() != 0) summary += ", " + std::to_string(counts.notConverted) + " not converted (interrupted)";
  out << summary << '\n';
  // Which layouts failed and why, together at the end, where a long run's
  // failures are easy to find.
  if (counts.failed > 0) {
    out << "Failed:\n";
    for (const auto& item : items) {
      const DocumentReport& report = item.report;
      if (report.result != Result::kFailed) continue;
      const bool named = report.error.rfind(report.source + ": ", 0) == 0;
      out << "  " << (named ? report.error : report.source + ": " + report.error) << '\n';
    }
  }
  out.flush();
  const bool written = WriteHtml(options, summary);
  if (InterruptSignal() != 0) return ExitStatusForSignal(InterruptSignal());
  return counts.failed > 0 || !written ? kExitFailed : kExitOk;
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
                 "In a batch, replace outputs that exist already; without it an existing output is skipped "
                 "and never replaced, not even one that appears while the batch runs")
      ->needs(outDir);
  command
      ->add_option("-j,--jobs", options->jobs,
                   "In a batch, convert N layouts at a time (default: the number of processors); the outputs and "
                   "the order of the reports are the same for every N")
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
                      "Also write a self-contained HTML report of the run: each layout's card before and after, "
                      "its changes, warnings and pictures, and the failures with their causes");
  command
      ->add_option("--dpi", options->dpi,
                   "Screen resolution behind the picture enlargement (one pixel = 2540 / N hundredths of a mm)")
      ->check(CLI::Range(1.0, 100000.0))
      ->capture_default_str();
  command->footer(
      "A single layout (-o) replaces DEST; a batch (--out-dir) skips outputs that exist already, with exit status 0, "
      "unless --force is given. An output that is its own source (the same file by any path or link) is never "
      "written: that layout fails. A batch goes in natural order (d2 before d10) and ends with a summary and the "
      "layouts that failed; Ctrl-C stops it cleanly.\n"
      "Examples:\n"
      "  qbd convert badge.qbd -o badge-7.qbd\n"
      "  qbd convert badge.qbd -o badge-7.qbd --report\n"
      "  qbd convert layouts/*.qbd --out-dir converted/\n"
      "  qbd convert layouts/ --out-dir converted/ -j 4\n"
      "  qbd convert layouts/ --out-dir converted/ --verify --json\n"
      "Exit status: 0 when every layout was converted or skipped, 1 when one failed, 2 for a usage error, 130 when "
      "interrupted by Ctrl-C (128 + the signal's number).");
  command->callback([options, &status] {
    if (options->output.empty() && options->outDir.empty()) {
      throw CLI::ValidationError("convert", "give -o DEST for one layout, or --out-dir DIR for a batch");
    }
    if (!options->output.empty() && options->sources.size() > 1) {
      throw CLI::ValidationError("convert", "-o takes one SOURCE; use --out-dir DIR for several");
    }
    const float pixelSize = PixelSizeFromDpi(options->dpi);
    std::optional<DrawingScope> drawing;
    if (!options->html.empty()) {
      if (!CanWriteReport(options->html)) {
        status = kExitFailed;
        return;
      }
      drawing.emplace();
      options->page = std::make_shared<ReportPage>();
    }
    status = options->outDir.empty() ? ConvertSingle(*options, pixelSize) : ConvertBatch(*options, pixelSize);
  });
}

}  // namespace qbd::cli
