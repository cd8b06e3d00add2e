/*
 * Builds a dialog that lists layouts, takes a destination folder and drives a
 * ConvertLayoutsSession that does the listing, planning and converting. CreateControls wires the
 * widgets; after that the session's signals (ListReady, RowsUpdated, RunEnded) bring results in,
 * and button slots send requests back. What the buttons offer is worked out afresh in
 * UpdateCommands from the session's state, the typed folder and reportSaved_, so code that changes
 * one of these has to call it afterwards. Rows pass through a filter model, and a view index must
 * be mapped to its source row before the session is asked about it. Closing goes through
 * closeEvent and reject together, joined by the closing_ flag.
 */
#include "ui/convert_layouts_window.hpp"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <span>

#include "batch/layout_file.hpp"
#include "batch/planning.hpp"
#include "ui/destination_folder.hpp"
#include "ui/layout_list_view.hpp"
#include "ui/path_text.hpp"

namespace qbd::ui {
namespace fs = std::filesystem;

namespace {

// Decodes the view as UTF-8 by its explicit length, so the text needs no terminating null.
QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

// Two files give true, one folder gives true; a single file and an empty list give false. The size
// is tested before first(), which must not be called on an empty list.
bool ForConvertLayouts(const QStringList& paths) {
  return paths.size() > 1 || (paths.size() == 1 && QFileInfo(paths.first()).isDir());
}

// The order of the body matters. The title is set before CreateControls, which reads it for the
// Close button's tooltip, and the controls exist before the session's signals are connected, since
// the handlers write to them. The session is a child of the window and is deleted with it.
ConvertLayoutsWindow::ConvertLayoutsWindow(Dialogs& dialogs, const QStringList& paths, float pixelSize,
                                           QWidget* parent)
    : QDialog(parent, Qt::Window), dialogs_(dialogs), session_(new ConvertLayoutsSession(paths, pixelSize, this)) {
  setObjectName(QStringLiteral("ConvertLayouts"));
  setWindowTitle(QString::fromLatin1(kConvertLayoutsTitle));
  CreateControls();
  Summary->setText(QStringLiteral("Looking for layouts\u2026"));
  connect(session_, &ConvertLayoutsSession::ListReady, this, &ConvertLayoutsWindow::Listed);
  connect(session_, &ConvertLayoutsSession::RowsUpdated, this, [this] {
    // The bar follows Done() only while the session is busy; an update that comes with nothing
    // running leaves its value alone and refreshes just the counts and the row actions.
    if (session_->Running()) Progress->setValue(static_cast<int>(session_->Done()));
    ShowPreviewCounts();
    UpdateRowActions();
  });
  connect(session_, &ConvertLayoutsSession::RunEnded, this, &ConvertLayoutsWindow::Ended);
  UpdateCommands();
}

// Waits here, while the members and the controls still exist. The session is a QObject child and
// would otherwise be deleted only in the base class destructor, after this class's own members are
// gone.
ConvertLayoutsWindow::~ConvertLayoutsWindow() { session_->StopAndWait(); }

// Creates the widgets, lays them out and connects them. The steps depend on each other: the model
// gets its icons and the filter its source before the view is made, and a label gets its buddy
// once the field exists.
void ConvertLayoutsWindow::CreateControls() {
  QStyle* style = this->style();
  session_->Model()->SetMarkIcons(style->standardIcon(QStyle::SP_MessageBoxCritical),
                                  style->standardIcon(QStyle::SP_MessageBoxWarning));
  filter_ = new LayoutFilterModel(this);
  filter_->setSourceModel(session_->Model());
  Layouts = MakeLayoutListView(filter_, this);
  // The clicked index belongs to the filter model. Its row is the position on screen, so it is
  // mapped to the source model, whose rows are the ones the session knows.
  connect(Layouts, &QTableView::clicked, this, [this](const QModelIndex& index) {
    if (index.column() == kChangesColumn) ShowChanges(filter_->mapToSource(index).row());
  });
  // Enter or a double click: "What changed…" of a converted layout, the
  // details of a failed one; the row's context menu offers both.
  connect(Layouts, &QTableView::activated, this, [this](const QModelIndex& index) {
    const int row = filter_->mapToSource(index).row();
    // An invalid index maps to row -1, which would become a huge number as size_t; the test for 0
    // keeps it from the session, and ShowDetails ignores a negative row itself.
    if (row >= 0 && session_->HasReview(static_cast<std::size_t>(row))) {
      ShowChanges(row);
    } else {
      ShowDetails(row);
    }
  });
  ChangesAction = new QAction(QStringLiteral("What changed\u2026"), Layouts);
  ChangesAction->setObjectName(QStringLiteral("ChangesAction"));
  DetailsAction = new QAction(QStringLiteral("Details\u2026"), Layouts);
  DetailsAction->setObjectName(QStringLiteral("DetailsAction"));
  DetailsAction->setToolTip(QStringLiteral("Why the layout failed, and what to do"));
  Layouts->addActions({ChangesAction, DetailsAction});
  // With this policy Qt builds the context menu from the actions added to the view, so enabling or
  // disabling an action in UpdateRowActions is enough to change the menu.
  Layouts->setContextMenuPolicy(Qt::ActionsContextMenu);
  connect(ChangesAction, &QAction::triggered, this, [this] { ShowChanges(CurrentRow()); });
  connect(DetailsAction, &QAction::triggered, this, [this] { ShowDetails(CurrentRow()); });
  // The selection model belongs to the model set on the view. Setting another model later would
  // replace it, and this connection would have to be made again.
  connect(Layouts->selectionModel(), &QItemSelectionModel::currentChanged, this, &ConvertLayoutsWindow::UpdateRowActions);
  connect(filter_, &QAbstractItemModel::layoutChanged, this, &ConvertLayoutsWindow::UpdateRowActions);

  auto* filterLabel = new QLabel(QStringLiteral("S&how:"), this);
  Filter = new QComboBox(this);
  Filter->setObjectName(QStringLiteral("Filter"));
  Filter->setAccessibleName(QStringLiteral("Show"));
  // The order of these entries is part of the code: the index of the chosen one is cast straight
  // to RowFilter below, so an entry added or moved here needs the same change in that enum.
  Filter->addItems({QStringLiteral("All layouts"), QStringLiteral("Problems"), QStringLiteral("Converted"),
                    QStringLiteral("Failed"), QStringLiteral("Interrupted")});
  Filter->setToolTip(QStringLiteral("Which layouts the list shows: all of them, those that need a look, the "
                                    "converted, the failed ones or those that Cancel left"));
  filterLabel->setBuddy(Filter);
  // Connected after the entries are added: adding the first one to an empty combo box already
  // changes the current index from -1 to 0, and that change is not passed to the filter.
  connect(Filter, &QComboBox::currentIndexChanged, this,
          [this](int index) { filter_->SetFilter(static_cast<RowFilter>(index)); });

  auto* destinationLabel = new QLabel(QStringLiteral("&Destination folder:"), this);
  Destination = new QLineEdit(this);
  Destination->setObjectName(QStringLiteral("Destination"));
  Destination->setAccessibleName(QStringLiteral("Destination folder"));
  Destination->setPlaceholderText(QStringLiteral("Choose the folder the 7.0 layouts go to"));
  Destination->setToolTip(QStringLiteral("The folder the 7.0 layouts go to; a folder that does not exist is "
                                         "created when the conversion starts"));
  destinationLabel->setBuddy(Destination);
  DestinationButton = new QPushButton(QStringLiteral("C&hoose\u2026"), this);
  DestinationButton->setObjectName(QStringLiteral("DestinationButton"));
  DestinationButton->setToolTip(QStringLiteral("Choose the destination folder; each layout keeps its name, and the "
                                               "layouts of a folder keep their place below it"));
  DestinationButton->setAccessibleName(QStringLiteral("Choose the destination folder"));

  // A folder that a run would refuse, said as soon as it is typed.
  DestinationProblem = new QLabel(this);
  DestinationProblem->setObjectName(QStringLiteral("DestinationProblem"));
  DestinationProblem->setTextFormat(Qt::PlainText);
  DestinationProblem->setWordWrap(true);
  DestinationProblem->setStyleSheet(QStringLiteral("color: #8A1414"));
  DestinationProblem->hide();

  // Off by default: a layout already in the destination is skipped and kept,
  // as the command line does without --force.
  ReplaceExisting = new QCheckBox(QStringLiteral("&Replace existing files"), this);
  ReplaceExisting->setObjectName(QStringLiteral("ReplaceExisting"));
  ReplaceExisting->setToolTip(QStringLiteral("Replace the 7.0 layouts that the destination folder holds already; "
                                             "without it they are skipped and kept as they are"));

  Progress = new QProgressBar(this);
  Progress->setObjectName(QStringLiteral("Progress"));
  Progress->setAccessibleName(QStringLiteral("Conversion progress"));
  Progress->setFormat(QStringLiteral("%v of %m"));
  // Not 0 to 0, which Qt shows as a busy indicator. The real range is set when the list is
  // complete and again when a run starts.
  Progress->setRange(0, 1);
  Progress->setValue(0);

  Summary = new QLabel(this);
  Summary->setObjectName(QStringLiteral("Summary"));
  Summary->setAccessibleName(QStringLiteral("Summary"));
  Summary->setTextFormat(Qt::PlainText);
  Summary->setWordWrap(true);
  // Before a run: what it will do, counted.
  Counts = new QLabel(this);
  Counts->setObjectName(QStringLiteral("Counts"));
  Counts->setAccessibleName(QStringLiteral("What the conversion will do"));
  Counts->setTextFormat(Qt::PlainText);
  Counts->hide();

  const auto button = [this](const char* name, const QString& caption, const QString& tip) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(tip);
    // Push buttons in a dialog are auto-default, and one with the focus would become the default
    // button. Turned off here, these leave that role to Convert.
    b->setAutoDefault(false);
    return b;
  };
  ConvertButton = button("ConvertButton", QStringLiteral("Con&vert"),
                         QStringLiteral("Convert every layout of the list into the destination folder"));
  ConvertButton->setDefault(true);
  CancelButton = button("CancelButton", QStringLiteral("Cancel"),
                        QStringLiteral("Stop after the layout at hand; the rest are not converted"));
  SaveReportButton = button("SaveReportButton", QStringLiteral("&Save report\u2026"),
                            QStringLiteral("Save the migration report of the run as an HTML page"));
  OpenFolderButton = button("OpenFolderButton", QStringLiteral("Open des&tination folder"),
                            QStringLiteral("Open the folder the 7.0 layouts went to in the file manager"));
  OpenFolderButton->setAccessibleName(QStringLiteral("Open destination folder"));
  OpenReportButton = button("OpenReportButton", QStringLiteral("Open re&port"),
                            QStringLiteral("Open the saved migration report in the web browser"));
  CloseButton = button("CloseButton", QStringLiteral("&Close"), QStringLiteral("Close \"%1\"").arg(windowTitle()));

