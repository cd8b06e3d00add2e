#include "ui/main_window.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDateTime>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPixmapCache>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <array>
#include <filesystem>

#include <png.h>

#include "conversion/identify.hpp"
#include "conversion/mappings.hpp"
#include "render/run_review.hpp"
#include "ui/changes_dialog.hpp"
#include "ui/convert_layouts_window.hpp"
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

// The message area: a label that shows the status text and, once a run has
// something to show, offers it in a context menu: its actions that are
// enabled, by a right click, or from the keyboard through the window (the
// menu key or Shift+F10 anywhere). The menu pops up without a nested event
// loop. With no such action the label behaves as any plain label, and the
// event goes on to the window.
//
// For assistive technology the message is the area's name and its text
// (MessageAccessible); the caption "Message:" labels it as its buddy.
class MessageArea final : public QLabel {
 public:
  using QLabel::QLabel;

  // Shows `message` and announces the change: QLabel::setText() sends
  // NameChanged itself, as the area has no accessible name of its own (one
  // would hide the message), and the text interface is told what text
  // replaced what.
  void SetMessage(const QString& message) {
    const QString before = text();
    if (message == before) return;
    setText(message);
    QAccessibleTextUpdateEvent event(this, 0, before, message);
    QAccessible::updateAccessibility(&event);
  }

  // Pops up the menu at `globalAt`, or below the first line of the text when
  // it is opened from the keyboard; false when nothing is offered.
  bool PopUpMenu(QPoint globalAt, bool fromKeyboard) {
    QList<QAction*> offered;
    for (QAction* action : actions()) {
      if (action->isVisible() && action->isEnabled()) offered << action;
    }
    if (offered.isEmpty()) return false;
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addActions(offered);
    if (fromKeyboard) globalAt = mapToGlobal(QPoint(fontMetrics().averageCharWidth(), fontMetrics().height()));
    menu->popup(globalAt);
    // Enter then takes the first entry, as in any menu opened by a key.
    if (fromKeyboard) menu->setActiveAction(offered.first());
    return true;
  }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override {
    if (PopUpMenu(event->globalPos(), event->reason() != QContextMenuEvent::Mouse)) {
      event->accept();
    } else {
      QLabel::contextMenuEvent(event);
    }
  }
};

// What a screen reader reads of the message area: the message, as the name
// of a static text and as its text, read only, with no caret and no
// selection. QLabel's own interface has no text interface, and a fixed name
// would hide the message. Labelled by the caption whose buddy it is, as any
// widget.
class MessageAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit MessageAccessible(MessageArea* area) : QAccessibleWidget(area, QAccessible::StaticText) {}

  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? Message() : QAccessibleWidget::text(t);
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  QString text(int startOffset, int endOffset) const override {
    return Message().mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return static_cast<int>(Message().size()); }
  void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  // Where each character is drawn is the label's own business; none is told.
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = offset;
    return {};
  }

 private:
  QString Message() const { return static_cast<const QLabel*>(widget())->text(); }
};

// Gives the message area its interface. MessageArea has no meta-object of its
// own, so Qt asks under "QLabel", the first class name it finds.
QAccessibleInterface* MessageAccessibleFactory(const QString&, QObject* object) {
  auto* area = dynamic_cast<MessageArea*>(object);
  return area != nullptr ? new MessageAccessible(area) : nullptr;
}

// Paints `widget` at once while a run holds the user-interface thread, so that
// what the run reports is seen while it lasts.
void Refresh(QWidget* widget, bool running) {
  if (running && widget->isVisible()) widget->repaint();
}

// The pictures the window shows at start (its icons, the style's frame of
// the group box) are PNG files in resources, decoded here with libpng's
// simplified reader. Any QImageReader, even one told the format, first has
// every image-format plugin listed, and unless its format detection is off
// (which QIcon::addFile() and QPixmap::load() cannot ask for) it loads them
// all, with their libraries, before the window can show. A null image when
// the resource is missing or no PNG.
QImage ReadPng(const QString& resource) {
  QFile file(resource);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray data = file.readAll();
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&png, data.constData(), static_cast<std::size_t>(data.size())) == 0) return {};
  // QImage::Format_ARGB32 is one 32-bit value a pixel, alpha in the high byte.
  png.format = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
  QImage image(static_cast<int>(png.width), static_cast<int>(png.height), QImage::Format_ARGB32);
  if (image.isNull() ||
      png_image_finish_read(&png, nullptr, image.bits(), static_cast<png_int_32>(image.bytesPerLine()), nullptr) == 0) {
    png_image_free(&png);
    return {};
  }
  return image;
}

// Adds nothing when the file cannot be read.
void AddPng(QIcon& icon, const QString& resource) {
  const QImage image = ReadPng(resource);
  if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
}

// The key under which QPixmap::load() keeps the picture of file `name` in the
// pixmap cache: "qt_pixmap", the absolute path, then the file's modification
// time in seconds, its size and the pixmap type (0), each written as the
// bytes of the value in memory order, the low half of each byte first.
QString PixmapCacheKey(const QString& name) {
  const QFileInfo info(name);
  QString key = QStringLiteral("qt_pixmap") + info.absoluteFilePath();
  const auto append = [&key](auto value) {
    constexpr char kHex[] = "0123456789abcdef";
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    for (std::size_t i = 0; i < sizeof(value); ++i) {
      key += QLatin1Char(kHex[bytes[i] & 0xF]);
      key += QLatin1Char(kHex[bytes[i] >> 4]);
    }
  };
  append(static_cast<quint32>(info.lastModified().toSecsSinceEpoch()));
  append(static_cast<quint64>(info.size()));
  append(quint32{0});
  return key;
}

