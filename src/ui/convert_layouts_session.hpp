#pragma once
// The work of "Convert layouts" without its window: many layouts converted
// into one folder, as `qbd convert --out-dir` converts them.
//
// A session lists the layouts of the files and folders it is given (each
// one's place, version and state), checks each legacy layout as a
// conversion would load it, plans a run into the destination typed (what it
// would skip or refuse), converts them into one destination folder, and
// keeps each row's outcome, notes, row of the HTML report and "What
// changed…", and the counts of the last run. Its rows are a LayoutListModel,
// which a view shows as they change.
//
// Its threads (the lister, the checker, the planner and the run) read
// layouts, decode pictures and draw cards with Qt, so they are
// platform::WorkerThreads, never std::threads; each makes its own picture
// list and collator, and hands what it found to the session's thread, the
// main thread, which Qt's image plugins load on before any of them starts.

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch.hpp"
#include "batch/planning.hpp"
#include "platform/worker_thread.hpp"
#include "report/layout_rows.hpp"
#include "report/packed_rows.hpp"
#include "ui/layout_list_model.hpp"
#include "ui/layout_rows.hpp"
#include "ui/packed_review.hpp"
#include "ui/reviewed_run.hpp"

class QTimer;

namespace qbd::ui {

class ConvertLayoutsSession final : public QObject {
  Q_OBJECT

 public:
  // Lists the layouts of `paths` (files and folders) on a thread of its own
  // (Running() meanwhile; Cancel() stops the search); ListReady() tells the
  // end. `pixelSize` is the screen's pixel in hundredths of a millimetre.
  ConvertLayoutsSession(const QStringList& paths, float pixelSize, QObject* parent = nullptr);
  ~ConvertLayoutsSession() override;

  LayoutListModel* Model() const { return model_; }
  const QStringList& Sources() const { return sources_; }
  // The layouts listed; what the search said of the paths (a folder without
  // layouts), in the core's words.
  std::size_t LayoutCount() const { return layouts_.size(); }
  const std::vector<std::string>& ListNotes() const { return listNotes_; }

  // Listing or converting.
  bool Running() const { return runner_.joinable(); }
  bool CancelRequested() const { return cancelled_.load(); }
  // Stops the listing or the run: safe from any thread.
  void Cancel() { cancelled_ = true; }
  // Cancels the listing or a run and waits for every thread of the session.
  void StopAndWait();

  // Called on the run's thread as soon as the report of layout `row` is
  // final, before the session hears of it: the place where a test can act at
  // an exact point of a run (Cancel() may be called from there).
  void SetFinishedHook(std::function<void(std::size_t row)> hook) { finishedHook_ = std::move(hook); }

  // Plans a run into `folder` (absolute; empty for none) beside the session
  // and shows in the rows which layouts it would skip or refuse.
  void Plan(const QString& folder, bool replace);
  // The rows that a run into `folder` converts: all but those converted
  // into that folder already.
  std::vector<std::size_t> RowsToConvert(const QString& folder) const;
  // Converts the rows of RowsToConvert(folder) into `folder`, which exists;
  // the run takes `createdFolders` and removes them again when nothing went
  // into them. False, with nothing started and `createdFolders` left, when
  // there is nothing to convert.
  bool Start(const QString& folder, bool replace, std::vector<std::filesystem::path>& createdFolders);

  // Of the run at hand or the last one: its layouts, those done (a layout
  // that a stop left not converted is not done), its folder.
  std::size_t RunSize() const { return runRows_.size(); }
  std::size_t Done() const { return done_; }
  const QString& Destination() const { return destination_; }
  // The counts of the last run ("2 converted, 0 failed, 1 skipped"); empty
  // before a run ended.
  const std::string& Summary() const { return summary_; }
  // What the rows say before a run.
  PreviewCounts Preview() const;