  auto* destinationRow = new QHBoxLayout;
  destinationRow->addWidget(destinationLabel);
  destinationRow->addWidget(Destination, 1);
  destinationRow->addWidget(DestinationButton);
  destinationRow->addWidget(ReplaceExisting);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ConvertButton);
  buttons->addWidget(CancelButton);
  buttons->addWidget(SaveReportButton);
  buttons->addWidget(OpenFolderButton);
  buttons->addWidget(OpenReportButton);
  buttons->addStretch(1);
  buttons->addWidget(CloseButton);
  auto* filterRow = new QHBoxLayout;
  filterRow->addWidget(filterLabel);
  filterRow->addWidget(Filter);
  filterRow->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filterRow);
  layout->addWidget(Layouts, 1);
  layout->addLayout(destinationRow);
  layout->addWidget(DestinationProblem);
  layout->addWidget(Counts);
  layout->addWidget(Progress);
  layout->addWidget(Summary);
  layout->addLayout(buttons);
  resize(1040, 520);

  connect(DestinationButton, &QPushButton::clicked, this, &ConvertLayoutsWindow::ChooseDestination);
  connect(ConvertButton, &QPushButton::clicked, this, &ConvertLayoutsWindow::Convert);
  connect(CancelButton, &QPushButton::clicked, this, &ConvertLayoutsWindow::Cancel);
  connect(SaveReportButton, &QPushButton::clicked, this, &ConvertLayoutsWindow::SaveReport);
  connect(OpenFolderButton, &QPushButton::clicked, this, &ConvertLayoutsWindow::OpenDestination);
  connect(OpenReportButton, &QPushButton::clicked, this, &ConvertLayoutsWindow::OpenReport);
  // Runs at each change of the text, unlike the planning below, so the refusal and the state of
  // Convert are never behind what is typed.
  connect(Destination, &QLineEdit::textChanged, this, &ConvertLayoutsWindow::UpdateCommands);
  // What a run into the folder typed or chosen would skip or refuse, told
  // once the typing pauses.
  planTimer_ = new QTimer(this);
  planTimer_->setSingleShot(true);
  planTimer_->setInterval(250);
  connect(planTimer_, &QTimer::timeout, this, &ConvertLayoutsWindow::PlanDestination);
  // Starting a running timer restarts it, so a burst of typing plans once: changes at 0, 100 and
  // 200 ms lead to one plan at about 450 ms. qOverload picks the start() without arguments, which
  // keeps the interval set above.
  connect(Destination, &QLineEdit::textChanged, planTimer_, qOverload<>(&QTimer::start));
  connect(ReplaceExisting, &QCheckBox::toggled, planTimer_, qOverload<>(&QTimer::start));
  // close() rather than accept() or hide(), so that the button passes through closeEvent and its
  // questions.
  connect(CloseButton, &QPushButton::clicked, this, &ConvertLayoutsWindow::close);
}

