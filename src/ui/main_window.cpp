#include "ui/main_window.hpp"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <algorithm>
#include <filesystem>
#include <optional>

#include "conversion/identify.hpp"
#include "conversion/mappings.hpp"
#include "render/run_review.hpp"
#include "ui/changes_dialog.hpp"
#include "ui/convert_layouts_window.hpp"
#include "ui/failure_details.hpp"
#include "ui/main_window_design.hpp"
#include "ui/message_area.hpp"
#include "ui/open_check.hpp"
#include "ui/resources.hpp"
#include "ui/path_text.hpp"

namespace qbd::ui {
namespace {

QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::filesystem::path ToPath(const QString& path) { return PathFromQString(path); }

// Paints `widget` at once while a run holds the user-interface thread, so that
// what the run reports is seen while it lasts.
void Refresh(QWidget* widget, bool running) {
  if (running && widget->isVisible()) widget->repaint();
}

}  // namespace

QString ReplaceSourceQuestion(int version, const QString& source) {
  const QString name = version == kVersion2002 ? QStringLiteral("2002")
                       : version == kVersion62 ? QStringLiteral("6.2")
                                               : QStringLiteral("6.5");
  return QStringLiteral("Replace the %1 layout %2 with its 7.0 version? The %1 original cannot be recovered.")
      .arg(name, QFileInfo(source).fileName());
}

QString CannotOpenText(const QString& path) {
  const QFileInfo info(path);
  const char* cause = info.isDir()    ? "this is a folder, not a QBD file"
                      : info.exists() ? "this is not an ordinary file"
                                      : "the file does not exist";
  return QStringLiteral("Cannot open %1: %2.").arg(QDir::toNativeSeparators(path), QLatin1String(cause));
}

// Holds the window for a conversion run: no command is taken until it ends.
class MainWindow::RunGuard {
 public:
  explicit RunGuard(MainWindow& window) : window_(window) {
    window_.running_ = true;
    qApp->installEventFilter(&window_);
  }
  ~RunGuard() {
    window_.SetBusy(false);
    // Clicks and keys that arrived while the run held the thread are handed
    // out now, while the window still refuses them, so that none of them
    // turns into a command after the run.
    QCoreApplication::processEvents();
    qApp->removeEventFilter(&window_);
    window_.running_ = false;
  }
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;

 private:
  MainWindow& window_;
};

// Keeps the review of a run that wrote its document, for the dialog "What
// changed". A review that cannot be made leaves none: the run has succeeded
// all the same, and the message area then offers nothing.
class MainWindow::Reviewer final : public RunObserver {
 public:
  void Converted(const ConversionRun& run) override {
    try {
      auto reviewed = std::make_unique<ReviewedRun>();
      reviewed->review = ReviewOf(run);
      reviewed->sourcePath = PathFromUtf8(run.State.SourcePath);
      reviewed->destination = PathFromUtf8(run.State.DestinationPath);
      last = std::move(reviewed);
    } catch (...) {
      last.reset();
    }
  }
  void PictureFailed(const PictureFailure& failure) override { pictureFailure = failure; }

  std::unique_ptr<ReviewedRun> last;  // of the last run, if it wrote its document
  std::optional<PictureFailure> pictureFailure;  // of the last run, if its loader failed on a picture
};

// Lifts the busy pointer while a dialog waits for the user during a run.
class MainWindow::CursorPause {
 public:
  explicit CursorPause(const MainWindow& window) : paused_(window.busy_) {
    if (paused_) QGuiApplication::restoreOverrideCursor();
  }
  ~CursorPause() {
    if (paused_) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  }
  CursorPause(const CursorPause&) = delete;
  CursorPause& operator=(const CursorPause&) = delete;

