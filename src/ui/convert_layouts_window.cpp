#include "ui/convert_layouts_window.hpp"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <span>

#include "batch/layout_file.hpp"
#include "conversion/identify.hpp"
#include "formats/record_file.hpp"
#include "ui/changes_dialog.hpp"

namespace qbd::ui {
namespace fs = std::filesystem;

namespace {

QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString Joined(const std::vector<std::string>& lines, const char* separator) {
  QStringList texts;
  for (const auto& line : lines) texts << ToQString(line);
  return texts.join(QString::fromLatin1(separator));
}

}  // namespace

// What a row says of its layout before a run: whether the batch will take it.
struct ConvertLayoutsWindow::Preview {
  std::string version;
  std::string state;
  std::string notes;
};

namespace {

ConvertLayoutsWindow::Preview PreviewOf(const GatheredLayout& layout) {
  if (!layout.refusal.empty()) return {"", "cannot convert", layout.refusal};
  const FileVersion version = IdentifyFile(layout.source);
  if (!version.Identified()) return {"not identified", "not a layout", version.error};
  const std::string entry(VersionEntry(version.code));
  if (version.code == kVersion70) return {entry, "already 7.0", ""};
  return {entry, "ready", ""};
}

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
    ConvertLayoutsWindow* window = &window_;
    QMetaObject::invokeMethod(
        window, [window, index, shared] { window->Finished(index, shared); }, Qt::QueuedConnection);
  }

 private:
  ConvertLayoutsWindow& window_;
};

ConvertLayoutsWindow::ConvertLayoutsWindow(Dialogs& dialogs, const QStringList& paths, float pixelSize,
                                           QWidget* parent)
    : QDialog(parent, Qt::Window), dialogs_(dialogs), pixelSize_(pixelSize), observer_(std::make_unique<Observer>(*this)) {
  setObjectName(QStringLiteral("ConvertLayouts"));
  setWindowTitle(QString::fromLatin1(kConvertLayoutsTitle));
  CreateControls();
  ListLayouts(paths);
  UpdateCommands();
}

ConvertLayoutsWindow::~ConvertLayoutsWindow() { StopAndWait(); }

void ConvertLayoutsWindow::CreateControls() {
  Layouts = new QTableWidget(0, kColumnCount, this);
  Layouts->setObjectName(QStringLiteral("Layouts"));
  Layouts->setAccessibleName(QStringLiteral("Layouts"));
  Layouts->setHorizontalHeaderLabels(
      {QStringLiteral("Layout"), QStringLiteral("Version"), QStringLiteral("State"), QStringLiteral("Notes"), QString()});
  Layouts->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Layouts->setSelectionBehavior(QAbstractItemView::SelectRows);
  Layouts->setSelectionMode(QAbstractItemView::SingleSelection);
  // Warnings and causes are sentences: they wrap in their column, and each
  // row is as high as its text.
  Layouts->setWordWrap(true);
  Layouts->verticalHeader()->hide();
  Layouts->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  QHeaderView* header = Layouts->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::ResizeToContents);
  header->setSectionResizeMode(kNotesColumn, QHeaderView::Stretch);
  // The column of the "What changed…" buttons is as wide as one of them.
  header->setSectionResizeMode(kChangesColumn, QHeaderView::Fixed);
  Layouts->setColumnWidth(kChangesColumn, QPushButton(QStringLiteral("What changed\u2026")).sizeHint().width() + 8);
  connect(Layouts, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { ShowChanges(row); });

  auto* destinationLabel = new QLabel(QStringLiteral("&Destination folder:"), this);
  Destination = new QLineEdit(this);
  Destination->setObjectName(QStringLiteral("Destination"));
  Destination->setAccessibleName(QStringLiteral("Destination folder"));
  Destination->setReadOnly(true);
  Destination->setPlaceholderText(QStringLiteral("Choose the folder the 7.0 layouts go to"));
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
  buttons->addStretch(1);
  buttons->addWidget(CloseButton);
  auto* layout = new QVBoxLayout(this);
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
  connect(CloseButton, &QPushButton::clicked, this, &ConvertLayoutsWindow::close);
}

