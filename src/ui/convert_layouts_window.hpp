#pragma once
// The window "Convert layouts": many layouts converted into one folder, as
// `qbd convert --out-dir` converts them, for people who never open a terminal.
//
// It lists the layouts of the files and folders it is given (each one's
// place, version and state), converts them into one destination folder on a
// thread of its own, shows one progress bar for the run, and at the end the
// counts, each layout's warnings or cause of failure, "What changed…" for
// each converted layout and "Save report…" for the HTML migration report.
// Cancel lets the layout at hand finish or discards it whole and leaves the
// rest; closing the window during a run cancels it and waits for it.
//
// Its threads (the lister, the checker, the planner and the run) read
// layouts, decode pictures and draw cards with Qt, so they are
// platform::WorkerThreads, never std::threads; each makes its own picture
// list and collator, and hands what it found to the window's thread.

#include <QDesktopServices>
#include <QDialog>
#include <QUrl>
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
#include "ui/dialogs.hpp"
#include "ui/layout_list_model.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;

namespace qbd::ui {

struct ReviewedRun;

// The window's title, exactly.
inline constexpr const char* kConvertLayoutsTitle = "Convert layouts";

// Whether `paths` dropped on the main window are for "Convert layouts"
// rather than the main window: several of them, or a folder.
bool ForConvertLayouts(const QStringList& paths);

class ConvertLayoutsWindow final : public QDialog {
  Q_OBJECT

 public:
  // Lists the layouts of `paths` (files and folders), looking for them and
  // identifying them on a thread of its own (Running() meanwhile; Cancel
  // stops the search). `pixelSize` is the screen's pixel in hundredths of a
  // millimetre, as for a single layout.
  ConvertLayoutsWindow(Dialogs& dialogs, const QStringList& paths, float pixelSize, QWidget* parent = nullptr);
  ~ConvertLayoutsWindow() override;

  bool Running() const { return runner_.joinable(); }
  bool CancelRequested() const { return cancelled_.load(); }

  // Called on the run's thread as soon as the report of layout `row` is
  // final, before the window hears of it: the place where a test can act at
  // an exact point of a run (Cancel() may be called from there).
  void SetFinishedHook(std::function<void(std::size_t row)> hook) { finishedHook_ = std::move(hook); }

  // How "Open folder" and "Open report" hand a folder or a file to the
  // desktop (QDesktopServices::openUrl unless set): false when it failed.
  void SetUrlOpener(std::function<bool(const QUrl&)> open) { openUrl_ = std::move(open); }

 public slots:
  // Asks for the destination folder; the outputs go below it.
  void ChooseDestination();
  // Converts the layouts of the list into the destination folder, asking
  // for the folder first when none is typed or chosen. The layouts that an
  // earlier run converted into the same folder keep their outcome: the run
  // converts the others.
  void Convert();
  // Stops the run: safe from any thread.
  void Cancel();
  void SaveReport();
  // The destination folder of the last run, or the report saved, opened by
  // the desktop's default program.
  void OpenDestination();
  void OpenReport();
  // Opens "What changed" of the layout in `row`, when it was converted.
  void ShowChanges(int row);

 signals:
  // The list of layouts is complete.
  void ListReady();
  // A run has ended and the window shows its outcome.
  void RunEnded();

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Esc: stops a run, else closes.
  void reject() override;

 private:
  class Observer;
  struct Finish {
    std::size_t index;
    std::shared_ptr<DocumentReport> report;
  };

