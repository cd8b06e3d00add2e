#include "batch/batch.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <semaphore>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "batch/layout_check.hpp"
#include "batch/layout_file.hpp"
#include "conversion/errors.hpp"
#include "imaging/qt_picture_list.hpp"
#include "review/verify.hpp"

namespace qbd {
namespace fs = std::filesystem;

namespace {

constexpr int kProgressWritten = 95;  // from here on the document is in place
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

bool Stopped(const StopRequest& stop) { return stop && stop(); }

// Thrown through the core when a stopped batch abandons a document; the core
// removes the temporary file on the way out.
class Abandoned : public std::runtime_error {
 public:
  Abandoned() : std::runtime_error("interrupted") {}
};

// The face of a run without a window: the destination is known beforehand,
// and the message boxes of the core become the document's error. Once a stop
// is asked for, the next progress step abandons the document, unless it is in
// place already.
class QuietFace : public Presentation {
 public:
  QuietFace(std::string destination, const StopRequest* stop) : destination_(std::move(destination)), stop_(stop) {}

  void SetBusy(bool) override {}
  void SetConvertEnabled(bool) override {}
  void SetProgressVisible(bool) override {}
  void SetProgress(int value) override {
    progress_ = value;
    if (value < kProgressWritten) AbandonIfStopped();
  }
  int Progress() const override { return progress_; }
  int ProgressMaximum() const override { return 100; }
  void SetStatus(std::string_view) override {}
  std::string AskDestination() override { return destination_; }
  void ShowDestination(std::string_view) override {}
  void ShowMessage(std::string_view text, MessageIcon) override { messages_.ShowMessage(text, MessageIcon::kNone); }

  const std::string& Error() const { return messages_.Text(); }
  bool WasAbandoned() const { return abandoned_; }

  // Called where the document is not yet in place.
  void AbandonIfStopped() {
    if (stop_ != nullptr && Stopped(*stop_)) {
      abandoned_ = true;
      throw Abandoned();
    }
  }

 private:
  std::string destination_;
  const StopRequest* stop_;
  bool abandoned_ = false;
  int progress_ = 0;
  MessageCollector messages_;
};

// The two stages of a layout in a batch: converting (reading the layout,
// converting it and writing its temporary file, the processors' work) and
// saving (making the file durable and putting it in place, mostly a wait for
// the disk). Each stage takes `jobs` layouts at once. A run has twice as many
// workers as jobs, so that a layout is converted while the one before it
// waits for the disk, and the disk is never asked to save more layouts at
// once than there are jobs.
class Stages {
 public:
  explicit Stages(int jobs) : converting_(jobs), saving_(jobs) {}

  // One layout's way through the stages; leaves whatever stage it holds when
  // it ends.
  class Turn {
   public:
    explicit Turn(Stages& stages) : stages_(stages) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() { Leave(); }

    void Convert() {
      Leave();
      stages_.converting_.acquire();
      stage_ = Stage::kConverting;
    }
    // Holds on to converting until saving admits it, so that the layouts
    // converted one after the other are saved in that order.
    void Save() {
      if (stage_ == Stage::kSaving) return;
      stages_.saving_.acquire();
      Leave();
      stage_ = Stage::kSaving;
    }
    // The document is in place, or will not be: what remains (reports,
    // pictures of the report) is the processors' work again. Saving is left
    // before waiting to convert: a worker that waits to save may hold
    // converting, but none that waits to convert holds saving.
    void Placed() {
      if (stage_ == Stage::kSaving) Convert();
    }

   private:
    enum class Stage { kNone, kConverting, kSaving };

    void Leave() {
      if (stage_ == Stage::kConverting) stages_.converting_.release();
      if (stage_ == Stage::kSaving) stages_.saving_.release();
      stage_ = Stage::kNone;
    }

    Stages& stages_;
    Stage stage_ = Stage::kNone;
  };