 private:
  bool paused_;
};

MainWindow::MainWindow(Dialogs& dialogs, PictureList& pictures, QWidget* parent)
    : QDialog(parent, kWindowFlags), dialogs_(dialogs), pictures_(pictures), reviewer_(std::make_unique<Reviewer>()) {
  state_.Observer = reviewer_.get();
  openCheck_ = new OpenCheck(this);
  connect(openCheck_, &OpenCheck::Checked, this, &MainWindow::ShowChecked);
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(ToQString(kApplicationTitle));
  // The application's icon where main() has set it, else its own.
  if (QGuiApplication::windowIcon().isNull()) setWindowIcon(ApplicationIcon());
  setFont(WindowFont());
  setFixedSize(Px(kClientWidth), Px(kClientHeight));
  setAcceptDrops(true);
  InstallMessageAccessibility();
  CreateControls();
  Form_Load();
  move(screen()->availableGeometry().center() - rect().center());
}

MainWindow::~MainWindow() {
  // The layout being checked, if any, is waited for; its result is dropped.
  delete openCheck_;
  // A "Convert layouts" still open stops its run and waits for it.
  for (const QPointer<ConvertLayoutsWindow>& layouts : layoutsWindows_) delete layouts.data();
  if (running_) qApp->removeEventFilter(this);
  if (busy_) QGuiApplication::restoreOverrideCursor();
}

void MainWindow::Form_Load() {
  for (int code = 0; code < kVersionCount; ++code) QBDVersion->addItem(ToQString(VersionEntry(code)));
  QBDVersion->setCurrentIndex(kNotIdentified);
  ConvertButton->setEnabled(false);
  ProgressBar1->hide();
  SetStatus(kStatusLoaded);
  OfferChanges(nullptr);
  OfferDetails(QString());
  OpenButtonQBD->setFocus();
}

void MainWindow::OpenQBD_Click() {
  const QStringList paths = dialogs_.AskOpenPaths(this);
  if (paths.size() > 1) {
    OpenLayouts(paths);
    return;
  }
  ProgressBar1->hide();
  Identify(paths.isEmpty() ? ChosenFile{} : ChosenFileFor(paths.first()));
  // Every conversion starts with an empty picture list.
  pictures_.Clear();
}

void MainWindow::OpenButtonQBD_Click() { OpenQBD_Click(); }

void MainWindow::OpenFile(const QString& path) {
  ProgressBar1->hide();
  const ChosenFile chosen = ChosenFileFor(path);
  if (IsFileExist(ToPath(chosen.path))) {
    Identify(chosen);
  } else {
    openCheck_->Discard();
    ShowText(CannotOpenText(chosen.path));
  }
  pictures_.Clear();
}

void MainWindow::OpenLayouts(const QStringList& paths) {
  // A window of its own, not a child: closing this one leaves a run there
  // going, and the program ends when both are closed.
  auto* layouts = new ConvertLayoutsWindow(dialogs_, paths, PixelSizeFromDpi(screen()->logicalDotsPerInchX()));
  layouts->setAttribute(Qt::WA_DeleteOnClose);
  layoutsWindows_.erase(std::remove_if(layoutsWindows_.begin(), layoutsWindows_.end(),
                                       [](const QPointer<ConvertLayoutsWindow>& window) { return window.isNull(); }),
                        layoutsWindows_.end());
  layoutsWindows_.emplace_back(layouts);
  layouts->show();
}

void MainWindow::Identify(const ChosenFile& chosen) {
  // A cancelled dialog, or a name that is no file, changes nothing.
  if (chosen.path.isEmpty() || !IsFileExist(ToPath(chosen.path))) return;
  openCheck_->Discard();

  OfferChanges(nullptr);
  OfferDetails(QString());
  QBDDestination->clear();
  QBDDestination->setToolTip(QString());
  state_.SourcePath = chosen.path.toStdString();
  state_.SourceFolder = chosen.folder.toStdString();
  QBDVersion->setCurrentIndex(GetVersion(ToPath(chosen.path), *this));
  QBDSource->setText(QDir::toNativeSeparators(chosen.path));
  QBDSource->setToolTip(QBDSource->text());

  const int version = QBDVersion->currentIndex();
  if (version == kVersion70) {
    SetConvertEnabled(false);
    SetStatus(kStatusAlreadyConverted);
  } else if (version > kNotIdentified) {
    SetConvertEnabled(true);
    ConvertButton->setFocus();
    SetStatus(kStatusIdentified);
    openCheck_->Start(state_.SourcePath, version, PixelSizeFromDpi(screen()->logicalDotsPerInchX()));
  } else {
    SetConvertEnabled(false);
    SetStatus(kStatusNotIdentified);
  }
}

void MainWindow::ShowChecked(const std::vector<LayoutProblem>& problems) {
  if (problems.empty() || running_) return;
  const QString paragraph = ProblemParagraph(problems.front(), static_cast<int>(problems.size()) - 1);
  SetStatus(std::string(kStatusIdentified) + "\r\n\r\n" + paragraph.toStdString());
}

void MainWindow::ConvertButton_Click() {
  // The run says for itself what fails; a check still under way says nothing.
  openCheck_->Discard();
  OfferChanges(nullptr);
  OfferDetails(QString());
  reviewer_->last.reset();
  reviewer_->pictureFailure.reset();
  runMessage_.clear();
  RunGuard guard(*this);
  state_.Version = static_cast<std::int16_t>(QBDVersion->currentIndex());
  const Outcome outcome = RunConversion(state_, *this, pictures_, PixelSizeFromDpi(screen()->logicalDotsPerInchX()));
  if (outcome == Outcome::kDone) OfferChanges(std::move(reviewer_->last));
  if (outcome == Outcome::kFailed) {
    const PictureFailure* picture = reviewer_->pictureFailure ? &*reviewer_->pictureFailure : nullptr;
    OfferDetails(FailureDetails(picture, runMessage_));
    // The cause follows the failure text, as the core separates paragraphs.
    const QString cause = FailureCause(picture, runMessage_);
    if (!cause.isEmpty()) SetStatus(FailureText() + "\r\n\r\n" + cause.toStdString());
  }
  reviewer_->last.reset();
  reviewer_->pictureFailure.reset();
}

void MainWindow::OpenFolder_Click() {
  const QString folder = dialogs_.AskLayoutsFolder(this);
  if (!folder.isEmpty()) OpenLayouts({folder});
}

void MainWindow::CloseButton_Click() { close(); }

void MainWindow::WhatChanged_Click() {
  if (changes_ != nullptr && !running_) dialogs_.ShowChanges(this, *changes_);
}

void MainWindow::Details_Click() {
  if (!details_.isEmpty() && !running_) dialogs_.ShowMessageBox(this, details_, MessageIcon::kNone);
}

void MainWindow::OfferDetails(const QString& details) {
  details_ = details;
  const bool offered = !details_.isEmpty();
  if (!offered && DetailsButton->hasFocus()) OpenButtonQBD->setFocus();
  Details->setEnabled(offered);
  Details->setVisible(offered);
  DetailsButton->setVisible(offered);
  // A screen reader reads the cause and what to do with the button.
  DetailsButton->setAccessibleDescription(details_);
  MessageMenuKey->setEnabled(Offering());
}

bool MainWindow::Offering() const { return changes_ != nullptr || !details_.isEmpty(); }

void MainWindow::OfferChanges(std::unique_ptr<ReviewedRun> run) {
  changes_ = std::move(run);
  const bool offered = changes_ != nullptr;
  if (!offered && WhatChangedButton->hasFocus()) OpenButtonQBD->setFocus();
  WhatChanged->setEnabled(offered);
  WhatChanged->setVisible(offered);
  WhatChangedButton->setVisible(offered);
  MessageMenuKey->setEnabled(Offering());
  MessageText->setToolTip(offered ? ChangesToolTip(changes_->review.report) : QString());
  WhatChangedButton->setToolTip(offered ? ChangesCounts(changes_->review.report) : QString());
}

void MainWindow::ShowText(const QString& text) {
  MessageText->SetMessage(text);
  FitMessage();
}

// ---------------------------------------------------------------------------
// What the conversion driver and the identification show

void MainWindow::SetBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QGuiApplication::restoreOverrideCursor();
  }
}