// Fills in what depends on the finished list. ListReady goes out last, when the controls already
// show the result.
void ConvertLayoutsWindow::Listed() {
  const std::size_t layouts = session_->LayoutCount();
  // A folder typed while the search was still going on is kept; only an empty field gets the
  // proposal.
  if (Destination->text().isEmpty()) {
    Destination->setText(QDir::toNativeSeparators(ProposedDestinationFolder(session_->Sources())));
  }
  // At least 1, for the range 0 to 0 would turn the bar into a busy indicator.
  Progress->setRange(0, std::max<int>(1, static_cast<int>(layouts)));
  // Nothing to convert: the notes say why (a folder that holds no layouts),
  // and no bar counts nothing.
  Progress->setVisible(layouts > 0);
  QStringList summary;
  if (layouts > 0) summary << (layouts == 1 ? QStringLiteral("1 layout") : QStringLiteral("%1 layouts").arg(layouts));
  // Notes may hold bytes that are not valid UTF-8. They are escaped before ToQString decodes them,
  // as decoding alone would lose what they were.
  for (const auto& note : session_->ListNotes()) summary << ToQString(EscapeInvalidUtf8(note));
  if (summary.isEmpty()) summary << QStringLiteral("No layouts");
  Summary->setText(summary.join(QLatin1Char('\n')));
  ShowPreviewCounts();
  UpdateCommands();
  // Needed even when the text did not change above: a folder typed during the search may have been
  // planned against a list that was not complete yet.
  planTimer_->start();
  emit ListReady();
}