  void CreateControls();
  void ListLayouts(const QStringList& paths);
  // On the window's thread: the layouts found, what each one is, and notes
  // on the search (a folder without layouts).
  void Listed(std::vector<GatheredLayout> layouts, std::vector<LayoutRow> rows, const std::vector<std::string>& notes);
  // On the window's thread: applies the reports that the run has made final
  // since the last call, as one change of the list. The run's reports come
  // in bursts; applying them on a timer's tick keeps the window's thread
  // free whatever their number. Applies `most` reports at most, the oldest.
  void ApplyFinished(std::size_t most);
  // Checks each layout that is ready, as a conversion would load it, on a
  // thread of its own; a run stops the check.
  void CheckLayouts();
  // On the window's thread: the rows the check found problems in.
  void ApplyChecks();
  // Sets what row `index` says before a run from what the listing, the check
  // and the planning into the destination found: "ready", "will fail" or
  // "will be skipped". False when its state and notes stay as they were.
  bool ShowPreview(std::size_t index);
  // Plans a run into the destination folder typed or chosen, beside the
  // window, and shows which layouts it would skip or refuse.
  void PlanDestination();
  // On the window's thread: the refusals of the plan `generation` into `folder`, one per row.
  void ApplyPlan(int generation, const std::filesystem::path& folder, std::vector<std::optional<Refusal>> refusals);
  // Stops the planning beside the window, and drops what it was going to tell.
  void StopPlanning();
  void Finished(std::size_t row, DocumentReport& report);
  void Ended(bool stopped);
  // The destination folder typed or chosen, made when missing: false, after
  // saying why, when it is refused or cannot be made. The folders made are
  // noted in `createdFolders`.
  bool TakeDestination(std::vector<std::filesystem::path>& createdFolders);
  // The rows that a run into `folder` converts: all but those converted
  // into that folder already.
  std::vector<std::size_t> RowsToConvert(const QString& folder) const;
  void UpdateCommands();
  // Cancels a run and waits for its thread.
  void StopAndWait();

  Dialogs& dialogs_;
  float pixelSize_;
  std::vector<GatheredLayout> layouts_;  // outputs relative to the destination
  QStringList sources_;   // the files and folders given
  QString destination_;  // of the last run
  std::vector<std::unique_ptr<ReviewedRun>> reviews_;  // per row, of a converted layout
  std::vector<std::optional<ReportRowHtml>> reportRows_;
  ReportCards reportCards_;  // the cards of the rows, drawn once for identical layouts
  std::vector<std::optional<LayoutResult>> results_;  // per row, its last run's outcome
  std::vector<std::size_t> runRows_;  // the row of each layout of the run
  QString reportPath_;       // where the report was saved last
  bool reportSaved_ = true;  // false from the end of a run until its report is saved
  bool closing_ = false;     // inside closeEvent: the dialog's reject() only hides the window
  std::function<bool(const QUrl&)> openUrl_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  std::string summary_;  // of the last run; empty before one ended
  std::size_t finished_ = 0;
  std::atomic<bool> cancelled_{false};
  std::function<void(std::size_t)> finishedHook_;
  std::unique_ptr<Observer> observer_;
  platform::WorkerThread runner_;
  std::mutex finishedLock_;
  std::vector<Finish> finishedQueue_;  // final reports the window has not applied yet
  struct Checked {
    std::size_t row;
    std::vector<std::string> notes;
  };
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
  QTimer* planTimer_ = nullptr;

  LayoutListModel* model_ = nullptr;
  LayoutFilterModel* filter_ = nullptr;  // what the view shows of the model
  QTimer* applyTimer_ = nullptr;
  QComboBox* Filter = nullptr;
  QTableView* Layouts = nullptr;
  QLineEdit* Destination = nullptr;
  QPushButton* DestinationButton = nullptr;
  QCheckBox* ReplaceExisting = nullptr;
  QProgressBar* Progress = nullptr;
  QLabel* Summary = nullptr;
  QPushButton* ConvertButton = nullptr;
  QPushButton* CancelButton = nullptr;
  QPushButton* SaveReportButton = nullptr;
  QPushButton* OpenFolderButton = nullptr;
  QPushButton* OpenReportButton = nullptr;
  QPushButton* CloseButton = nullptr;
};

}  // namespace qbd::ui
