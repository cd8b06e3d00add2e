#include "ui/main_window.hpp"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <array>
#include <filesystem>

#include "conversion/identify.hpp"
#include "conversion/mappings.hpp"
#include "render/run_review.hpp"
#include "ui/changes_dialog.hpp"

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

std::filesystem::path ToPath(const QString& path) { return std::filesystem::path(path.toStdString()); }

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

// The message area: a label that shows the status text and, once a run has
// something to show, offers it in a context menu: its actions that are
// enabled, by a right click, the menu key or Shift+F10. The menu pops up
// without a nested event loop. With no such action the label behaves as any
// plain label, and the event goes on to the window.
class MessageArea final : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override {
    QList<QAction*> offered;
    for (QAction* action : actions()) {
      if (action->isVisible() && action->isEnabled()) offered << action;
    }
    if (offered.isEmpty()) {
      QLabel::contextMenuEvent(event);
      return;
    }
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addActions(offered);
    // From the keyboard, below the first line of the text rather than
    // wherever the mouse happens to be.
    const QPoint at = event->reason() == QContextMenuEvent::Mouse
                          ? event->globalPos()
                          : mapToGlobal(QPoint(fontMetrics().averageCharWidth(), fontMetrics().height()));
    menu->popup(at);
    // Enter then takes the first entry, as in any menu opened by a key.
    if (event->reason() != QContextMenuEvent::Mouse) menu->setActiveAction(offered.first());
    event->accept();
  }

  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
      QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), mapToGlobal(QPoint()), event->modifiers());
      QCoreApplication::sendEvent(this, &menu);
      if (menu.isAccepted()) return;
    }
    QLabel::keyPressEvent(event);
  }

  // A label draws no focus; a keyboard user needs to see where it is.
  void focusInEvent(QFocusEvent* event) override {
    QLabel::focusInEvent(event);
    update();
  }
  void focusOutEvent(QFocusEvent* event) override {
    QLabel::focusOutEvent(event);
    update();
  }
  void paintEvent(QPaintEvent* event) override {
    QLabel::paintEvent(event);
    if (!hasFocus()) return;
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    option.backgroundColor = palette().color(QPalette::Window);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
  }
};

// Paints `widget` at once while a run holds the user-interface thread, so that
// what the run reports is seen while it lasts.
void Refresh(QWidget* widget, bool running) {
  if (running && widget->isVisible()) widget->repaint();
}

// The icons of the window are PNG files in resources, read here with Qt's
// built-in PNG reader alone. QIcon::addFile() and QPixmap::load() first ask
// every image-format plugin whether it reads the file, which loads all of
// them (TIFF, WebP, MNG, ... with their libraries) before the window can
// show; with the format given and detection off, QImageReader goes straight
// to the built-in reader. Adds nothing when a file cannot be read.
void AddPng(QIcon& icon, const QString& path) {
  QImageReader reader(path, "png");
  reader.setAutoDetectImageFormat(false);
  const QImage image = reader.read();
  if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
}

// A 16 x 16 open icon: the desktop theme's where it has one, else the one of
// Qt's own styles (which QStyle::standardIcon would read through addFile()).
QIcon OpenIcon(const QStyle& style) {
  const QString name = QStringLiteral("document-open");
  if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
  QIcon icon;
  for (const int size : {16, 32}) {
    AddPng(icon, QStringLiteral(":/qt-project.org/styles/commonstyle/images/standardbutton-open-%1.png").arg(size));
  }
  return icon.isNull() ? style.standardIcon(QStyle::SP_DialogOpenButton) : icon;
}

}  // namespace

QIcon ApplicationIcon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    AddPng(icon, QStringLiteral(":/qbd-gui/icons/hicolor/%1x%1/apps/qbd-gui.png").arg(size));
  }
  return icon;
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
      reviewed->sourcePath = std::filesystem::path(run.State.SourcePath);
      reviewed->sourceFolder = std::filesystem::path(run.State.SourceFolder);
      reviewed->destination = std::filesystem::path(run.State.DestinationPath);
      last = std::move(reviewed);
    } catch (...) {
      last.reset();
    }
  }

  std::unique_ptr<ReviewedRun> last;  // of the last run, if it wrote its document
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
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(ToQString(kApplicationTitle));
  setWindowIcon(ApplicationIcon());
  setFont(WindowFont());
  setFixedSize(Px(kClientWidth), Px(kClientHeight));
  setAcceptDrops(true);
  CreateControls();
  move(screen()->availableGeometry().center() - rect().center());
  Form_Load();
}