// Changes the field only when a folder is chosen and not refused; after a dismissed dialog or a
// refusal the old text stays. It returns nothing, so a caller such as TakeDestination reads the
// field again to learn the outcome.
void ConvertLayoutsWindow::ChooseDestination() {
  if (Running()) return;
  // The dialog opens at the folder typed or proposed, or at the nearest
  // folder above it that exists.
  QString proposed = DestinationFolderFor(Destination->text(), session_->Sources());
  if (proposed.isEmpty()) proposed = ProposedDestinationFolder(session_->Sources());
  const QString folder = dialogs_.AskFolder(this, proposed);
  if (folder.isEmpty()) return;
  const QString chosen = QFileInfo(folder).absoluteFilePath();
  const QString refusal = DestinationRefusal(chosen, session_->Sources());
  if (!refusal.isEmpty()) {
    dialogs_.ShowMessageBox(this, refusal, MessageIcon::kCritical);
    return;
  }
  Destination->setText(QDir::toNativeSeparators(chosen));
  // Setting the same text again emits no textChanged, so the commands are brought up to date
  // explicitly.
  UpdateCommands();
}

// Works out the folder twice, before and after a possible ChooseDestination. If it is still empty
// then, the user chose none, and false is returned without a further message. `chosen` is written
// only on success, once the folder has been made.
bool ConvertLayoutsWindow::TakeDestination(QString& chosen, std::vector<fs::path>& createdFolders) {
  if (DestinationFolderFor(Destination->text(), session_->Sources()).isEmpty()) ChooseDestination();
  const QString folder = DestinationFolderFor(Destination->text(), session_->Sources());
  if (folder.isEmpty()) return false;
  const QString refusal = DestinationRefusal(folder, session_->Sources());
  if (!refusal.isEmpty()) {
    dialogs_.ShowMessageBox(this, refusal, MessageIcon::kCritical);
    return false;
  }
  std::error_code error;
  CreateFolders(PathFromQString(folder), createdFolders, error);
  if (error) {
    dialogs_.ShowMessageBox(this,
                            QStringLiteral("Cannot create the destination folder %1: %2")
                                .arg(QDir::toNativeSeparators(folder), QString::fromStdString(error.message())),
                            MessageIcon::kCritical);
    return false;
  }
  chosen = folder;
  // Writes the resolved folder back, so the field shows where the outputs really go and not just
  // what was typed.
  Destination->setText(QDir::toNativeSeparators(folder));
  return true;
}

