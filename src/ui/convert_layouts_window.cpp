#include "ui/convert_layouts_window.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <exception>
#include <filesystem>
#include <span>

#include "batch/layout_check.hpp"
#include "batch/layout_file.hpp"
#include "conversion/identify.hpp"
#include "formats/record_file.hpp"
#include "imaging/qt_picture_list.hpp"
#include "ui/changes_dialog.hpp"
#include "ui/destination_folder.hpp"
#include "ui/destination_preview.hpp"
#include "ui/path_text.hpp"

namespace qbd::ui {
namespace fs = std::filesystem;

namespace {

QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// What the window tells of an output that exists already, in the list and
// when the run skips it.
constexpr const char* kReplaceAdvice = "tick \"Replace existing files\" to replace it";

// What a row says of its layout before a run: whether the batch will take it.
LayoutRow PreviewOf(const GatheredLayout& layout) {
  LayoutRow row;
  row.source = layout.source;
  row.output = layout.output;
  if (!layout.refusal.empty()) {
    row.state = "cannot convert";
    row.notes = {layout.refusal};
    row.mark = layout.refusalIsFailure ? RowMark::kFailed : RowMark::kProblem;
    return row;
  }
  const FileVersion version = IdentifyFile(layout.source);
  if (!version.Identified()) {
    row.version = "not identified";
    row.state = "not a layout";
    row.notes = {version.error};
    row.mark = RowMark::kProblem;
    return row;
  }
  row.version = VersionEntry(version.code);
  // A 7.0 document goes into the destination as it is, once it passes the container check.
  row.state = version.code == kVersion70 ? "will be copied" : "ready";
  return row;
}

// Loads Qt's image-format plugins on the window's thread, the main thread,
// before a thread that decodes pictures starts: a plugin loaded first on a
// worker would belong to a thread that ends. Loaded once; later calls cost
// nothing.
void LoadImagePlugins() { QImageReader::supportedImageFormats(); }

// `note` without the "PATH: " that the core puts before what it says of a file.
std::string WithoutSource(const std::string& note, const std::string& source) {
  const std::string prefix = source + ": ";
  return note.starts_with(prefix) ? note.substr(prefix.size()) : note;
}

// What a row says of the planning rule that refuses its layout before the
// run, without the path that the row names already.
std::string PlanNote(const Refusal& refusal, const GatheredLayout& layout, const fs::path& folder) {
  if (refusal.rule == PlanRule::kOutputExists) return std::string("exists in the destination; ") + kReplaceAdvice;
  std::string note = WithoutSource(refusal.error, layout.source);
  return WithoutSource(note, Utf8FromPath(folder / PathFromUtf8(layout.output)));
}

// After a failure on a picture: what else the layout's check found.
std::string MoreProblemsNote(int more) {
  if (more == 0) return "the layout has no other problem";
  if (more == 1) return "the layout has 1 more problem";
  return "the layout has " + std::to_string(more) + " more problems";
}

// How a run's outcome marks its row: a 7.0 document copied is as good as one
// converted, one skipped is as it should be; any other layout not converted
// needs a look.
RowMark MarkOf(const DocumentReport& report) {
  switch (report.result) {
    case LayoutResult::kConverted: return RowMark::kConverted;
    case LayoutResult::kFailed: return RowMark::kFailed;
    case LayoutResult::kSkipped: return report.version == kVersion70 ? RowMark::kNone : RowMark::kProblem;
    case LayoutResult::kInterrupted: return RowMark::kProblem;
    case LayoutResult::kCopied: return RowMark::kConverted;
  }
  return RowMark::kNone;
}

// The "What changed…" column: a button drawn in the cell of each converted
// layout (a widget per row would cost what the rows cost). A click on it, or
// Enter or a double click on the row, opens the dialog.
class ChangesButtonDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty()) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    QStyleOptionButton button;
    button.rect = option.rect.adjusted(2, 1, -2, -1);
    button.text = text;
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    if (option.state & QStyle::State_MouseOver) button.state |= QStyle::State_MouseOver;
    button.palette = option.palette;
    button.fontMetrics = option.fontMetrics;
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
  }
};

// What the conversions of the window do beyond converting: the change report
// and the layouts before and after for "What changed…", and the rows of the
// HTML report for "Save report…".
constexpr RunChecks kChecks{false, true, true, true};

}  // namespace