  // Whether a run converted row `row`, and its "What changed" then.
  bool HasReview(std::size_t row) const;
  std::optional<ReviewedRun> Review(std::size_t row) const;
  // Why row `row` failed in its run and what to do about it, as "Convert
  // QBD" says it after a failed run; empty unless it failed.
  QString Details(std::size_t row) const;
  // The HTML migration report of the last run, with the head that
  // `qbd convert --html` writes for the same layouts.
  std::string ReportHtmlPage() const;

 signals:
  // The list of layouts is complete.
  void ListReady();
  // Rows changed: the check, the planning or the run told more.
  void RowsUpdated();
  // A run has ended, `failure` the reason when it stopped on an error.
  void RunEnded(QString failure);

 private:
  class Observer;
  struct Finish {
    std::size_t index;
    std::shared_ptr<DocumentReport> report;
  };
  struct Checked {
    std::size_t row;
    std::vector<std::string> notes;
  };

  void ListLayouts(const QStringList& paths);
  // The layouts found, what each one is, and notes on the search.
  void Listed(std::vector<GatheredLayout> layouts, std::vector<LayoutRow> rows, std::vector<std::string> notes);
  // Applies the reports that the run has made final since the last call, as
  // one change of the list. The run's reports come in bursts; applying them
  // on a timer's tick keeps the main thread free whatever their number.
  // Applies `most` reports at most, the oldest.
  void ApplyFinished(std::size_t most);
  // Checks each layout that is ready, as a conversion would load it, on a
  // thread of its own; a run stops the check.
  void CheckLayouts();
  // The rows the check found problems in.
  void ApplyChecks();
  // Sets what row `index` says before a run from what the listing, the check
  // and the planning into the destination found: "ready", "will fail" or
  // "will be skipped". False when its state and notes stay as they were.
  bool ShowPreview(std::size_t index);
  // The refusals of the plan `generation` into `folder`, one per row.
  void ApplyPlan(int generation, const std::filesystem::path& folder, std::vector<std::optional<Refusal>> refusals);
  // Stops the planning, and drops what it was going to tell.
  void StopPlanning();
  void Finished(std::size_t row, DocumentReport& report);
  void Ended(bool stopped, const QString& failure);

  float pixelSize_;
  QStringList sources_;  // the files and folders given
  std::vector<GatheredLayout> layouts_;  // outputs relative to the destination
  std::vector<std::string> listNotes_;
  LayoutListModel* model_ = nullptr;
  QTimer* applyTimer_ = nullptr;

  QString destination_;  // of the last run
  std::string runDate_;   // when the last run started, in the report's words
  std::vector<PackedReview> reviews_;  // per row, of a converted layout
  std::vector<QString> details_;                       // per row, of a failed layout
  PackedRows reportRows_;  // per row, the report's row of its last run
  HtmlRows htmlRows_;  // makes the rows, their cards drawn once for identical layouts
  std::vector<std::optional<LayoutResult>> results_;  // per row, its last run's outcome
  std::vector<std::size_t> runRows_;  // the row of each layout of the run
  std::string summary_;  // of the last run; empty before one ended
  std::size_t done_ = 0;
  std::atomic<bool> cancelled_{false};
  std::function<void(std::size_t)> finishedHook_;
  std::unique_ptr<Observer> observer_;
  platform::WorkerThread runner_;
  std::mutex finishedLock_;
  std::vector<Finish> finishedQueue_;  // final reports not applied yet
  std::vector<Checked> checkedQueue_;  // rows that will fail, not applied yet (under finishedLock_)
  std::atomic<bool> checkStopped_{false};
  platform::WorkerThread checker_;
  // Before a run, per row: whether the listing found a legacy layout, what
  // the check found, and what planning into the destination refuses.
  std::vector<bool> convertible_;
  std::vector<std::vector<std::string>> pictureNotes_;
  std::vector<std::optional<Refusal>> planned_;
  std::filesystem::path plannedFolder_;
  int planGeneration_ = 0;  // of the plan that may be shown; each new plan drops the ones before
  std::atomic<bool> planStopped_{false};
  platform::WorkerThread planner_;
};

}  // namespace qbd::ui
