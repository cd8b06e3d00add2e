#include "ui/main_window.hpp"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QStylePainter>
#include <qdrawutil.h>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>

#include "conversion/identify.hpp"
#include "conversion/mappings.hpp"
#include "render/run_review.hpp"
#include "ui/changes_dialog.hpp"
#include "ui/convert_layouts_window.hpp"
#include "ui/failure_details.hpp"
#include "ui/message_area.hpp"
#include "ui/open_check.hpp"
#include "ui/resources.hpp"
#include "ui/path_text.hpp"

namespace qbd::ui {
namespace {

// The design places every control in twips. 15 twips make one pixel at 96
// dots per inch, which is what Qt's device-independent pixels are.
struct Twips {
  int left, top, width, height;
};

constexpr int Px(int twips) { return (twips + 7) / 15; }

void Place(QWidget* widget, Twips place) {
  widget->setGeometry(Px(place.left), Px(place.top), Px(place.width), Px(place.height));
}

constexpr int kClientWidth = 6540;
constexpr int kClientHeight = 4545;

// The message area as designed; a text that needs more makes it taller.
constexpr Twips kMessagePlace{1140, 1665, 5025, 1710};

// A title bar with a close box only: no minimise, no maximise box.
constexpr Qt::WindowFlags kWindowFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

// The captions left of the boxes, placed inside Frame1.
struct Caption {
  const char* name;
  const char* text;
  Twips place;
  bool bold;
};

constexpr std::array<Caption, 4> kCaptions{{
    {"Label1", "Source:", {120, 360, 1005, 315}, false},
    {"Label2", "Version:", {120, 690, 810, 315}, false},
    {"Label3", "Destination:", {120, 1035, 900, 315}, false},
    {"Label4", "Message:", {120, 1665, 915, 285}, true},
}};

QFont Bold(QFont font) {
  font.setBold(true);
  return font;
}

// The layout was drawn for MS Sans Serif 8.25 pt, which Linux lacks; the
// desktop's sans-serif at the same size takes its place. A face wider than the
// original (DejaVu Sans, Debian's usual one) would cut "Destination:" short,
// so it is used semi-condensed: a condensed face where one is installed, else
// scaled by the font engine.
QFont WindowFont() {
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(8.25);
  const auto fits = [&font] {
    return std::all_of(kCaptions.begin(), kCaptions.end(), [&font](const Caption& caption) {
      const QFontMetrics metrics(caption.bold ? Bold(font) : font);
      return metrics.horizontalAdvance(QString::fromLatin1(caption.text)) <= Px(caption.place.width);
    });
  };
  if (!fits()) font.setStretch(QFont::SemiCondensed);
  return font;
}

QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::filesystem::path ToPath(const QString& path) { return PathFromQString(path); }

// One of the two lines of the etched separator: a line of one pixel in a
// system colour, so that it follows the desktop's palette.
class EtchedLine final : public QWidget {
 public:
  EtchedLine(QPalette::ColorRole role, QWidget* parent) : QWidget(parent), role_(role) {}

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), palette().color(role_)); }

 private:
  QPalette::ColorRole role_;
};

// Frame1. Qt's Fusion style draws the frame of a group box from a picture of
// Qt's resources, which it reads by name through QPixmap; QImageReader then
// loads every image-format plugin, with their libraries, during the window's
// first paint (about 5 ms of processor time, of the 60 to 70 that the
// window takes until then). Under Fusion the frame is drawn here instead,
// from the same picture read as the icons are, below the caption as Fusion
// places it; other styles, or a Qt without the picture, draw their own.
class FrameBox final : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent* event) override {
    const QPixmap frame = GroupBoxFramePicture();
    if (frame.isNull() || style()->name() != QLatin1String("fusion")) {
      QGroupBox::paintEvent(event);
      return;
    }
    QStylePainter painter(this);
    QStyleOptionGroupBox option;
    initStyleOption(&option);
    const QRect box = style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, this);
    const int caption =
        std::max(style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, &option, this), option.fontMetrics.height());
    qDrawBorderPixmap(&painter, box.adjusted(0, caption + kFrameBelowCaption, 0, 0), QMargins(6, 6, 6, 6), frame);
    option.subControls &= ~QStyle::SC_GroupBoxFrame;
    painter.drawComplexControl(QStyle::CC_GroupBox, option);
  }

 private:
  static constexpr int kFrameBelowCaption = 3;  // pixels between the caption and the frame's top
};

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
      reviewed->sourceFolder = PathFromUtf8(run.State.SourceFolder);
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