bool ForConvertLayouts(const QStringList& paths) {
  return paths.size() > 1 || (paths.size() == 1 && QFileInfo(paths.first()).isDir());
}

// Hears the batch on the run's thread, and hands each report to the window's
// thread.
class ConvertLayoutsWindow::Observer final : public BatchObserver {
 public:
  explicit Observer(ConvertLayoutsWindow& window) : window_(window) {}

  void Finished(std::size_t index, DocumentReport& report) override {
    if (window_.finishedHook_) window_.finishedHook_(index);
    auto shared = std::make_shared<DocumentReport>(std::move(report));
    const std::lock_guard lock(window_.finishedLock_);
    window_.finishedQueue_.push_back({index, std::move(shared)});
  }

 private:
  ConvertLayoutsWindow& window_;
};

ConvertLayoutsWindow::ConvertLayoutsWindow(Dialogs& dialogs, const QStringList& paths, float pixelSize,
                                           QWidget* parent)
    : QDialog(parent, Qt::Window),
      dialogs_(dialogs),
      pixelSize_(pixelSize),
      sources_(paths),
      observer_(std::make_unique<Observer>(*this)) {
  setObjectName(QStringLiteral("ConvertLayouts"));
  setWindowTitle(QString::fromLatin1(kConvertLayoutsTitle));
  CreateControls();
  ListLayouts(paths);
  UpdateCommands();
}

ConvertLayoutsWindow::~ConvertLayoutsWindow() { StopAndWait(); }