void MainWindow::SetConvertEnabled(bool enabled) {
  // A disabled button hands the focus on to the next one, Close, where Enter
  // would end the program; the default button takes it instead.
  if (!enabled && focusWidget() == ConvertButton) OpenButtonQBD->setFocus();
  ConvertButton->setEnabled(enabled);
  Refresh(ConvertButton, running_);
}

void MainWindow::SetProgressVisible(bool visible) {
  ProgressBar1->setVisible(visible);
  Refresh(ProgressBar1, running_);
}

void MainWindow::SetProgress(int value) {
  ProgressBar1->setValue(value);
  Refresh(ProgressBar1, running_);
}

int MainWindow::Progress() const { return ProgressBar1->value(); }

int MainWindow::ProgressMaximum() const { return ProgressBar1->maximum(); }

void MainWindow::SetStatus(std::string_view text) {
  // The core breaks lines with CR LF; a label breaks them at LF.
  const int before = height();
  ShowText(ToQString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
  Refresh(height() == before ? static_cast<QWidget*>(MessageText) : this, running_);
}

std::string MainWindow::AskDestination() {
  QString path;
  {
    CursorPause pause(*this);
    path = AskSaveDestination();
  }
  // Where the dialog was, the window is painted again before the run goes on.
  Refresh(this, running_);
  return path.toStdString();
}

QString MainWindow::AskSaveDestination() {
  const QString source = ToQString(state_.SourcePath);
  const QString proposed = ProposedDestination(source);
  for (;;) {
    const QString path = dialogs_.AskSavePath(this, proposed, source);
    // The run trims the answer; the question is about the file it will write.
    if (!SameFile(path.trimmed(), source)) return path;
    if (dialogs_.AskYesNo(this, ReplaceSourceQuestion(state_.Version, source))) return path;
  }
}

void MainWindow::ShowDestination(std::string_view path) {
  QBDDestination->setText(QDir::toNativeSeparators(ToQString(path)));
  QBDDestination->setToolTip(QBDDestination->text());
  Refresh(QBDDestination, running_);
}

void MainWindow::ShowMessage(std::string_view text, MessageIcon icon) {
  // The failure's own words, which "Details…" says again after the run.
  if (running_) runMessage_ = ToQString(text);
  {
    CursorPause pause(*this);
    dialogs_.ShowMessageBox(this, ToQString(text), icon);
  }
  Refresh(this, running_);
}

}  // namespace qbd::ui