 private:
  std::counting_semaphore<kMaxJobs> converting_;
  std::counting_semaphore<kMaxJobs> saving_;
};

// What a run asks beyond its outcome: the check of the new document before it
// replaces anything, and the change report of a converted layout, kept in the
// layout's own report.
class ReportingObserver : public RunObserver {
 public:
  ReportingObserver(DocumentReport& report, RunChecks checks, QuietFace& face, Stages::Turn* turn)
      : report_(report), checks_(checks), face_(face), turn_(turn) {}

  // A stop that came while the document waited for its turn to be saved
  // abandons it.
  void Written() override {
    if (turn_ == nullptr) return;
    turn_->Save();
    face_.AbandonIfStopped();
  }

  void CheckWritten(const fs::path& written) override {
    if (!checks_.verify) return;
    VerifyResult result;
    try {
      result = Verify70(written, VerifyProfile::kStrict);
    } catch (const FileError& error) {
      throw ConversionError(std::string("the new document failed its check: ") + error.what());
    }
    if (!result.Sound()) throw ConversionError("the new document failed its check: " + result.problem->Text());
  }

  void Converted(const ConversionRun& run) override {
    if (turn_ != nullptr) turn_->Placed();
    if (!checks_.changes && !checks_.html && !checks_.keepReview) return;
    try {
      RunReview review = ReviewOf(run);
      report_.changes = review.report;
      if (checks_.html || checks_.keepReview) report_.review = std::make_unique<RunReview>(std::move(review));
    } catch (const std::exception& error) {
      // The document is written and sound; only its report is missing.
      report_.warnings.push_back(std::string("no change report: ") + error.what());
    }
  }