void ConvertLayoutsWindow::CreateControls() {
  model_ = new LayoutListModel(this);
  filter_ = new LayoutFilterModel(this);
  filter_->setSourceModel(model_);
  Layouts = new QTableView(this);
  Layouts->setObjectName(QStringLiteral("Layouts"));
  Layouts->setAccessibleName(QStringLiteral("Layouts"));
  Layouts->setModel(filter_);
  // Sorted by any column: a click on its header; by name at first, in the
  // natural order the layouts were found in.
  Layouts->setSortingEnabled(true);
  Layouts->sortByColumn(kLayoutColumn, Qt::AscendingOrder);
  Layouts->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Layouts->setSelectionBehavior(QAbstractItemView::SelectRows);
  Layouts->setSelectionMode(QAbstractItemView::SingleSelection);
  Layouts->setItemDelegateForColumn(kChangesColumn, new ChangesButtonDelegate(Layouts));
  Layouts->setMouseTracking(true);  // the button under the pointer is drawn as such
  // Every row one line high, the height of a button: nothing measures the
  // rows, whatever their number. A note longer than its cell is elided; its
  // tooltip has it whole.
  const QSize buttonSize = QPushButton(QStringLiteral("What changed\u2026")).sizeHint();
  Layouts->setWordWrap(false);
  Layouts->setTextElideMode(Qt::ElideRight);
  Layouts->verticalHeader()->hide();
  Layouts->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  Layouts->verticalHeader()->setDefaultSectionSize(std::max(buttonSize.height(), fontMetrics().height() + 8));
  // Columns as wide as their usual texts, set once; the user may widen them.
  QHeaderView* header = Layouts->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setSectionResizeMode(kNotesColumn, QHeaderView::Stretch);
  header->setSectionResizeMode(kChangesColumn, QHeaderView::Fixed);
  const auto width = [this](const char* text) { return fontMetrics().horizontalAdvance(QString::fromUtf8(text)) + 24; };
  Layouts->setColumnWidth(kLayoutColumn, width("Site Nord/Mitglied Müller 2019-07.qbd"));
  Layouts->setColumnWidth(kVersionColumn, width("Quorbi Plus 2002"));
  Layouts->setColumnWidth(kStateColumn, width("not converted (interrupted)") + 16);
  Layouts->setColumnWidth(kChangesColumn, buttonSize.width() + 8);
  connect(Layouts, &QTableView::clicked, this, [this](const QModelIndex& index) {
    if (index.column() == kChangesColumn) ShowChanges(filter_->mapToSource(index).row());
  });
  connect(Layouts, &QTableView::activated, this,
          [this](const QModelIndex& index) { ShowChanges(filter_->mapToSource(index).row()); });

  auto* filterLabel = new QLabel(QStringLiteral("S&how:"), this);
  Filter = new QComboBox(this);
  Filter->setObjectName(QStringLiteral("Filter"));
  Filter->setAccessibleName(QStringLiteral("Show"));
  Filter->addItems({QStringLiteral("All layouts"), QStringLiteral("Problems"), QStringLiteral("Converted"),
                    QStringLiteral("Failed")});
  Filter->setToolTip(QStringLiteral("Which layouts the list shows: all of them, those that need a look, the "
                                    "converted or the failed ones"));
  filterLabel->setBuddy(Filter);
  connect(Filter, &QComboBox::currentIndexChanged, this,
          [this](int index) { filter_->SetFilter(static_cast<RowFilter>(index)); });
  applyTimer_ = new QTimer(this);
  applyTimer_->setInterval(50);
  // At most a few hundred reports a tick: a window kept from its thread for
  // a while (a busy machine) catches up over a few ticks, never in one long one.
  connect(applyTimer_, &QTimer::timeout, this, [this] {
    ApplyChecks();
    ApplyFinished(256);
  });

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
  Progress->setRange(0, 1);
  Progress->setValue(0);

  Summary = new QLabel(this);
  Summary->setObjectName(QStringLiteral("Summary"));
  Summary->setAccessibleName(QStringLiteral("Summary"));
  Summary->setTextFormat(Qt::PlainText);
  Summary->setWordWrap(true);

  const auto button = [this](const char* name, const QString& caption, const QString& tip) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(tip);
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
  OpenFolderButton = button("OpenFolderButton", QStringLiteral("Open &folder"),
                            QStringLiteral("Open the destination folder in the file manager"));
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
  layout->addWidget(Progress);
  layout->addWidget(Summary);
  layout->addLayout(buttons);
  resize(900, 480);

  connect(DestinationButton, &QPushButton::clicked, this, &ConvertLayoutsWindow::ChooseDestination);
  connect(ConvertButton, &QPushButton::clicked, this, &ConvertLayoutsWindow::Convert);
  connect(CancelButton, &QPushButton::clicked, this, &ConvertLayoutsWindow::Cancel);
  connect(SaveReportButton, &QPushButton::clicked, this, &ConvertLayoutsWindow::SaveReport);
  connect(OpenFolderButton, &QPushButton::clicked, this, &ConvertLayoutsWindow::OpenDestination);
  connect(OpenReportButton, &QPushButton::clicked, this, &ConvertLayoutsWindow::OpenReport);
  connect(Destination, &QLineEdit::textChanged, this, &ConvertLayoutsWindow::UpdateCommands);
  // What a run into the folder typed or chosen would skip or refuse, told
  // once the typing pauses.
  planTimer_ = new QTimer(this);
  planTimer_->setSingleShot(true);
  planTimer_->setInterval(250);
  connect(planTimer_, &QTimer::timeout, this, &ConvertLayoutsWindow::PlanDestination);
  connect(Destination, &QLineEdit::textChanged, planTimer_, qOverload<>(&QTimer::start));
  connect(ReplaceExisting, &QCheckBox::toggled, planTimer_, qOverload<>(&QTimer::start));
  connect(CloseButton, &QPushButton::clicked, this, &ConvertLayoutsWindow::close);
}

void ConvertLayoutsWindow::ListLayouts(const QStringList& paths) {
  std::vector<std::string> sources;
  // As the core's messages name them, which the rows' notes leave out.
  for (const QString& path : paths) sources.push_back(ShownPath(path.toStdString()));
  Summary->setText(QStringLiteral("Looking for layouts\u2026"));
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
        rows.push_back(PreviewOf(layout));
      }
    } catch (const std::exception& error) {
      notes.emplace_back("stopped looking for layouts: " + DescribeException(error));
    }
    layouts.resize(rows.size());
    if (stop()) notes.emplace_back("stopped looking for layouts");
    QMetaObject::invokeMethod(
        this,
        [this, layouts = std::move(layouts), rows = std::move(rows), notes = std::move(notes)]() mutable {
          Listed(std::move(layouts), std::move(rows), notes);
        },
        Qt::QueuedConnection);
  });
}