MainWindow::~MainWindow() {
  if (running_) qApp->removeEventFilter(this);
  if (busy_) QGuiApplication::restoreOverrideCursor();
}

void MainWindow::CreateControls() {
  const QString title = ToQString(kApplicationTitle);
  const auto button = [this](const char* name, const char* caption, Twips place, const QString& tip) {
    auto* b = new QPushButton(QString::fromLatin1(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(tip);
    Place(b, place);
    return b;
  };
  OpenButtonQBD = button("OpenButtonQBD", "&Open", {2145, 4080, 1365, 360}, title);
  OpenButtonQBD->setDefault(true);
  ConvertButton = button("ConvertButton", "Con&vert", {3607, 4080, 1365, 360}, title);
  CloseButton = button("CloseButton", "&Close", {5070, 4080, 1365, 360}, QStringLiteral("Close \"%1\"").arg(title));

  Frame1 = new QGroupBox(QStringLiteral("Quorbi Project"), this);
  Frame1->setObjectName(QStringLiteral("Frame1"));
  Place(Frame1, {120, 120, 6315, 3825});

  for (const Caption& caption : kCaptions) {
    auto* label = new QLabel(QString::fromLatin1(caption.text), Frame1);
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

  OpenQBD = new QToolButton(Frame1);
  OpenQBD->setObjectName(QStringLiteral("OpenQBD"));
  OpenQBD->setIcon(OpenIcon(*style()));
  OpenQBD->setIconSize(QSize(16, 16));
  OpenQBD->setToolTip(QStringLiteral("Open QBD File"));
  OpenQBD->setFocusPolicy(Qt::StrongFocus);
  Place(OpenQBD, {5835, 315, 315, 315});

  QBDVersion = new QComboBox(Frame1);
  QBDVersion->setObjectName(QStringLiteral("QBDVersion"));
  QBDVersion->setEnabled(false);
  Place(QBDVersion, {1140, 645, 5010, 315});

  QBDDestination = displayBox("QBDDestination", {1140, 975, 5010, 315});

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
  Place(MessageText, {1140, 1665, 5025, 1710});

  ProgressBar1 = new QProgressBar(Frame1);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setTextVisible(false);
  Place(ProgressBar1, {135, 3405, 6015, 240});

  // What the last run changed, offered in the message area's context menu.
  WhatChanged = new QAction(QStringLiteral("What changed\u2026"), this);
  WhatChanged->setObjectName(QStringLiteral("WhatChanged"));
  MessageText->addAction(WhatChanged);

  // The message area takes the focus from the keyboard only while it offers
  // something; its place in the order is kept all the same.
  MessageText->setFocusPolicy(Qt::TabFocus);
  const std::array<QWidget*, 8> tabOrder{OpenButtonQBD, OpenQBD,    ConvertButton, CloseButton,
                                         QBDSource,     QBDVersion, MessageText,   QBDDestination};
  for (std::size_t i = 0; i + 1 < tabOrder.size(); ++i) setTabOrder(tabOrder[i], tabOrder[i + 1]);
  MessageText->setFocusPolicy(Qt::NoFocus);

  connect(OpenQBD, &QToolButton::clicked, this, &MainWindow::OpenQBD_Click);
  connect(OpenButtonQBD, &QPushButton::clicked, this, &MainWindow::OpenButtonQBD_Click);
  connect(ConvertButton, &QPushButton::clicked, this, &MainWindow::ConvertButton_Click);
  connect(CloseButton, &QPushButton::clicked, this, &MainWindow::CloseButton_Click);
  connect(WhatChanged, &QAction::triggered, this, &MainWindow::WhatChanged_Click);
}

void MainWindow::Form_Load() {
  for (int code = 0; code < kVersionCount; ++code) QBDVersion->addItem(ToQString(VersionEntry(code)));
  QBDVersion->setCurrentIndex(kNotIdentified);
  ConvertButton->setEnabled(false);
  ProgressBar1->hide();
  SetStatus(kStatusLoaded);
  OfferChanges(nullptr);
  OpenButtonQBD->setFocus();
}

void MainWindow::OpenQBD_Click() {
  ProgressBar1->hide();
  Identify(dialogs_.AskOpenPath(this));
  // Every conversion starts with an empty picture list.
  pictures_.Clear();
}

void MainWindow::OpenButtonQBD_Click() { OpenQBD_Click(); }

void MainWindow::OpenFile(const QString& path) {
  ProgressBar1->hide();
  Identify(ChosenFileFor(path));
  pictures_.Clear();
}

void MainWindow::Identify(const ChosenFile& chosen) {
  // A cancelled dialog, or a name that is no file, changes nothing.
  if (chosen.path.isEmpty() || !IsFileExist(ToPath(chosen.path))) return;

  OfferChanges(nullptr);
  QBDDestination->clear();
  state_.SourcePath = chosen.path.toStdString();
  state_.SourceFolder = chosen.folder.toStdString();
  QBDVersion->setCurrentIndex(GetVersion(ToPath(chosen.path), *this));
  QBDSource->setText(chosen.path);

  const int version = QBDVersion->currentIndex();
  if (version == kVersion70) {
    SetConvertEnabled(false);
    SetStatus(kStatusAlreadyConverted);
  } else if (version > kNotIdentified) {
    SetConvertEnabled(true);
    ConvertButton->setFocus();
    SetStatus(kStatusIdentified);
  } else {
    SetConvertEnabled(false);
    SetStatus(kStatusNotIdentified);
  }
}

void MainWindow::ConvertButton_Click() {
  OfferChanges(nullptr);
  reviewer_->last.reset();
  RunGuard guard(*this);
  state_.Version = static_cast<std::int16_t>(QBDVersion->currentIndex());
  const Outcome outcome = RunConversion(state_, *this, pictures_, PixelSizeFromDpi(screen()->logicalDotsPerInchX()));
  if (outcome == Outcome::kDone) OfferChanges(std::move(reviewer_->last));
  reviewer_->last.reset();
}

void MainWindow::CloseButton_Click() { close(); }

void MainWindow::WhatChanged_Click() {
  if (changes_ != nullptr && !running_) dialogs_.ShowChanges(this, *changes_);
}

void MainWindow::OfferChanges(std::unique_ptr<ReviewedRun> run) {
  changes_ = std::move(run);
  const bool offered = changes_ != nullptr;
  WhatChanged->setEnabled(offered);
  WhatChanged->setVisible(offered);
  MessageText->setToolTip(offered ? ChangesToolTip(changes_->review.report) : QString());
  if (!offered && MessageText->hasFocus()) OpenButtonQBD->setFocus();
  MessageText->setFocusPolicy(offered ? Qt::TabFocus : Qt::NoFocus);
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

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.size() == 1 && urls.first().isLocalFile()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.size() != 1 || !urls.first().isLocalFile()) return;
  event->acceptProposedAction();
  // Opened once the drop has ended, so that a message box of the
  // identification does not hold up the program the file came from.
  const QString path = urls.first().toLocalFile();
  QTimer::singleShot(0, this, [this, path] { OpenFile(path); });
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
  MessageText->setText(ToQString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
  Refresh(MessageText, running_);
}

std::string MainWindow::AskDestination() {
  QString path;
  {
    CursorPause pause(*this);
    path = dialogs_.AskSavePath(this);
  }
  // Where the dialog was, the window is painted again before the run goes on.
  Refresh(this, running_);
  return path.toStdString();
}

void MainWindow::ShowDestination(std::string_view path) {
  QBDDestination->setText(ToQString(path));
  Refresh(QBDDestination, running_);
}

void MainWindow::ShowMessage(std::string_view text, MessageIcon icon) {
  {
    CursorPause pause(*this);
    dialogs_.ShowMessageBox(this, ToQString(text), icon);
  }
  Refresh(this, running_);
}

}  // namespace qbd::ui