 private:
  DocumentReport& report_;
  RunChecks checks_;
  QuietFace& face_;
  Stages::Turn* turn_;
};

// The version of `report.source`, or an error that says why it cannot be
// converted; `report.result` tells whether that is a failure or a reason to
// skip.
bool CheckConvertible(DocumentReport& report) {
  const FileVersion version = IdentifyFile(report.source);
  report.version = version.code;
  if (!version.Identified()) {
    report.error = version.error;
    // A file that is no layout is skipped in a batch; one that cannot be read fails.
    report.result = version.examined ? LayoutResult::kSkipped : LayoutResult::kFailed;
    return false;
  }
  if (report.version == kVersion70) {
    report.error = DescribeFileError(report.source, "already a 7.0 document; nothing to convert");
    report.result = LayoutResult::kSkipped;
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

// After a failed conversion: when it failed on a picture, how many more
// problems the preflight finds in the layout; with an HTML row, the card as
// it is.
void FindMoreProblems(DocumentReport& report, PictureList& pictures, float pixelSize, bool html) {
  LayoutCheck check = CheckLegacyLayout(report.source, report.version, pixelSize, pictures);
  pictures.Clear();
  const bool onPicture = !check.problems.empty() && check.problems.front().object >= 0 &&
                         report.error.find(check.problems.front().message) != std::string::npos;
  if (onPicture) report.moreProblems = static_cast<int>(check.problems.size()) - 1;
  if (html) report.review = std::move(check.review);
}

// Converts report.source to report.output. With `stop`, a stop abandons the
// document. With `turn`, the conversion holds the stage it is in.
void Convert(DocumentReport& report, PictureList& pictures, float pixelSize, bool replaceExisting,
             const StopRequest* stop, RunChecks checks, Stages::Turn* turn = nullptr) {
  std::error_code error;
  const fs::path source = fs::absolute(report.source, error);
  ConversionState state;
  state.SourcePath = source.string();
  state.SourceFolder = source.parent_path().string() + "/";
  state.Version = static_cast<std::int16_t>(report.version);
  state.ReplaceExisting = replaceExisting;
  QuietFace face(report.output, stop);
  ReportingObserver observer(report, checks, face, turn);
  state.Observer = &observer;
  Outcome outcome = Outcome::kFailed;
  try {
    pictures.Clear();
    outcome = RunConversion(state, face, pictures, pixelSize);
  } catch (const Abandoned&) {
  } catch (const std::exception& e) {
    face.ShowMessage(e.what(), MessageIcon::kCritical);
  }
  if (turn != nullptr) turn->Placed();
  if (outcome == Outcome::kDone) {
    report.result = LayoutResult::kConverted;
    if (state.Warnings.FontSizeWarning) report.warnings.emplace_back(kFontSizeWarningText);
    if (state.Warnings.WebcamWarning) report.warnings.emplace_back(kWebcamWarningText);
  } else {
    report.changes = {};  // a report belongs to a document in place
    report.review.reset();
    if (face.WasAbandoned()) {
      report.result = LayoutResult::kInterrupted;
      report.error = DescribeFileError(report.source, "interrupted; not converted");
    } else {
      report.result = LayoutResult::kFailed;
      report.error = DescribeFileError(report.source, face.Error().empty() ? FailureText() : face.Error());
      FindMoreProblems(report, pictures, pixelSize, checks.html);
    }
  }
  if (checks.html) report.htmlRow = ReportRow(ReportOf(report));
  if (!checks.keepReview || report.result != LayoutResult::kConverted) report.review.reset();
}

// What the picture lists of one run share.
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
// at a time, all sharing the run's cache.
std::unique_ptr<PictureList> MakePictureList(SharedPictures& shared) {
  auto pictures = std::make_unique<QtPictureList>(&shared.cache);
  if (shared.oneEncoderThread) pictures->SetEncoderThreads(1);
  return pictures;
}

// Decides, one item after the other, what the batch cannot convert: a source
// given twice, a file that is no legacy layout, an output that is one of the
// sources, has the name of an earlier output or exists already (unless
// forced); makes the folders of the others.
class Planner {
 public:
  Planner(const std::vector<BatchItem>& items, const BatchSettings& settings, std::vector<fs::path>& createdFolders)
      : items_(items), force_(settings.force), replaceAdvice_(settings.replaceAdvice), createdFolders_(createdFolders) {}

  // Plans item `index` of the items given to the constructor, after those
  // before it.
  void Plan(BatchItem& item, std::size_t index) {
    if (item.decided) return;
    item.decided = true;
    DocumentReport& report = item.report;
    if (const auto id = IdOf(report.source); id && !seen_.insert(*id).second) {
      report.result = LayoutResult::kSkipped;
      report.error = DescribeFileError(report.source, "is given more than once in this batch; converted once");
      return;
    }
    if (!CheckConvertible(report)) return;
    const fs::path output = report.output;
    report.result = LayoutResult::kFailed;
    std::error_code error;
    // Only an output that exists can be a source; most do not.
    const bool outputExists = fs::symlink_status(output, error).type() != fs::file_type::not_found;
    if (outputExists) {
      if (auto problem = OutputIsASource(report, SourceIds(index))) {
        report.error = *problem;
        return;
      }
    }
    const auto [claimed, isNew] =
        outputs_.emplace(fs::absolute(output, error).lexically_normal().string(), report.source);
    if (!isNew) {
      report.error = DescribeFileError(report.source, "has the same output " + report.output + " as " +
                                                          claimed->second + "; not converted");
      return;
    }
    if (!force_ && outputExists) {
      report.result = LayoutResult::kSkipped;
      report.error =
          DescribeFileError(output, replaceAdvice_.empty() ? "exists already" : "exists already; " + replaceAdvice_);
      return;
    }
    // Most layouts go to the folder of the one before: it is there already.
    if (output.has_parent_path() && output.parent_path() != readyFolder_) {
      CreateFolders(output.parent_path(), createdFolders_, error);
      if (error) {
        report.error = DescribeFileError(output.parent_path(), "cannot create the folder: " + error.message());
        return;
      }
      readyFolder_ = output.parent_path();
    }
    item.decided = false;  // to convert
  }

 private:
  // The files of every source of the run, taken when an output first exists
  // (at item `index`): those planned already, and those still to come. The
  // reports of the items before `index` may have been handed on, and moved
  // from, by then.
  const std::set<FileId>& SourceIds(std::size_t index) {
    if (!sourceIds_) {
      sourceIds_ = seen_;
      for (std::size_t k = index + 1; k < items_.size(); ++k) {
        if (items_[k].decided) continue;  // refused when gathered
        if (const auto id = IdOf(items_[k].report.source)) sourceIds_->insert(*id);
      }
    }
    return *sourceIds_;
  }

  const std::vector<BatchItem>& items_;
  bool force_;
  std::string replaceAdvice_;
  std::vector<fs::path>& createdFolders_;
  std::optional<std::set<FileId>> sourceIds_;
  std::set<FileId> seen_;
  fs::path readyFolder_;  // the output folder made or found last
  std::map<std::string, std::string> outputs_;  // output -> the source that claimed it
};

// A run: the calling thread plans the items in order and hands each report
// to the observer as soon as all before it are final, while the workers
// convert the planned items in order, through the Stages. Planning goes
// ahead of the workers, so that they start at once instead of waiting for the
// whole plan.
class Run {
 public:
  Run(std::vector<BatchItem>& items, const BatchSettings& settings, BatchObserver& observer,
      std::vector<fs::path>& createdFolders)
      : items_(items),
        settings_(settings),
        observer_(observer),
        planner_(items, settings, createdFolders),
        finished_(items.size(), false) {}

  BatchCounts Go() {
    std::size_t toConvert = 0;
    for (const auto& item : items_) toConvert += item.decided ? 0 : 1;
    const int jobs = std::min(settings_.jobs > 0 ? settings_.jobs : DefaultJobs(), kMaxJobs);
    const auto workerCount = std::min<std::size_t>(2 * static_cast<std::size_t>(jobs), toConvert);
    stages_.emplace(jobs);
    shared_.oneEncoderThread = std::min<std::size_t>(static_cast<std::size_t>(jobs), toConvert) > 1;
    progress_.total = items_.size();
    progress_.measuredStart = BatchProgress::Clock::now();
    reported_ = progress_.measuredStart;

    active_ = workerCount;
    std::vector<std::jthread> workers;
    for (std::size_t w = 0; w < workerCount; ++w) workers.emplace_back([this] { Work(); });

    for (std::size_t i = 0; i < items_.size() && !Stopped(settings_.stopRequested); ++i) {
      planner_.Plan(items_[i], i);
      {
        const std::lock_guard lock(mutex_);
        planned_ = i + 1;
        if (items_[i].decided) {
          finished_[i] = true;
          ++finishedCount_;
        } else {
          ++toStart_;
        }
      }
      ready_.notify_one();
      ReportFinished(false);
    }
    {
      const std::lock_guard lock(mutex_);
      planningDone_ = true;
    }
    ready_.notify_all();
    while (!ReportFinished(true)) {
    }
    for (auto& worker : workers) worker.join();

    // Stopped: what ended is reported; what never started is not converted.
    for (; reportedCount_ < items_.size(); ++reportedCount_) {
      DocumentReport& report = items_[reportedCount_].report;
      if (!finished_[reportedCount_]) {
        report.result = LayoutResult::kInterrupted;
        report.started = false;
        report.error = DescribeFileError(report.source, "interrupted before it started; not converted");
      }
      HandOn(reportedCount_);
    }
    return counts_;
  }

 private:
  // Counts the final report of item `index` and hands it to the observer,
  // with its row of the HTML report when the run draws them: an item decided
  // before its turn gets its row here.
  void HandOn(std::size_t index) {
    DocumentReport& report = items_[index].report;
    if (settings_.checks.html && !report.htmlRow && report.started) report.htmlRow = ReportRow(ReportOf(report));
    counts_.Add(report.result);
    observer_.Finished(index, report);
  }

  // Hands on the reports that are final, in order, and the progress when it
  // is due. With `wait`, waits a little for more first; true when nothing is
  // left to wait for.
  bool ReportFinished(bool wait) {
    std::unique_lock lock(mutex_);
    if (wait && !(reportedCount_ < items_.size() && finished_[reportedCount_]) && active_ > 0) {
      changed_.wait_for(lock, kProgressInterval);
    }
    for (; reportedCount_ < items_.size() && finished_[reportedCount_]; ++reportedCount_) {
      lock.unlock();
      HandOn(reportedCount_);
      lock.lock();
    }
    const bool over = reportedCount_ == items_.size() || (planningDone_ && active_ == 0);
    const auto now = BatchProgress::Clock::now();
    if (!over && now - reported_ >= kProgressInterval) {
      reported_ = now;
      progress_.done = finishedCount_;
      progress_.measured = converted_;
      progress_.measuredLeft = (items_.size() - planned_) + toStart_ + (started_ - converted_);
      progress_.current = current_;
      lock.unlock();
      observer_.Progress(progress_);
    }
    return over;
  }

  void Work() {
    const auto pictures = MakePictureList(shared_);
    while (true) {
      // A layout is taken only once the worker may convert it.
      Stages::Turn turn(*stages_);
      turn.Convert();
      std::unique_lock lock(mutex_);
      const std::optional<std::size_t> k = Take(lock);
      if (!k) break;
      DocumentReport& report = items_[*k].report;
      lock.unlock();
      Convert(report, *pictures, settings_.pixelSize, settings_.force, &settings_.stopRequested, settings_.checks,
              &turn);
      lock.lock();
      finished_[*k] = true;
      ++finishedCount_;
      ++converted_;
      changed_.notify_one();
    }
    const std::lock_guard lock(mutex_);
    --active_;
    changed_.notify_one();
  }

  // The next planned item to convert, waiting for the planning; none when
  // the run is stopped or has nothing more to convert.
  std::optional<std::size_t> Take(std::unique_lock<std::mutex>& lock) {
    while (true) {
      ready_.wait(lock, [this] {
        return next_ < planned_ || planningDone_ || Stopped(settings_.stopRequested);
      });
      if (Stopped(settings_.stopRequested)) return std::nullopt;
      while (next_ < planned_ && items_[next_].decided) ++next_;
      if (next_ < planned_) break;
      if (planningDone_) return std::nullopt;
    }
    const std::size_t k = next_++;
    --toStart_;
    ++started_;
    current_ = items_[k].report.source;
    return k;
  }

  std::vector<BatchItem>& items_;
  const BatchSettings& settings_;
  BatchObserver& observer_;
  Planner planner_;
  SharedPictures shared_;
  std::optional<Stages> stages_;
  BatchCounts counts_;
  std::size_t reportedCount_ = 0;  // reports handed to the observer
  BatchProgress progress_;
  BatchProgress::Clock::time_point reported_;

  std::mutex mutex_;  // guards what follows
  std::condition_variable ready_;    // workers: more items planned, or the end
  std::condition_variable changed_;  // the calling thread: an item finished
  std::vector<bool> finished_;
  std::size_t planned_ = 0;      // items [0, planned_) are planned
  bool planningDone_ = false;
  std::size_t next_ = 0;         // the next item a worker looks at
  std::size_t toStart_ = 0;      // planned to convert, not yet started
  std::size_t started_ = 0;      // conversions started
  std::size_t converted_ = 0;    // conversions ended
  std::size_t finishedCount_ = 0;
  std::size_t active_ = 0;       // workers still taking items
  std::string current_;
};

}  // namespace

std::string_view ResultName(LayoutResult result) {
  switch (result) {
    case LayoutResult::kConverted: return "converted";
    case LayoutResult::kSkipped: return "skipped";
    case LayoutResult::kInterrupted: return "interrupted";
    case LayoutResult::kFailed: break;
  }
  return "failed";
}

std::string_view ResultText(LayoutResult result) {
  return result == LayoutResult::kInterrupted ? "not converted (interrupted)" : ResultName(result);
}

void BatchCounts::Add(LayoutResult result) {
  switch (result) {
    case LayoutResult::kConverted: ++converted; break;
    case LayoutResult::kFailed: ++failed; break;
    case LayoutResult::kSkipped: ++skipped; break;
    case LayoutResult::kInterrupted: ++notConverted; break;
  }
}

std::string BatchCounts::Summary(bool stopped) const {
  std::string summary = std::to_string(converted) + " converted, " + std::to_string(failed) + " failed, " +
                        std::to_string(skipped) + " skipped";
  if (stopped) summary += ", " + std::to_string(notConverted) + " not converted (interrupted)";
  return summary;
}

std::string MoreProblemsText(const DocumentReport& report) {
  const std::string more = report.moreProblems == 0   ? "no other problem"
                           : report.moreProblems == 1 ? "1 more problem"
                                                      : std::to_string(report.moreProblems) + " more problems";
  return DescribeFileError(report.source, "the layout has " + more + "; qbd check " + report.source +
                                              " lists every problem at once");
}

ReportLayout ReportOf(const DocumentReport& report) {
  ReportLayout layout;
  layout.path = report.source;
  layout.output = report.result == LayoutResult::kConverted ? report.output : std::string();
  if (report.version != kNotIdentified) layout.version = std::string(VersionEntry(report.version));
  switch (report.result) {
    case LayoutResult::kConverted: layout.outcome = ReportOutcome::kConverted; break;
    case LayoutResult::kFailed: layout.outcome = ReportOutcome::kFailed; break;
    case LayoutResult::kSkipped: layout.outcome = ReportOutcome::kSkipped; break;
    case LayoutResult::kInterrupted: layout.outcome = ReportOutcome::kInterrupted; break;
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
  const bool converted = report.result == LayoutResult::kConverted;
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

void ConvertSingleLayout(DocumentReport& report, float pixelSize, RunChecks checks) {
  SharedPictures shared;
  const auto pictures = MakePictureList(shared);
  std::set<FileId> sources;
  if (auto id = IdOf(report.source)) sources.insert(*id);
  if (!CheckConvertible(report)) {
    report.result = LayoutResult::kFailed;  // a single document that cannot be converted is a failure
  } else if (auto problem = OutputIsASource(report, sources)) {
    report.result = LayoutResult::kFailed;
    report.error = *problem;
  } else {
    Convert(report, *pictures, pixelSize, true, nullptr, checks);
    return;
  }
  if (checks.html) report.htmlRow = ReportRow(ReportOf(report));
}

std::string ConversionReportTitle(std::size_t layouts) {
  return "Conversion of " + std::to_string(layouts) + (layouts == 1 ? " layout" : " layouts");
}

std::vector<BatchItem> BatchItems(std::vector<GatheredLayout> layouts) {
  std::vector<BatchItem> items;
  items.reserve(layouts.size());
  for (auto& layout : layouts) {
    BatchItem item;
    item.report.source = std::move(layout.source);
    if (!layout.refusal.empty()) {
      item.report.result = layout.refusalIsFailure ? LayoutResult::kFailed : LayoutResult::kSkipped;
      item.report.error = std::move(layout.refusal);
      item.decided = true;
    } else {
      item.report.output = std::move(layout.output);
    }
    items.push_back(std::move(item));
  }
  return items;
}

BatchCounts RunBatch(std::vector<BatchItem>& items, const BatchSettings& settings, BatchObserver& observer,
                     std::vector<fs::path>& createdFolders) {
  return Run(items, settings, observer, createdFolders).Go();
}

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

void RemoveEmptyFolders(const std::vector<fs::path>& created) {
  for (auto it = created.rbegin(); it != created.rend(); ++it) ::rmdir(it->c_str());
}

int DefaultJobs() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace qbd