void ConvertLayoutsWindow::Listed(std::vector<GatheredLayout> layouts, std::vector<LayoutRow> rows,
                                  const std::vector<std::string>& notes) {
  if (runner_.joinable()) runner_.join();
  layouts_ = std::move(layouts);
  convertible_.assign(rows.size(), false);
  for (std::size_t row = 0; row < rows.size(); ++row) convertible_[row] = rows[row].state == "ready";
  pictureNotes_.assign(rows.size(), {});
  planned_.assign(rows.size(), std::nullopt);
  model_->SetRows(std::move(rows));
  if (Destination->text().isEmpty()) Destination->setText(QDir::toNativeSeparators(ProposedDestinationFolder(sources_)));
  reviews_.resize(layouts_.size());
  reportRows_.resize(layouts_.size());
  results_.resize(layouts_.size());
  Progress->setRange(0, std::max<int>(1, static_cast<int>(layouts_.size())));
  QStringList summary = {layouts_.size() == 1 ? QStringLiteral("1 layout") : QStringLiteral("%1 layouts").arg(layouts_.size())};
  for (const auto& note : notes) summary << ToQString(note);
  Summary->setText(summary.join(QLatin1Char('\n')));
  cancelled_ = false;
  UpdateCommands();
  CheckLayouts();
  planTimer_->start();
  emit ListReady();
}

void ConvertLayoutsWindow::ChooseDestination() {
  if (Running()) return;
  // The dialog opens at the folder typed or proposed, or at the nearest
  // folder above it that exists.
  QString proposed = DestinationFolderFor(Destination->text(), sources_);
  if (proposed.isEmpty()) proposed = ProposedDestinationFolder(sources_);
  const QString folder = dialogs_.AskFolder(this, proposed);
  if (folder.isEmpty()) return;
  const QString chosen = QFileInfo(folder).absoluteFilePath();
  const QString refusal = DestinationRefusal(chosen, sources_);
  if (!refusal.isEmpty()) {
    dialogs_.ShowMessageBox(this, refusal, MessageIcon::kCritical);
    return;
  }
  Destination->setText(QDir::toNativeSeparators(chosen));
  UpdateCommands();
}

bool ConvertLayoutsWindow::TakeDestination(std::vector<fs::path>& createdFolders) {
  if (DestinationFolderFor(Destination->text(), sources_).isEmpty()) ChooseDestination();
  const QString folder = DestinationFolderFor(Destination->text(), sources_);
  if (folder.isEmpty()) return false;
  const QString refusal = DestinationRefusal(folder, sources_);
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
  destination_ = folder;
  Destination->setText(QDir::toNativeSeparators(folder));
  return true;
}

void ConvertLayoutsWindow::Convert() {
  if (Running() || layouts_.empty()) return;
  // Made now, so that a folder that cannot be made is said once, not by
  // every layout; the run removes it again when nothing went into it.
  std::vector<fs::path> createdFolders;
  if (!TakeDestination(createdFolders)) return;

  checkStopped_ = true;
  StopPlanning();
  ApplyChecks();  // drops what the check still had
  // Converted layouts keep their outcome: a run converts the others.
  runRows_ = RowsToConvert(destination_);
  if (runRows_.empty()) {
    RemoveEmptyFolders(createdFolders);
    return;
  }
  std::vector<BatchItem> items = BatchItems(LayoutsInto(layouts_, runRows_, PathFromQString(destination_)));

  for (const std::size_t row : runRows_) {
    LayoutRow& shown = model_->Row(row);
    shown.state = "waiting";
    shown.notes.clear();
    shown.mark = RowMark::kNone;
    shown.converted = false;
    shown.changesTip.clear();
    reviews_[row].reset();
    reportRows_[row].reset();
    results_[row].reset();
  }
  model_->RowsChanged(runRows_.front(), runRows_.back());
  summary_.clear();
  reportSaved_ = false;
  Summary->setText(QStringLiteral("Converting\u2026"));
  finished_ = 0;
  Progress->setRange(0, static_cast<int>(runRows_.size()));
  Progress->setValue(0);
  cancelled_ = false;

  BatchSettings settings;
  settings.jobs = DefaultJobs();
  settings.force = ReplaceExisting->isChecked();
  settings.replaceAdvice = kReplaceAdvice;
  settings.pixelSize = pixelSize_;
  settings.checks = kChecks;
  settings.checks.cards = &reportCards_;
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
        this,
        [this, stopped, failure] {
          Ended(stopped);
          if (!failure.empty()) {
            dialogs_.ShowMessageBox(this, QStringLiteral("The conversion stopped: %1").arg(ToQString(failure)),
                                    MessageIcon::kCritical);
          }
        },
        Qt::QueuedConnection);
  });
  applyTimer_->start();
  UpdateCommands();
  CancelButton->setFocus();
}