// Takes the folder first and starts the session second; the window's own state changes only after
// Start has agreed. When Start returns false, the folders made for this run are removed again
// here, since no run will do it.
void ConvertLayoutsWindow::Convert() {
  if (Running() || session_->LayoutCount() == 0) return;
  // Made now, so that a folder that cannot be made is said once, not by
  // every layout; the run removes it again when nothing went into it.
  QString folder;
  std::vector<fs::path> createdFolders;
  if (!TakeDestination(folder, createdFolders)) return;
  if (!session_->Start(folder, ReplaceExisting->isChecked(), createdFolders)) {
    RemoveEmptyFolders(createdFolders);
    UpdateCommands();
    return;
  }
  // Cleared at the start of the run, so the report of an earlier run can no longer be opened as if
  // it were this one's, and closing afterwards asks about the new one. reportPath_ may still hold
  // the old path, which is why both are tested together.
  reportSaved_ = false;
  Counts->hide();
  Progress->show();
  Summary->setText(QStringLiteral("Converting\u2026"));
  // The size of this run, not the length of the list: layouts already converted into the same
  // folder are left out, so the run can be shorter.
  Progress->setRange(0, static_cast<int>(session_->RunSize()));
  Progress->setValue(0);
  UpdateCommands();
  // After UpdateCommands, which enables the button: Qt gives no focus to a disabled widget.
  CancelButton->setFocus();
}

// Passes the session an empty folder when there is none or it is refused, and shows no message,
// because it runs from the timer while the user may still be typing.
void ConvertLayoutsWindow::PlanDestination() {
  const QString folder = DestinationFolderFor(Destination->text(), session_->Sources());
  // A folder that a run refuses plans nothing: Convert says why.
  const bool refused = folder.isEmpty() || !DestinationRefusal(folder, session_->Sources()).isEmpty();
  session_->Plan(refused ? QString() : folder, ReplaceExisting->isChecked());
}

// Touches no widget, and must stay so: it may be called from the run's own thread through the
// finished hook.
void ConvertLayoutsWindow::Cancel() { session_->Cancel(); }

// The message box comes last, so that the controls show the outcome and RunEnded has gone out
// before the user has to answer it.
void ConvertLayoutsWindow::Ended(const QString& failure) {
  Progress->setValue(static_cast<int>(session_->Done()));
  Summary->setText(ToQString(session_->Summary()));
  UpdateCommands();
  UpdateRowActions();
  emit RunEnded();
  if (!failure.isEmpty()) {
    dialogs_.ShowMessageBox(this, QStringLiteral("The conversion stopped: %1").arg(failure), MessageIcon::kCritical);
  }
}

