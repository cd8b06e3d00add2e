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
// rest; closing the window during a run asks, then cancels it and waits
// for it.
//
// The work itself (the listing, the check, the planning and the run, and
// what each row says) is a ConvertLayoutsSession; the window holds the
// controls, the dialogs and what the buttons offer.

#include <QDesktopServices>
#include <QDialog>
#include <QUrl>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

#include "ui/convert_layouts_session.hpp"
#include "ui/dialogs.hpp"
#include "ui/layout_list_model.hpp"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;

namespace qbd::ui {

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

  bool Running() const { return session_->Running(); }
  bool CancelRequested() const { return session_->CancelRequested(); }
  ConvertLayoutsSession& Session() const { return *session_; }

  // Called on the run's thread as soon as the report of layout `row` is
  // final, before the window hears of it: the place where a test can act at
  // an exact point of a run (Cancel() may be called from there).
  void SetFinishedHook(std::function<void(std::size_t row)> hook) { session_->SetFinishedHook(std::move(hook)); }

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
  // Says why the layout in `row` failed and what to do, when it failed.
  void ShowDetails(int row);

 signals:
  // The list of layouts is complete.
  void ListReady();
  // A run has ended and the window shows its outcome.
  void RunEnded();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Esc: stops a run, else closes.
  void reject() override;

 private:
  void CreateControls();
  // The list is complete: the destination proposed, the counts.
  void Listed();
  // Plans a run into the destination folder typed or chosen, and shows
  // which layouts it would skip or refuse.
  void PlanDestination();
  // The run has ended: its counts, and the reason when it stopped on an error.
  void Ended(const QString& failure);
  // The destination folder typed or chosen, made when missing: false, after
  // saying why, when it is refused or cannot be made. The folders made are
  // noted in `createdFolders`.
  bool TakeDestination(QString& folder, std::vector<std::filesystem::path>& createdFolders);
  void UpdateCommands();
  // The row of the list's current index, or -1.
  int CurrentRow() const;
  // What the row's context menu offers, for the current row.
  void UpdateRowActions();
  // Before a run: what it will do, counted, as the rows say it.
  void ShowPreviewCounts();

  Dialogs& dialogs_;
  ConvertLayoutsSession* session_ = nullptr;
  QString reportPath_;       // where the report was saved last
  bool reportSaved_ = true;  // false from the end of a run until its report is saved
  bool closing_ = false;     // inside closeEvent: the dialog's reject() only hides the window
  std::function<bool(const QUrl&)> openUrl_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  QTimer* planTimer_ = nullptr;

  LayoutFilterModel* filter_ = nullptr;  // what the view shows of the model
  QComboBox* Filter = nullptr;
  QTableView* Layouts = nullptr;
  QLineEdit* Destination = nullptr;
  QPushButton* DestinationButton = nullptr;
  QCheckBox* ReplaceExisting = nullptr;
  QProgressBar* Progress = nullptr;
  QLabel* Summary = nullptr;
  QLabel* Counts = nullptr;
  QLabel* DestinationProblem = nullptr;
  QAction* ChangesAction = nullptr;
  QAction* DetailsAction = nullptr;
  QPushButton* ConvertButton = nullptr;
  QPushButton* CancelButton = nullptr;
  QPushButton* SaveReportButton = nullptr;
  QPushButton* OpenFolderButton = nullptr;
  QPushButton* OpenReportButton = nullptr;
  QPushButton* CloseButton = nullptr;
};

}  // namespace qbd::ui