void ConvertLayoutsWindow::CheckLayouts() {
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
        if (check.problems.size() > 1) notes.push_back(MoreProblemsNote(static_cast<int>(check.problems.size()) - 1));
      } catch (const std::exception& error) {
        notes.push_back(error.what());
      }
      pictures.Clear();
      const std::lock_guard lock(finishedLock_);
      checkedQueue_.push_back({job.row, std::move(notes)});
    }
  });
}

void ConvertLayoutsWindow::ApplyChecks() {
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
  model_->RowsChanged(first, last);
}

bool ConvertLayoutsWindow::ShowPreview(std::size_t index) {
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

void ConvertLayoutsWindow::PlanDestination() {
  if (Running() || checkStopped_.load() || layouts_.empty()) return;
  StopPlanning();
  const QString folder = DestinationFolderFor(Destination->text(), sources_);
  // A folder that a run refuses plans nothing: Convert says why.
  if (folder.isEmpty() || !DestinationRefusal(folder, sources_).isEmpty()) {
    ApplyPlan(planGeneration_, {}, {});
    return;
  }
  std::vector<std::size_t> rows(layouts_.size());
  for (std::size_t row = 0; row < rows.size(); ++row) rows[row] = row;
  const fs::path into = PathFromQString(folder);
  planStopped_ = false;
  // Many layouts, on a slow disk: looked at beside the window.
  planner_ = platform::WorkerThread([this, generation = planGeneration_, into, layouts = LayoutsInto(layouts_, rows, into),
                          convertible = convertible_, replace = ReplaceExisting->isChecked()]() mutable {
    std::vector<std::optional<Refusal>> refusals;
    try {
      refusals = PlanPreview(std::move(layouts), convertible, replace, [this] { return planStopped_.load(); });
    } catch (const std::exception&) {
      refusals.clear();  // nothing told before the run; the run itself says what fails
    }
    if (planStopped_.load()) return;
    QMetaObject::invokeMethod(
        this, [this, generation, into, refusals = std::move(refusals)]() mutable {
          ApplyPlan(generation, into, std::move(refusals));
        },
        Qt::QueuedConnection);
  });
}

void ConvertLayoutsWindow::ApplyPlan(int generation, const fs::path& folder,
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
  model_->RowsChanged(first, last);
}

void ConvertLayoutsWindow::StopPlanning() {
  ++planGeneration_;
  planStopped_ = true;
  if (planner_.joinable()) planner_.join();
}

std::vector<std::size_t> ConvertLayoutsWindow::RowsToConvert(const QString& folder) const {
  const std::string destination = folder.toStdString();
  std::vector<std::size_t> rows;
  for (std::size_t row = 0; row < model_->Rows().size(); ++row) {
    const LayoutRow& shown = model_->Rows()[row];
    if (!shown.converted || shown.convertedInto != destination) rows.push_back(row);
  }
  return rows;
}

void ConvertLayoutsWindow::Cancel() { cancelled_ = true; }

void ConvertLayoutsWindow::ApplyFinished(std::size_t most) {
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
  Progress->setValue(static_cast<int>(finished_));
}

void ConvertLayoutsWindow::Finished(std::size_t index, DocumentReport& report) {
  ++finished_;
  LayoutRow& row = model_->Row(index);
  if (report.version != kNotIdentified) row.version = VersionEntry(report.version);
  row.state = ResultText(report.result);
  row.mark = MarkOf(report);
  row.converted = report.result == LayoutResult::kConverted;
  row.convertedInto = destination_.toStdString();
  results_[index] = report.result;
  // The row names its layout: its notes do not begin with its path again.
  row.notes.clear();
  if (!report.error.empty()) row.notes.push_back(WithoutSource(report.error, report.source));
  if (report.moreProblems >= 0) row.notes.push_back(MoreProblemsNote(report.moreProblems));
  for (const auto& warning : report.warnings) row.notes.push_back(WithoutSource(warning, report.source));

  reportRows_[index] = std::move(report.htmlRow);
  if (report.result == LayoutResult::kConverted && report.review) {
    auto reviewed = std::make_unique<ReviewedRun>();
    reviewed->review = std::move(*report.review);
    reviewed->sourcePath = PathFromUtf8(report.source);
    reviewed->sourceFolder = reviewed->sourcePath.parent_path();
    reviewed->destination = PathFromUtf8(report.output);
    row.changesTip = ChangesCounts(reviewed->review.report).toStdString();
    if (row.changesTip.empty()) row.changesTip = "What changed";
    reviews_[index] = std::move(reviewed);
  }
}

void ConvertLayoutsWindow::Ended(bool stopped) {
  if (runner_.joinable()) runner_.join();
  // The reports queued before the run ended are shown with its counts.
  applyTimer_->stop();
  ApplyFinished(SIZE_MAX);
  // The counts of the whole list: the layouts converted by an earlier run
  // into this folder count as converted.
  BatchCounts all;
  for (const auto& result : results_) {
    if (result) all.Add(*result);
  }
  summary_ = all.Summary(stopped);
  Summary->setText(ToQString(summary_));
  UpdateCommands();
  emit RunEnded();
}

void ConvertLayoutsWindow::ShowChanges(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= reviews_.size() || !reviews_[row]) return;
  dialogs_.ShowChanges(this, *reviews_[row]);
}