void ConvertLayoutsWindow::ShowChanges(int row) {
  if (row < 0) return;
  // The session gives no review for a row that has none, and then nothing opens.
  if (const auto review = session_->Review(static_cast<std::size_t>(row))) dialogs_.ShowChanges(this, *review);
}

void ConvertLayoutsWindow::ShowDetails(int row) {
  if (row < 0) return;
  const QString details = session_->Details(static_cast<std::size_t>(row));
  if (!details.isEmpty()) dialogs_.ShowMessageBox(this, details, MessageIcon::kNone);
}

// Returns a row of the source model, not of the view. With the list filtered, the first row on
// screen may be row 7 of the session.
int ConvertLayoutsWindow::CurrentRow() const {
  const QModelIndex current = Layouts->currentIndex();
  return current.isValid() ? filter_->mapToSource(current).row() : -1;
}

void ConvertLayoutsWindow::UpdateRowActions() {
  const int row = CurrentRow();
  const bool any = row >= 0 && !Running();
  // `any` is tested first in both lines, so the -1 for no current row is never cast and passed to
  // the session.
  ChangesAction->setEnabled(any && session_->HasReview(static_cast<std::size_t>(row)));
  DetailsAction->setEnabled(any && !session_->Details(static_cast<std::size_t>(row)).isEmpty());
}

void ConvertLayoutsWindow::ShowPreviewCounts() {
  // Once a run has started, its outcomes and its counts say more.
  const bool before = !Running() && session_->RunSize() == 0 && session_->LayoutCount() > 0;
  Counts->setVisible(before);
  if (before) Counts->setText(ToQString(session_->Preview().Text()));
}

// An empty summary means that no run has ended, so there is nothing to report. The page is
// proposed in the folder of the last run, or in the home folder when there is none.
void ConvertLayoutsWindow::SaveReport() {
  if (Running() || session_->Summary().empty()) return;
  const QString folder = session_->Destination().isEmpty() ? QDir::homePath() : session_->Destination();
  const QString path = dialogs_.AskReportPath(this, QDir(folder).filePath(QStringLiteral("migration-report.html")));
  if (path.isEmpty()) return;
  // Kept in a named variable, as the span below only points into its bytes.
  const std::string html = session_->ReportHtmlPage();
  try {
    WriteFileReplacing(PathFromQString(path), std::span(reinterpret_cast<const std::uint8_t*>(html.data()), html.size()));
  } catch (const std::exception& error) {
    dialogs_.ShowMessageBox(this, QStringLiteral("Cannot save the report: %1").arg(ToQString(error.what())),
                            MessageIcon::kCritical);
    // Leaves before reportSaved_ is set: after a failed write the report still counts as unsaved,
    // and closing the window asks about it.
    return;
  }
  // Made absolute now, so that opening it later does not depend on the current directory.
  reportPath_ = QFileInfo(path).absoluteFilePath();
  reportSaved_ = true;
  UpdateCommands();
}

void ConvertLayoutsWindow::OpenDestination() {
  // The folder of the last run as the session keeps it, not the text of the field, which may have
  // been edited since.
  const QString& destination = session_->Destination();
  if (Running() || destination.isEmpty()) return;
  if (!openUrl_(QUrl::fromLocalFile(destination))) {
    dialogs_.ShowMessageBox(this, QStringLiteral("Cannot open the folder %1").arg(QDir::toNativeSeparators(destination)),
                            MessageIcon::kCritical);
  }
}

void ConvertLayoutsWindow::OpenReport() {
  if (!reportSaved_ || reportPath_.isEmpty()) return;
  if (openUrl_(QUrl::fromLocalFile(reportPath_))) return;
  // The report is saved all the same: where it is lets the user open it
  // another way.
  const QFileInfo report(reportPath_);
  dialogs_.ShowMessageBox(this,
                          QStringLiteral("The report %1 could not be opened: no web browser could be started. It is "
                                         "saved in the folder %2.")
                              .arg(report.fileName(), QDir::toNativeSeparators(report.absolutePath())),
                          MessageIcon::kCritical);
}