void ConvertLayoutsWindow::ListLayouts(const QStringList& paths) {
  std::vector<std::string> sources;
  for (const QString& path : paths) sources.push_back(path.toStdString());
  Summary->setText(QStringLiteral("Looking for layouts\u2026"));
  // A folder may hold many files, on a slow disk: they are walked and
  // identified on the run's thread, and Cancel stops the walk.
  runner_ = std::thread([this, sources = std::move(sources)] {
    const StopRequest stop = [this] { return cancelled_.load(); };
    std::vector<std::string> notes;
    // Gathered for no output folder: each output is the place below the
    // destination, which is chosen later.
    std::vector<GatheredLayout> layouts;
    std::vector<Preview> previews;
    // A failure that the walk does not report itself (a file system error)
    // ends the list with its cause, never the program.
    try {
      layouts = GatherLayouts(sources, fs::path(), notes, stop);
      for (const auto& layout : layouts) {
        if (stop()) break;
        previews.push_back(PreviewOf(layout));
      }
    } catch (const std::exception& error) {
      notes.emplace_back("stopped looking for layouts: " + DescribeException(error));
    }
    layouts.resize(previews.size());
    if (stop()) notes.emplace_back("stopped looking for layouts");
    QMetaObject::invokeMethod(
        this,
        [this, layouts = std::move(layouts), previews = std::move(previews), notes = std::move(notes)]() mutable {
          Listed(std::move(layouts), previews, notes);
        },
        Qt::QueuedConnection);
  });
}

void ConvertLayoutsWindow::Listed(std::vector<GatheredLayout> layouts, const std::vector<Preview>& previews,
                                  const std::vector<std::string>& notes) {
  if (runner_.joinable()) runner_.join();
  layouts_ = std::move(layouts);
  Layouts->setRowCount(static_cast<int>(layouts_.size()));
  for (std::size_t i = 0; i < layouts_.size(); ++i) {
    const int row = static_cast<int>(i);
    auto* name = new QTableWidgetItem(ToQString(layouts_[i].output));
    name->setToolTip(ToQString(layouts_[i].source));
    Layouts->setItem(row, kLayoutColumn, name);
    Layouts->setItem(row, kVersionColumn, new QTableWidgetItem(ToQString(previews[i].version)));
    const QString notesText = ToQString(previews[i].notes);
    SetState(row, ToQString(previews[i].state), notesText, notesText);
  }
  reviews_.resize(layouts_.size());
  reportRows_.resize(layouts_.size());
  Progress->setRange(0, std::max<int>(1, static_cast<int>(layouts_.size())));
  QStringList summary = {layouts_.size() == 1 ? QStringLiteral("1 layout") : QStringLiteral("%1 layouts").arg(layouts_.size())};
  for (const auto& note : notes) summary << ToQString(note);
  Summary->setText(summary.join(QLatin1Char('\n')));
  cancelled_ = false;
  UpdateCommands();
  emit ListReady();
}

void ConvertLayoutsWindow::SetState(int row, const QString& state, const QString& notes, const QString& tip) {
  auto* stateItem = new QTableWidgetItem(state);
  auto* notesItem = new QTableWidgetItem(notes);
  stateItem->setToolTip(tip);
  notesItem->setToolTip(tip);
  Layouts->setItem(row, kStateColumn, stateItem);
  Layouts->setItem(row, kNotesColumn, notesItem);
}

void ConvertLayoutsWindow::ChooseDestination() {
  if (Running()) return;
  const QString proposed = destination_.isEmpty() && !layouts_.empty()
                               ? QFileInfo(ToQString(layouts_.front().source)).absolutePath()
                               : destination_;
  const QString folder = dialogs_.AskFolder(this, proposed);
  if (folder.isEmpty()) return;
  destination_ = QFileInfo(folder).absoluteFilePath();
  Destination->setText(destination_);
  Destination->setToolTip(destination_);
  UpdateCommands();
}