void ConvertLayoutsWindow::SaveReport() {
  if (Running() || summary_.empty()) return;
  const QString folder = destination_.isEmpty() ? QDir::homePath() : destination_;
  const QString path = dialogs_.AskReportPath(this, QDir(folder).filePath(QStringLiteral("migration-report.html")));
  if (path.isEmpty()) return;

  ReportPage page;
  for (const auto& row : reportRows_) {
    if (row) page.rows.push_back(*row);
  }
  page.title = ConversionReportTitle(page.rows.size());
  page.summary = summary_;
  const std::string html = ReportHtml(page);
  try {
    WriteFileReplacing(PathFromQString(path), std::span(reinterpret_cast<const std::uint8_t*>(html.data()), html.size()));
  } catch (const std::exception& error) {
    dialogs_.ShowMessageBox(this, QStringLiteral("Cannot save the report: %1").arg(ToQString(error.what())),
                            MessageIcon::kCritical);
    return;
  }
  reportPath_ = QFileInfo(path).absoluteFilePath();
  reportSaved_ = true;
  UpdateCommands();
}

void ConvertLayoutsWindow::OpenDestination() {
  if (Running() || destination_.isEmpty()) return;
  if (!openUrl_(QUrl::fromLocalFile(destination_))) {
    dialogs_.ShowMessageBox(this, QStringLiteral("Cannot open the folder %1").arg(QDir::toNativeSeparators(destination_)), MessageIcon::kCritical);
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

void ConvertLayoutsWindow::UpdateCommands() {
  const bool running = Running();
  const QString typed = DestinationFolderFor(Destination->text(), sources_);
  ConvertButton->setEnabled(!running && !layouts_.empty() && (typed.isEmpty() || !RowsToConvert(typed).empty()));
  CancelButton->setEnabled(running);
  DestinationButton->setEnabled(!running);
  Destination->setReadOnly(running);
  ReplaceExisting->setEnabled(!running);
  SaveReportButton->setEnabled(!running && !summary_.empty());
  OpenFolderButton->setEnabled(!running && !summary_.empty() && QFileInfo(destination_).isDir());
  OpenReportButton->setEnabled(!running && reportSaved_ && !reportPath_.isEmpty());
  if (!running && CancelButton->hasFocus()) ConvertButton->setFocus();
}

void ConvertLayoutsWindow::StopAndWait() {
  checkStopped_ = true;
  StopPlanning();
  if (checker_.joinable()) checker_.join();
  if (!runner_.joinable()) return;
  Cancel();
  runner_.join();
}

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

void ConvertLayoutsWindow::closeEvent(QCloseEvent* event) {
  if (Running()) {
    // Closing during a run cancels it and waits for the layout at hand.
    StopAndWait();
  } else if (!summary_.empty() && !reportSaved_ &&
             !dialogs_.AskYesNo(this, QStringLiteral("The report of this conversion is not saved. Close \"%1\" "
                                                     "without saving it?")
                                          .arg(windowTitle()))) {
    event->ignore();
    return;
  }
  closing_ = true;
  QDialog::closeEvent(event);
  closing_ = false;
}

}  // namespace qbd::ui