// The one place that decides which controls are enabled. It reads state and keeps none of its own,
// so calling it once too often does no harm, while a missing call leaves a button stale.
void ConvertLayoutsWindow::UpdateCommands() {
  const bool running = Running();
  const bool ended = !session_->Summary().empty();
  const QString typed = DestinationFolderFor(Destination->text(), session_->Sources());
  // The same rule as at Convert, told as soon as the folder is typed.
  const QString refusal = typed.isEmpty() ? QString() : DestinationRefusal(typed, session_->Sources());
  DestinationProblem->setText(refusal);
  DestinationProblem->setVisible(!refusal.isEmpty());
  // With no folder typed, Convert stays enabled, because it then asks for one. With a folder
  // typed, it needs at least one layout left to convert there: once they have all been converted
  // into that folder it is disabled, and typing another folder can enable it again.
  ConvertButton->setEnabled(!running && session_->LayoutCount() > 0 && refusal.isEmpty() &&
                            (typed.isEmpty() || !session_->RowsToConvert(typed).empty()));
  CancelButton->setEnabled(running);
  DestinationButton->setEnabled(!running);
  // Read-only rather than disabled, so the path can still be selected and copied during a run.
  Destination->setReadOnly(running);
  ReplaceExisting->setEnabled(!running);
  SaveReportButton->setEnabled(!running && ended);
  // Looks at the disk as well, since a run into which nothing went removes the folder it made.
  OpenFolderButton->setEnabled(!running && ended && QFileInfo(session_->Destination()).isDir());
  OpenReportButton->setEnabled(!running && reportSaved_ && !reportPath_.isEmpty());
  if (!running && CancelButton->hasFocus()) ConvertButton->setFocus();
}

void ConvertLayoutsWindow::keyPressEvent(QKeyEvent* event) {
  // Enter on a row has opened it (the list's activated): it is not also the
  // default button's Convert, which the list leaves the key to.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // With no current row, Enter has opened nothing and goes on to the dialog.
  if (enter && focusWidget() == Layouts && Layouts->currentIndex().isValid()) {
    event->accept();
    return;
  }
  // QDialog turns Esc into reject() and Enter into a click on the default button.
  QDialog::keyPressEvent(event);
}

// Called from two sides: by Esc, and by QDialog::closeEvent while the window closes. Esc with
// nothing running goes reject(), close(), closeEvent(), then reject() again with closing_ set, and
// only that second call hides the window.
void ConvertLayoutsWindow::reject() {
  // Esc during a run stops it, as Cancel does; the window stays.
  if (Running()) {
    Cancel();
    return;
  }
  // Otherwise Esc closes the window as its close box does, with the same
  // question; the dialog's own closing comes back here.
  if (closing_) {
    QDialog::reject();
  } else {
    close();
  }
}

// Tells four cases apart: a run in progress, the search for layouts (running, but RunSize() is 0),
// an ended run whose report is unsaved, and nothing pending. A refused question ignores the event,
// and the window stays open with its state untouched.
void ConvertLayoutsWindow::closeEvent(QCloseEvent* event) {
  if (Running() && session_->RunSize() > 0) {
    // Closing during a run asks first; agreed, it cancels the run and waits
    // for the layout at hand, which is finished or discarded whole.
    if (!dialogs_.AskYesNo(this, QStringLiteral("The conversion is still running. Stop it and close \"%1\"? The "
                                                "layouts not converted yet are left as they are.")
                                     .arg(windowTitle()))) {
      event->ignore();
      return;
    }
    // The work has to be over before QDialog::closeEvent is reached: reject() tests Running()
    // ahead of closing_ and would otherwise cancel instead of hiding the window.
    session_->StopAndWait();
  } else if (Running()) {
    session_->StopAndWait();  // still looking for layouts
  } else if (!session_->Summary().empty() && !reportSaved_ &&
             !dialogs_.AskYesNo(this, QStringLiteral("The report of this conversion is not saved. Close \"%1\" "
                                                     "without saving it?")
                                          .arg(windowTitle()))) {
    event->ignore();
    return;
  }
  // Set only around the base call, so that a later Esc, should the window be shown again, starts
  // with the questions once more.
  closing_ = true;
  QDialog::closeEvent(event);
  closing_ = false;
}

}  // namespace qbd::ui
