#include "ui/convert_layouts_session.hpp"

#include <QImageReader>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>

#include "batch/layout_check.hpp"
#include "batch/layout_file.hpp"
#include "conversion/identify.hpp"
#include "formats/record_file.hpp"
#include "imaging/qt_picture_list.hpp"
#include "ui/destination_preview.hpp"
#include "ui/failure_details.hpp"
#include "ui/layout_rows.hpp"
#include "ui/path_text.hpp"

namespace qbd::ui {
namespace fs = std::filesystem;

namespace {

QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Loads Qt's image-format plugins on the main thread before a thread that
// decodes pictures starts: a plugin loaded first on a worker would belong to
// a thread that ends. Loaded once; later calls cost nothing.
void LoadImagePlugins() { QImageReader::supportedImageFormats(); }

// What the conversions of the session do beyond converting: the change
// report and the layouts before and after for "What changed…", and the rows
// of the HTML report.
constexpr RunChecks kChecks{false, true, true};

}  // namespace

// Hears the batch on the run's thread, and hands each report to the
// session's thread.
class ConvertLayoutsSession::Observer final : public BatchObserver {
 public:
  explicit Observer(ConvertLayoutsSession& session) : session_(session) {}

  void Finished(std::size_t index, DocumentReport& report) override {
    if (session_.finishedHook_) session_.finishedHook_(index);
    auto shared = std::make_shared<DocumentReport>(std::move(report));
    const std::lock_guard lock(session_.finishedLock_);
    session_.finishedQueue_.push_back({index, std::move(shared)});
  }