// Qt's Fusion style draws the frame of a group box from a PNG of Qt's
// resources, which it reads by name alone through QPixmap; QImageReader then
// asks every image-format plugin whether it reads the file, and so loads
// them all, with their libraries, during the window's first paint. Read here
// and put in the pixmap cache under the key that QPixmap gives the name, the
// picture is found there instead. Styles that do
// not use it lose nothing.
void PreloadStylePixmaps() {
  const QString name = QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png");
  const QString key = PixmapCacheKey(name);
  QPixmap cached;
  if (QPixmapCache::find(key, &cached)) return;
  const QImage image = ReadPng(name);
  if (!image.isNull()) QPixmapCache::insert(key, QPixmap::fromImage(image));
}

// A 16 x 16 open icon: the one of Qt's own styles, read as the icons are.
// The desktop theme's would need the theme looked up, and its files read by
// name (loading every image-format plugin), before the window can show;
// QStyle::standardIcon would read through addFile() as well.
QIcon OpenIcon(const QStyle& style) {
  QIcon icon;
  for (const int size : {16, 32}) {
    AddPng(icon, QStringLiteral(":/qt-project.org/styles/commonstyle/images/standardbutton-open-%1.png").arg(size));
  }
  return icon.isNull() ? style.standardIcon(QStyle::SP_DialogOpenButton) : icon;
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
  return QStringLiteral("Cannot open %1: %2.").arg(path, QLatin1String(cause));
}

QIcon ApplicationIcon() {
  QIcon icon;
  for (const int size : kWindowIconSizes) {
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
      reviewed->sourcePath = PathFromUtf8(run.State.SourcePath);
      reviewed->sourceFolder = PathFromUtf8(run.State.SourceFolder);
      reviewed->destination = PathFromUtf8(run.State.DestinationPath);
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
  // The application's icon where main() has set it, else its own.
  if (QGuiApplication::windowIcon().isNull()) setWindowIcon(ApplicationIcon());
  setFont(WindowFont());
  setFixedSize(Px(kClientWidth), Px(kClientHeight));
  setAcceptDrops(true);
  PreloadStylePixmaps();
  [[maybe_unused]] static const bool messageAccessible =
      (QAccessible::installFactory(&MessageAccessibleFactory), true);
  CreateControls();
  move(screen()->availableGeometry().center() - rect().center());
  Form_Load();
}

MainWindow::~MainWindow() {
  // A "Convert layouts" still open stops its run and waits for it.
  for (const QPointer<ConvertLayoutsWindow>& layouts : layoutsWindows_) delete layouts.data();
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
  Place(MessageText, {1140, 1665, 5025, 1710});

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
  MessageMenuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), this);
  MessageMenuKey->setContext(Qt::WindowShortcut);

  // The message area itself never takes the focus; its button has the area's
  // place in the keyboard order.
  MessageText->setFocusPolicy(Qt::NoFocus);
  const std::array<QWidget*, 8> tabOrder{OpenButtonQBD, OpenQBD,    ConvertButton,     CloseButton,
                                         QBDSource,     QBDVersion, WhatChangedButton, QBDDestination};
  for (std::size_t i = 0; i + 1 < tabOrder.size(); ++i) setTabOrder(tabOrder[i], tabOrder[i + 1]);

  connect(OpenQBD, &QToolButton::clicked, this, &MainWindow::OpenQBD_Click);
  connect(OpenButtonQBD, &QPushButton::clicked, this, &MainWindow::OpenButtonQBD_Click);
  connect(ConvertButton, &QPushButton::clicked, this, &MainWindow::ConvertButton_Click);
  connect(CloseButton, &QPushButton::clicked, this, &MainWindow::CloseButton_Click);
  connect(WhatChanged, &QAction::triggered, this, &MainWindow::WhatChanged_Click);
  connect(WhatChangedButton, &QPushButton::clicked, this, &MainWindow::WhatChanged_Click);
  connect(MessageMenuKey, &QShortcut::activated, this, &MainWindow::OpenMessageMenu);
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
    static_cast<MessageArea*>(MessageText)->SetMessage(CannotOpenText(chosen.path));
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

  OfferChanges(nullptr);
  QBDDestination->clear();
  QBDDestination->setToolTip(QString());
  state_.SourcePath = chosen.path.toStdString();
  state_.SourceFolder = chosen.folder.toStdString();
  QBDVersion->setCurrentIndex(GetVersion(ToPath(chosen.path), *this));
  QBDSource->setText(chosen.path);
  QBDSource->setToolTip(chosen.path);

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
  if (!offered && WhatChangedButton->hasFocus()) OpenButtonQBD->setFocus();
  WhatChanged->setEnabled(offered);
  WhatChanged->setVisible(offered);
  WhatChangedButton->setVisible(offered);
  MessageMenuKey->setEnabled(offered);
  MessageText->setToolTip(offered ? ChangesToolTip(changes_->review.report) : QString());
  WhatChangedButton->setToolTip(offered ? ChangesCounts(changes_->review.report) : QString());
}

void MainWindow::OpenMessageMenu() {
  if (changes_ != nullptr && !running_) static_cast<MessageArea*>(MessageText)->PopUpMenu(QPoint(), true);
}

void MainWindow::contextMenuEvent(QContextMenuEvent* event) {
  // The menu key, wherever the focus is, opens the message area's menu.
  if (event->reason() != QContextMenuEvent::Mouse && changes_ != nullptr && !running_) {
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
  static_cast<MessageArea*>(MessageText)
      ->SetMessage(ToQString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
  Refresh(MessageText, running_);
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
  QBDDestination->setText(ToQString(path));
  QBDDestination->setToolTip(QBDDestination->text());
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