void ConvertLayoutsWindow::Convert() {
  if (Running() || layouts_.empty()) return;
  if (destination_.isEmpty()) ChooseDestination();
  if (destination_.isEmpty()) return;

  std::vector<GatheredLayout> layouts = layouts_;
  const fs::path folder = destination_.toStdString();
  for (auto& layout : layouts) layout.output = (folder / layout.output).string();
  std::vector<BatchItem> items = BatchItems(std::move(layouts));

  for (int row = 0; row < Layouts->rowCount(); ++row) {
    Layouts->removeCellWidget(row, kChangesColumn);
    SetState(row, QStringLiteral("waiting"), QString(), QString());
  }
  for (auto& review : reviews_) review.reset();
  for (auto& reportRow : reportRows_) reportRow.reset();
  summary_.clear();
  Summary->setText(QStringLiteral("Converting\u2026"));
  finished_ = 0;
  Progress->setValue(0);
  cancelled_ = false;

  BatchSettings settings;
  settings.jobs = DefaultJobs();
  settings.force = ReplaceExisting->isChecked();
  settings.replaceAdvice = "tick \"Replace existing files\" to replace it";
  settings.pixelSize = pixelSize_;
  settings.checks = kChecks;
  settings.stopRequested = [this] { return cancelled_.load(); };
  runner_ = std::thread([this, items = std::move(items), settings = std::move(settings)]() mutable {
    BatchCounts counts;
    std::vector<fs::path> createdFolders;
    std::string failure;
    try {
      counts = RunBatch(items, settings, *observer_, createdFolders);
    } catch (const std::exception& error) {
      failure = DescribeException(error);
    }
    RemoveEmptyFolders(createdFolders);
    const bool stopped = cancelled_.load();
    QMetaObject::invokeMethod(
        this,
        [this, counts, stopped, failure] {
          Ended(counts, stopped);
          if (!failure.empty()) {
            dialogs_.ShowMessageBox(this, QStringLiteral("The conversion stopped: %1").arg(ToQString(failure)),
                                    MessageIcon::kCritical);
          }
        },
        Qt::QueuedConnection);
  });
  UpdateCommands();
  CancelButton->setFocus();
}

void ConvertLayoutsWindow::Cancel() { cancelled_ = true; }

void ConvertLayoutsWindow::Finished(std::size_t index, const std::shared_ptr<DocumentReport>& report) {
  if (index >= layouts_.size()) return;
  const int row = static_cast<int>(index);
  Progress->setValue(static_cast<int>(++finished_));
  if (report->version != kNotIdentified) {
    Layouts->item(row, kVersionColumn)->setText(ToQString(VersionEntry(report->version)));
  }

  std::vector<std::string> notes;
  if (!report->error.empty()) notes.push_back(report->error);
  if (report->moreProblems >= 0) notes.push_back(MoreProblemsText(*report));
  notes.insert(notes.end(), report->warnings.begin(), report->warnings.end());
  SetState(row, ToQString(ResultText(report->result)), Joined(notes, "\n"), Joined(notes, "\n"));

  reportRows_[index] = std::move(report->htmlRow);
  if (report->result == LayoutResult::kConverted && report->review) {
    auto reviewed = std::make_unique<ReviewedRun>();
    reviewed->review = std::move(*report->review);
    reviewed->sourcePath = report->source;
    reviewed->sourceFolder = reviewed->sourcePath.parent_path();
    reviewed->destination = report->output;
    auto* button = new QPushButton(QStringLiteral("What changed\u2026"));
    button->setObjectName(QStringLiteral("WhatChangedButton"));
    button->setToolTip(ChangesCounts(reviewed->review.report));
    button->setAccessibleName(QStringLiteral("What changed in %1").arg(Layouts->item(row, kLayoutColumn)->text()));
    button->setAutoDefault(false);
    connect(button, &QPushButton::clicked, this, [this, row] { ShowChanges(row); });
    // Its own height, in the middle of a row that its notes make higher.
    auto* cell = new QWidget;
    auto* place = new QVBoxLayout(cell);
    place->setContentsMargins(0, 0, 0, 0);
    place->addWidget(button, 0, Qt::AlignVCenter);
    Layouts->setCellWidget(row, kChangesColumn, cell);
    reviews_[index] = std::move(reviewed);
  }
}

void ConvertLayoutsWindow::Ended(const BatchCounts& counts, bool stopped) {
  if (runner_.joinable()) runner_.join();
  summary_ = counts.Summary(stopped);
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
    WriteFileReplacing(path.toStdString(), std::span(reinterpret_cast<const std::uint8_t*>(html.data()), html.size()));
  } catch (const std::exception& error) {
    dialogs_.ShowMessageBox(this, QStringLiteral("Cannot save the report: %1").arg(ToQString(error.what())),
                            MessageIcon::kCritical);
  }
}

void ConvertLayoutsWindow::UpdateCommands() {
  const bool running = Running();
  ConvertButton->setEnabled(!running && !layouts_.empty());
  CancelButton->setEnabled(running);
  DestinationButton->setEnabled(!running);
  ReplaceExisting->setEnabled(!running);
  SaveReportButton->setEnabled(!running && !summary_.empty());
  if (!running && CancelButton->hasFocus()) ConvertButton->setFocus();
}

void ConvertLayoutsWindow::StopAndWait() {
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
  QDialog::reject();
}

void ConvertLayoutsWindow::closeEvent(QCloseEvent* event) {
  // Closing during a run cancels it and waits for the layout at hand.
  StopAndWait();
  QDialog::closeEvent(event);
}

}  // namespace qbd::ui