 private:
  ConvertLayoutsSession& session_;
};

ConvertLayoutsSession::ConvertLayoutsSession(const QStringList& paths, float pixelSize, QObject* parent)
    : QObject(parent),
      pixelSize_(pixelSize),
      sources_(paths),
      model_(new LayoutListModel(this)),
      applyTimer_(new QTimer(this)),
      observer_(std::make_unique<Observer>(*this)) {
  applyTimer_->setInterval(50);
  // At most a few hundred reports a tick: a main thread kept busy for a
  // while (a busy machine) catches up over a few ticks, never in one long one.
  connect(applyTimer_, &QTimer::timeout, this, [this] {
    ApplyChecks();
    ApplyFinished(256);
  });
  ListLayouts(paths);
}

ConvertLayoutsSession::~ConvertLayoutsSession() { StopAndWait(); }

void ConvertLayoutsSession::ListLayouts(const QStringList& paths) {
  std::vector<std::string> sources;
  // As the core's messages name them, which the rows' notes leave out.
  for (const QString& path : paths) sources.push_back(ShownPath(path.toStdString()));
  // A folder may hold many files, on a slow disk: they are walked and
  // identified on the run's thread, and Cancel stops the walk.
  runner_ = platform::WorkerThread([this, sources = std::move(sources)] {
    const StopRequest stop = [this] { return cancelled_.load(); };
    std::vector<std::string> notes;
    // Gathered for no output folder: each output is the place below the
    // destination, which is chosen later.
    std::vector<GatheredLayout> layouts;
    std::vector<LayoutRow> rows;
    // A failure that the walk does not report itself (a file system error)
    // ends the list with its cause, never the program.
    try {
      layouts = GatherLayouts(sources, fs::path(), notes, stop);
      rows.reserve(layouts.size());
      for (const auto& layout : layouts) {
        if (stop()) break;
        rows.push_back(PreviewRow(layout));
      }
    } catch (const std::exception& error) {
      notes.emplace_back("stopped looking for layouts: " + DescribeException(error));
    }
    layouts.resize(rows.size());
    if (stop()) notes.emplace_back("stopped looking for layouts");
    QMetaObject::invokeMethod(
        this,
        [this, layouts = std::move(layouts), rows = std::move(rows), notes = std::move(notes)]() mutable {
          Listed(std::move(layouts), std::move(rows), std::move(notes));
        },
        Qt::QueuedConnection);
  });
}

void ConvertLayoutsSession::Listed(std::vector<GatheredLayout> layouts, std::vector<LayoutRow> rows,
                                   std::vector<std::string> notes) {
  if (runner_.joinable()) runner_.join();
  layouts_ = std::move(layouts);
  listNotes_ = std::move(notes);
  convertible_.assign(rows.size(), false);
  for (std::size_t row = 0; row < rows.size(); ++row) convertible_[row] = rows[row].state == "ready";
  pictureNotes_.assign(rows.size(), {});
  planned_.assign(rows.size(), std::nullopt);
  model_->SetRows(std::move(rows));
  reviews_.resize(layouts_.size());
  details_.resize(layouts_.size());
  results_.resize(layouts_.size());
  cancelled_ = false;
  CheckLayouts();
  emit ListReady();
}

void ConvertLayoutsSession::CheckLayouts() {
  struct Job {
    std::size_t row;
    std::string source;
  };
  std::vector<Job> jobs;
  for (std::size_t row = 0; row < model_->Rows().size(); ++row) {
    if (model_->Rows()[row].state == "ready") jobs.push_back({row, layouts_[row].source});
  }
  if (jobs.empty()) return;
  applyTimer_->start();
  LoadImagePlugins();
  checker_ = platform::WorkerThread([this, jobs = std::move(jobs)] {
    QtPictureList pictures;
    for (const Job& job : jobs) {
      if (checkStopped_.load()) return;
      std::vector<std::string> notes;
      try {
        const FileVersion version = IdentifyFile(job.source);
        if (!version.Identified() || version.code == kVersion70) continue;
        const LayoutCheck check = CheckLegacyLayout(job.source, version.code, pixelSize_, pictures);
        if (check.problems.empty()) continue;
        notes.push_back(DescribeProblem(check.problems.front()));
        if (check.problems.size() > 1) notes.push_back(RowMoreProblemsNote(static_cast<int>(check.problems.size()) - 1));
      } catch (const std::exception& error) {
        notes.push_back(error.what());
      }
      pictures.Clear();
      const std::lock_guard lock(finishedLock_);
      checkedQueue_.push_back({job.row, std::move(notes)});
    }
  });
}

void ConvertLayoutsSession::ApplyChecks() {
  std::vector<Checked> checked;
  {
    const std::lock_guard lock(finishedLock_);
    checked.swap(checkedQueue_);
  }
  // Once a run has started, its outcomes say more than the check.
  if (checked.empty() || checkStopped_.load()) return;
  std::size_t first = model_->Rows().size();
  std::size_t last = 0;
  for (Checked& one : checked) {
    pictureNotes_[one.row] = std::move(one.notes);
    if (!ShowPreview(one.row)) continue;
    first = std::min(first, one.row);
    last = std::max(last, one.row);
  }
  if (first > last) return;
  model_->RowsChanged(first, last);
  emit RowsUpdated();
}

bool ConvertLayoutsSession::ShowPreview(std::size_t index) {
  // A run's outcome, or what the listing said of a file that is no legacy
  // layout, stays as it is.
  if (results_[index] || !convertible_[index]) return false;
  LayoutRow& row = model_->Row(index);
  const std::string state = row.state;
  const std::vector<std::string> notes = row.notes;
  if (const std::optional<Refusal>& refusal = planned_[index]) {
    // Planning comes before loading: a layout that it refuses is never loaded.
    const bool skipped = refusal->result == LayoutResult::kSkipped;
    row.state = skipped ? "will be skipped" : "will fail";
    row.notes = {PlanNote(*refusal, layouts_[index], plannedFolder_)};
    row.mark = skipped ? RowMark::kProblem : RowMark::kFailed;
  } else if (!pictureNotes_[index].empty()) {
    row.state = "will fail";
    row.notes = pictureNotes_[index];
    row.mark = RowMark::kFailed;
  } else {
    row.state = "ready";
    row.notes.clear();
    row.mark = RowMark::kNone;
  }
  return row.state != state || row.notes != notes;
}

void ConvertLayoutsSession::Plan(const QString& folder, bool replace) {
  if (Running() || checkStopped_.load() || layouts_.empty()) return;
  StopPlanning();
  if (folder.isEmpty()) {
    ApplyPlan(planGeneration_, {}, {});
    return;
  }
  std::vector<std::size_t> rows(layouts_.size());
  for (std::size_t row = 0; row < rows.size(); ++row) rows[row] = row;
  const fs::path into = PathFromQString(folder);
  planStopped_ = false;
  // Many layouts, on a slow disk: looked at beside the main thread.
  planner_ = platform::WorkerThread([this, generation = planGeneration_, into,
                                     layouts = LayoutsInto(layouts_, rows, into), convertible = convertible_,
                                     replace]() mutable {
    std::vector<std::optional<Refusal>> refusals;
    try {
      refusals = PlanPreview(std::move(layouts), convertible, replace, [this] { return planStopped_.load(); });
    } catch (const std::exception&) {
      refusals.clear();  // nothing told before the run; the run itself says what fails
    }
    if (planStopped_.load()) return;
    QMetaObject::invokeMethod(
        this,
        [this, generation, into, refusals = std::move(refusals)]() mutable {
          ApplyPlan(generation, into, std::move(refusals));
        },
        Qt::QueuedConnection);
  });
}

void ConvertLayoutsSession::ApplyPlan(int generation, const fs::path& folder,
                                      std::vector<std::optional<Refusal>> refusals) {
  // A plan for a folder typed before, or one that a run has overtaken, is dropped.
  if (generation != planGeneration_ || checkStopped_.load()) return;
  if (planner_.joinable()) planner_.join();
  plannedFolder_ = folder;
  refusals.resize(layouts_.size());
  planned_ = std::move(refusals);
  std::size_t first = layouts_.size();
  std::size_t last = 0;
  for (std::size_t row = 0; row < layouts_.size(); ++row) {
    if (!ShowPreview(row)) continue;
    first = std::min(first, row);
    last = std::max(last, row);
  }
  if (first > last) return;
  model_->RowsChanged(first, last);
  emit RowsUpdated();
}

void ConvertLayoutsSession::StopPlanning() {
  ++planGeneration_;
  planStopped_ = true;
  if (planner_.joinable()) planner_.join();
}

std::vector<std::size_t> ConvertLayoutsSession::RowsToConvert(const QString& folder) const {
  const std::string destination = folder.toStdString();
  std::vector<std::size_t> rows;
  for (std::size_t row = 0; row < model_->Rows().size(); ++row) {
    const LayoutRow& shown = model_->Rows()[row];
    if (!shown.converted || shown.convertedInto != destination) rows.push_back(row);
  }
  return rows;
}

bool ConvertLayoutsSession::Start(const QString& folder, bool replace, std::vector<fs::path>& createdFolders) {
  if (Running() || layouts_.empty()) return false;
  checkStopped_ = true;
  StopPlanning();
  ApplyChecks();  // drops what the check still had
  // Converted layouts keep their outcome: a run converts the others.
  std::vector<std::size_t> rows = RowsToConvert(folder);
  if (rows.empty()) return false;
  destination_ = folder;
  runRows_ = std::move(rows);
  std::vector<BatchItem> items = BatchItems(LayoutsInto(layouts_, runRows_, PathFromQString(destination_)));

  for (const std::size_t row : runRows_) {
    LayoutRow& shown = model_->Row(row);
    shown.state = "waiting";
    shown.notes.clear();
    shown.mark = RowMark::kNone;
    shown.converted = false;
    shown.changesTip.clear();
    shown.interrupted = false;
    reviews_[row] = {};
    details_[row].clear();
    reportRows_.Drop(row);
    results_[row].reset();
  }
  model_->RowsChanged(runRows_.front(), runRows_.back());
  summary_.clear();
  runDate_ = ReportDate();
  done_ = 0;
  cancelled_ = false;

  BatchSettings settings;
  settings.jobs = DefaultJobs();
  settings.force = replace;
  settings.replaceAdvice = kReplaceAdvice;
  settings.pixelSize = pixelSize_;
  settings.checks = kChecks;
  settings.checks.reporter = &htmlRows_;
  settings.stopRequested = [this] { return cancelled_.load(); };
  LoadImagePlugins();
  runner_ = platform::WorkerThread([this, items = std::move(items), settings = std::move(settings),
                                    createdFolders = std::move(createdFolders)]() mutable {
    std::string failure;
    try {
      RunBatch(items, settings, *observer_, createdFolders);
    } catch (const std::exception& error) {
      failure = DescribeException(error);
    }
    RemoveEmptyFolders(createdFolders);
    const bool stopped = cancelled_.load();
    QMetaObject::invokeMethod(
        this, [this, stopped, failure] { Ended(stopped, ToQString(failure)); }, Qt::QueuedConnection);
  });
  applyTimer_->start();
  return true;
}

void ConvertLayoutsSession::ApplyFinished(std::size_t most) {
  std::vector<Finish> finished;
  {
    const std::lock_guard lock(finishedLock_);
    if (finishedQueue_.size() <= most) {
      finished.swap(finishedQueue_);
    } else {
      const auto end = finishedQueue_.begin() + static_cast<std::ptrdiff_t>(most);
      finished.assign(std::make_move_iterator(finishedQueue_.begin()), std::make_move_iterator(end));
      finishedQueue_.erase(finishedQueue_.begin(), end);
    }
  }
  if (finished.empty()) return;
  std::size_t first = layouts_.size();
  std::size_t last = 0;
  for (Finish& one : finished) {
    if (one.index >= runRows_.size()) continue;
    const std::size_t row = runRows_[one.index];
    Finished(row, *one.report);
    first = std::min(first, row);
    last = std::max(last, row);
  }
  model_->RowsChanged(first, last);
  emit RowsUpdated();
}

void ConvertLayoutsSession::Finished(std::size_t index, DocumentReport& report) {
  if (report.result != LayoutResult::kInterrupted) ++done_;
  LayoutRow& row = model_->Row(index);
  if (report.version != kNotIdentified) row.version = VersionEntry(report.version);
  row.state = ResultText(report.result);
  row.mark = MarkOf(report);
  row.converted = report.result == LayoutResult::kConverted;
  row.interrupted = report.result == LayoutResult::kInterrupted;
  row.convertedInto = destination_.toStdString();
  results_[index] = report.result;
  // The row names its layout: its notes do not begin with its path again.
  row.notes.clear();
  if (!report.error.empty()) row.notes.push_back(WithoutSource(report.error, report.source));
  if (report.moreProblems >= 0) row.notes.push_back(RowMoreProblemsNote(report.moreProblems));
  for (const auto& warning : report.warnings) row.notes.push_back(WithoutSource(warning, report.source));

  if (report.result == LayoutResult::kFailed) {
    details_[index] = FailureDetails(report.picture ? &*report.picture : nullptr,
                                     ToQString(WithoutSource(report.error, report.source)), Retry::kConvertAgain);
  }
  if (const auto* row = std::any_cast<ReportRowHtml>(&report.reported)) {
    reportRows_.Put(index, *row);
    // Kept here now: the run's store of cards lets go of the drawing, and
    // an identical layout later in the run gets the card by its number.
    if (row->card) htmlRows_.Cards().Written(row->card->id);
    report.reported.reset();
  }
  if (report.result == LayoutResult::kConverted && report.review) {
    ReviewedRun reviewed;
    reviewed.review = std::move(*report.review);
    reviewed.sourcePath = PathFromUtf8(report.source);
    reviewed.destination = PathFromUtf8(report.output);
    row.changesTip = ChangesCounts(reviewed.review.report).toStdString();
    if (row.changesTip.empty()) row.changesTip = "What changed";
    reviews_[index] = PackedReview(reviewed);
  }
}

void ConvertLayoutsSession::Ended(bool stopped, const QString& failure) {
  if (runner_.joinable()) runner_.join();
  // The reports queued before the run ended are counted with it.
  applyTimer_->stop();
  ApplyFinished(SIZE_MAX);
  // The counts of the whole list: the layouts converted by an earlier run
  // into this folder count as converted.
  BatchCounts all;
  for (const auto& result : results_) {
    if (result) all.Add(*result);
  }
  summary_ = all.Summary(stopped);
  emit RunEnded(failure);
}

bool ConvertLayoutsSession::HasReview(std::size_t row) const { return row < reviews_.size() && !reviews_[row].Empty(); }

std::optional<ReviewedRun> ConvertLayoutsSession::Review(std::size_t row) const {
  if (!HasReview(row)) return std::nullopt;
  return reviews_[row].Unpacked();
}

QString ConvertLayoutsSession::Details(std::size_t row) const { return row < details_.size() ? details_[row] : QString(); }

PreviewCounts ConvertLayoutsSession::Preview() const {
  PreviewCounts counts;
  for (const LayoutRow& row : model_->Rows()) {
    if (row.state == "ready") ++counts.ready;
    if (row.state == "will fail") ++counts.willFail;
    if (row.state == "will be skipped") ++counts.willBeSkipped;
    if (row.state == "will be copied") ++counts.willBeCopied;
    if (row.state == "not a layout") ++counts.noLayout;
    // A file the listing cannot take at all: a link, a special file.
    if (row.state == "cannot convert") ++(row.mark == RowMark::kFailed ? counts.willFail : counts.willBeSkipped);
  }
  return counts;
}

std::string ConvertLayoutsSession::ReportHtmlPage() const {
  std::vector<ReportRowHtml> rows = reportRows_.Rows();
  std::size_t layouts = 0;
  for (const auto& row : rows) layouts += row.layout ? 1 : 0;
  std::vector<std::string> sources;
  for (const QString& source : sources_) sources.push_back(source.toStdString());
  ReportPage page = ConversionReportPage(layouts, summary_, runDate_, sources, destination_.toStdString());
  page.rows = std::move(rows);
  return ReportHtml(page);
}

void ConvertLayoutsSession::StopAndWait() {
  checkStopped_ = true;
  StopPlanning();
  if (checker_.joinable()) checker_.join();
  if (!runner_.joinable()) return;
  Cancel();
  runner_.join();
}

}  // namespace qbd::ui