void MainWindow::CreateControls() {
  const QString title = ToQString(kApplicationTitle);
  const auto button = [this](const char* name, const char* caption, Twips place, const QString& tip) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(tip);
    Place(b, place);
    return b;
  };
  OpenButtonQBD = button("OpenButtonQBD", "&Open", {2145, 4080, 1365, 360}, title);
  OpenButtonQBD->setDefault(true);
  ConvertButton = button("ConvertButton", "Con&vert", {3607, 4080, 1365, 360}, title);
  CloseButton = button("CloseButton", "&Close", {5070, 4080, 1365, 360}, QStringLiteral("Close \"%1\"").arg(title));
  // Every layout of a folder, in "Convert layouts": left of Open, as far
  // from it as Convert is on its right.
  OpenFolderButton = button("OpenFolderButton", "Open &folder\u2026", {683, 4080, 1365, 360},
                            QStringLiteral("Convert every layout of a folder"));

  Frame1 = new FrameBox(QStringLiteral("Quorbi Project"), this);
  Frame1->setObjectName(QStringLiteral("Frame1"));
  Place(Frame1, {120, 120, 6315, 3825});

  std::array<QLabel*, kCaptions.size()> captions{};
  for (std::size_t i = 0; i < kCaptions.size(); ++i) {
    const Caption& caption = kCaptions[i];
    auto* label = new QLabel(QString::fromLatin1(caption.text), Frame1);
    captions[i] = label;
    label->setObjectName(QString::fromLatin1(caption.name));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (caption.bold) {
      QFont bold;
      bold.setBold(true);
      label->setFont(bold);
    }
    Place(label, caption.place);
  }

  // The three boxes and the version list only display; nothing can be typed
  // or dropped into them.
  const auto displayBox = [this](const char* name, Twips place) {
    auto* box = new QLineEdit(Frame1);
    box->setObjectName(QString::fromLatin1(name));
    box->setReadOnly(true);
    box->setAcceptDrops(false);
    box->setEnabled(false);
    Place(box, place);
    return box;
  };
  QBDSource = displayBox("QBDSource", {1140, 315, 4680, 315});
  QBDSource->setAccessibleName(QStringLiteral("Source"));

  OpenQBD = new QToolButton(Frame1);
  OpenQBD->setObjectName(QStringLiteral("OpenQBD"));
  OpenQBD->setIcon(OpenIcon(*style()));
  OpenQBD->setIconSize(QSize(16, 16));
  OpenQBD->setToolTip(QStringLiteral("Open QBD File"));
  OpenQBD->setAccessibleName(QStringLiteral("Open a layout"));
  OpenQBD->setFocusPolicy(Qt::StrongFocus);
  Place(OpenQBD, {5835, 315, 315, 315});

  QBDVersion = new QComboBox(Frame1);
  QBDVersion->setObjectName(QStringLiteral("QBDVersion"));
  QBDVersion->setEnabled(false);
  QBDVersion->setAccessibleName(QStringLiteral("Version"));
  Place(QBDVersion, {1140, 645, 5010, 315});

  QBDDestination = displayBox("QBDDestination", {1140, 975, 5010, 315});
  QBDDestination->setAccessibleName(QStringLiteral("Destination"));

  auto* line1 = new EtchedLine(QPalette::Dark, Frame1);
  line1->setObjectName(QStringLiteral("Line1"));
  Place(line1, {120, 1485, 6135 - 120, 15});
  auto* line2 = new EtchedLine(QPalette::Light, Frame1);
  line2->setObjectName(QStringLiteral("Line2"));
  Place(line2, {120, 1500, 6135 - 120, 15});

  MessageText = new MessageArea(Frame1);
  MessageText->setObjectName(QStringLiteral("MessageText"));
  MessageText->setTextFormat(Qt::PlainText);
  MessageText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  MessageText->setWordWrap(true);
  Place(MessageText, kMessagePlace);

  ProgressBar1 = new QProgressBar(Frame1);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setAccessibleName(QStringLiteral("Conversion progress"));
  Place(ProgressBar1, {135, 3405, 6015, 240});

  // Each caption labels its control for a screen reader too.
  const std::array<QWidget*, kCaptions.size()> labelled{QBDSource, QBDVersion, QBDDestination, MessageText};
  for (std::size_t i = 0; i < captions.size(); ++i) captions[i]->setBuddy(labelled[i]);

  // What the last run changed: a button in the top right corner of the
  // message area, beside the "Done!" that every text of a run that wrote its
  // document starts with (a blank line follows it), and the same entry in the
  // area's context menu, which Shift+F10 and the menu key open from anywhere.
  WhatChanged = new QAction(QStringLiteral("What changed\u2026"), this);
  WhatChanged->setObjectName(QStringLiteral("WhatChanged"));
  MessageText->addAction(WhatChanged);
  WhatChangedButton = new QPushButton(WhatChanged->text(), MessageText);
  WhatChangedButton->setObjectName(QStringLiteral("WhatChangedButton"));
  const QSize hint = WhatChangedButton->sizeHint();
  const QSize size(hint.width(), std::min(hint.height(), 2 * MessageText->fontMetrics().lineSpacing()));
  WhatChangedButton->setGeometry(QRect(QPoint(MessageText->width() - size.width(), 0), size));
  // After a failed run: a "Details…" button in the bottom right corner of
  // the message area, below the failure text, and the same entry in the
  // area's menu. It says the cause again and what to do about it.
  Details = new QAction(QStringLiteral("Details\u2026"), this);
  Details->setObjectName(QStringLiteral("Details"));
  MessageText->addAction(Details);
  DetailsButton = new QPushButton(Details->text(), MessageText);
  DetailsButton->setObjectName(QStringLiteral("DetailsButton"));
  DetailsButton->setAccessibleName(QStringLiteral("Details of the failure"));
  DetailsButton->setToolTip(QStringLiteral("Why the conversion failed, and what to do"));
  const QSize detailsSize(DetailsButton->sizeHint().width(), size.height());
  DetailsButton->setGeometry(QRect(QPoint(MessageText->width() - detailsSize.width(),
                                          MessageText->height() - detailsSize.height()),
                                   detailsSize));
  MessageMenuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
  MessageMenuKey->setContext(Qt::WindowShortcut);

  // The message area itself never takes the focus; its buttons (one at a
  // time is shown) have the area's place in the keyboard order.
  MessageText->setFocusPolicy(Qt::NoFocus);
  const std::array<QWidget*, 10> tabOrder{OpenButtonQBD, OpenQBD,    OpenFolderButton,  ConvertButton, CloseButton,
                                          QBDSource,     QBDVersion, WhatChangedButton, DetailsButton, QBDDestination};
  for (std::size_t i = 0; i + 1 < tabOrder.size(); ++i) setTabOrder(tabOrder[i], tabOrder[i + 1]);

  connect(OpenQBD, &QToolButton::clicked, this, &MainWindow::OpenQBD_Click);
  connect(OpenButtonQBD, &QPushButton::clicked, this, &MainWindow::OpenButtonQBD_Click);
  connect(ConvertButton, &QPushButton::clicked, this, &MainWindow::ConvertButton_Click);
  connect(CloseButton, &QPushButton::clicked, this, &MainWindow::CloseButton_Click);
  connect(WhatChanged, &QAction::triggered, this, &MainWindow::WhatChanged_Click);
  connect(WhatChangedButton, &QPushButton::clicked, this, &MainWindow::WhatChanged_Click);
  connect(Details, &QAction::triggered, this, &MainWindow::Details_Click);
  connect(DetailsButton, &QPushButton::clicked, this, &MainWindow::Details_Click);
  connect(OpenFolderButton, &QPushButton::clicked, this, &MainWindow::OpenFolder_Click);
  connect(MessageMenuKey, &QShortcut::activated, this, &MainWindow::OpenMessageMenu);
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

void MainWindow::FitMessage() {
  // The design holds every text of the program at its font; a larger font,
  // or a face with taller lines than the design's, needs more lines.
  const int wanted = MessageText->heightForWidth(MessageText->width()) - Px(kMessagePlace.height);
  // No taller than the screen's free area holds, with the window's frame.
  const QRect available = screen()->availableGeometry();
  const int frame = frameGeometry().height() - height();
  const int room = available.height() - frame - Px(kClientHeight);
  const int extra = std::clamp(wanted, 0, std::max(room, 0));
  const int grow = extra - messageExtra_;
  if (grow == 0) return;
  messageExtra_ = extra;
  // What lies below the message area moves down by as much as it grows.
  const auto lower = [grow](QWidget* widget) { widget->move(widget->x(), widget->y() + grow); };
  MessageText->resize(MessageText->width(), MessageText->height() + grow);
  lower(DetailsButton);
  lower(ProgressBar1);
  Frame1->resize(Frame1->width(), Frame1->height() + grow);
  for (QWidget* button : {OpenFolderButton, OpenButtonQBD, ConvertButton, CloseButton}) lower(button);
  setFixedSize(width(), height() + grow);
  // A window that now reaches below the free area moves up into it.
  const int below = frameGeometry().bottom() - available.bottom();
  if (below > 0) move(x(), std::max(available.top(), y() - below));
}

void MainWindow::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::FontChange && MessageText != nullptr) FitMessage();
}

void MainWindow::OpenMessageMenu() {
  if (Offering() && !running_) MessageText->PopUpMenu(QPoint(), true);
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
  // The menu key, wherever the focus is, opens the message area's menu.
  if (event->reason() != QContextMenuEvent::Mouse && Offering() && !running_) {
    OpenMessageMenu();
    event->accept();
    return;
  }
  QDialog::contextMenuEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (running_ && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::ContextMenu:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
      case QEvent::Close:
        event->ignore();
        return true;
      default:
        break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

namespace {

// The local files and folders of a drag; none when any of it is something else.
QStringList DroppedPaths(const QMimeData* data) {
  QStringList paths;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) return {};
    paths << url.toLocalFile();
  }
  return paths;
}

}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedPaths(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QStringList paths = DroppedPaths(event->mimeData());
  if (paths.isEmpty()) return;
  event->acceptProposedAction();
  // Opened once the drop has ended, so that a message box of the
  // identification does not hold up the program the files came from. Several
  // files or a folder go to "Convert layouts"; one file is opened here.
  QTimer::singleShot(0, this, [this, paths] {
    if (ForConvertLayouts(paths)) {
      OpenLayouts(paths);
    } else {
      OpenFile(paths.first());
    }
  });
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
