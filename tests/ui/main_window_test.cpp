// The window as a user sees it: texts, which buttons are available and
// focused, the progress bar, the destination box and the message boxes, with
// the file dialogs and message boxes answered by the test.

#include "ui/main_window.hpp"

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTextLayout>
#include <QThread>
#include <QDeadlineTimer>
#include <QToolButton>
#include <functional>

#include "build_config.hpp"
#include "conversion/conversion.hpp"
#include "imaging/qt_picture_list.hpp"
#include "support/files.hpp"
#include "support/system.hpp"
#include "support/legacy_builder.hpp"
#include "ui/changes_dialog.hpp"
#include "ui/open_check.hpp"

namespace {

namespace fs = std::filesystem;
using qbd::MessageIcon;
using qbd::test::TempDir;

QString QPath(const fs::path& path) { return QString::fromStdString(path.string()); }
QString QText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

const qbd::Bytes kTag70 = {0x37, 0x2E, 0x30, 0x2E, 0x30, 0xDF, 0x31, 0x35};

// Answers the window's dialogs from lists the test fills, and notes what the
// user was shown.
class FakeDialogs final : public qbd::ui::Dialogs {
 public:
  struct Box {
    QString text;
    MessageIcon icon;
    QWidget* owner;
  };

  QStringList openAnswers;  // an empty text (or none left) cancels
  QStringList saveAnswers;
  QList<bool> yesNoAnswers;  // none left: No, the default
  std::function<void()> whileSaving;  // what the user does while the save dialog is up
  int openQuestions = 0;
  int saveQuestions = 0;
  QStringList proposed;  // what each save dialog proposed, and the source it was given
  QStringList sources;
  QStringList questions;  // each Yes/No question asked
  QList<Box> boxes;
  // Each "What changed" asked for: its owner, and the rows of the dialog's
  // table of changes, their cells joined by " | ".
  struct Changes {
    QWidget* owner;
    QStringList rows;
    QString destination;
  };
  QList<Changes> changesShown;
  bool busyPointerOverDialog = false;

  qbd::ui::ChosenFile AskOpenPath(QWidget*) override {
    ++openQuestions;
    NotePointer();
    const QString path = openAnswers.isEmpty() ? QString() : openAnswers.takeFirst();
    return path.isEmpty() ? qbd::ui::ChosenFile{} : qbd::ui::ChosenFileFor(path);
  }
  QString AskSavePath(QWidget*, const QString& proposal, const QString& source) override {
    ++saveQuestions;
    proposed << proposal;
    sources << source;
    NotePointer();
    if (whileSaving) whileSaving();
    return saveAnswers.isEmpty() ? QString() : saveAnswers.takeFirst();
  }
  bool AskYesNo(QWidget*, const QString& question) override {
    questions << question;
    NotePointer();
    return !yesNoAnswers.isEmpty() && yesNoAnswers.takeFirst();
  }
  void ShowMessageBox(QWidget* owner, const QString& text, MessageIcon icon) override {
    NotePointer();
    boxes.append({text, icon, owner});
  }
  void ShowChanges(QWidget* owner, const qbd::ui::ReviewedRun& run) override {
    const qbd::ui::ChangesDialog dialog(run, owner);
    QStringList rows;
    const QTableWidget* table = dialog.ChangesTable();
    for (int row = 0; row < table->rowCount(); ++row) {
      QStringList cells;
      for (int column = 0; column < table->columnCount(); ++column) cells << table->item(row, column)->text();
      rows << cells.join(QStringLiteral(" | "));
    }
    changesShown.append({owner, rows, QString::fromStdString(run.destination.string())});
  }

 private:
  void NotePointer() { busyPointerOverDialog |= QGuiApplication::overrideCursor() != nullptr; }
};

// One window, shown, with its dialogs and picture list.
struct Fixture {
  FakeDialogs dialogs;
  qbd::QtPictureList pictures;
  qbd::ui::MainWindow window{dialogs, pictures};

  Fixture() {
    window.show();
    // Focus and keys reach the window only once it is active.
    if (!QTest::qWaitForWindowActive(&window)) QTest::qFail("the window did not become active", __FILE__, __LINE__);
  }

  template <class Widget>
  Widget* Get(const char* name) {
    auto* widget = window.findChild<Widget*>(QString::fromLatin1(name));
    if (widget == nullptr) qFatal("no control %s", name);
    return widget;
  }
  QPushButton* OpenButton() { return Get<QPushButton>("OpenButtonQBD"); }
  QPushButton* ConvertButton() { return Get<QPushButton>("ConvertButton"); }
  QPushButton* CloseButton() { return Get<QPushButton>("CloseButton"); }
  QComboBox* Version() { return Get<QComboBox>("QBDVersion"); }
  QLineEdit* Source() { return Get<QLineEdit>("QBDSource"); }
  QLineEdit* Destination() { return Get<QLineEdit>("QBDDestination"); }
  QProgressBar* Progress() { return Get<QProgressBar>("ProgressBar1"); }
  QLabel* Message() { return Get<QLabel>("MessageText"); }
  QString Status() { return Message()->text(); }
  // What a screen reader reads of the message area: its accessible name,
  // which its text interface must give too.
  QString MessageRead() {
    QAccessibleInterface* area = QAccessible::queryAccessibleInterface(Message());
    if (area == nullptr || area->textInterface() == nullptr) qFatal("the message area has no text interface");
    const QString name = area->text(QAccessible::Name);
    QAccessibleTextInterface* text = area->textInterface();
    if (text->text(0, text->characterCount()) != name) qFatal("the name and the text of the message area disagree");
    return name;
  }
  QPushButton* WhatChangedButton() { return Get<QPushButton>("WhatChangedButton"); }
  QAction* WhatChanged() {
    auto* action = window.findChild<QAction*>(QStringLiteral("WhatChanged"));
    if (action == nullptr) qFatal("no action WhatChanged");
    return action;
  }
  // The context menu of the message area, opened by a right click, or null
  // when it offers none.
  QMenu* MessageMenu(QContextMenuEvent::Reason reason = QContextMenuEvent::Mouse) {
    const QPoint at(10, 10);
    QContextMenuEvent event(reason, at, Message()->mapToGlobal(at));
    QCoreApplication::sendEvent(Message(), &event);
    return VisibleMenu();
  }
  QMenu* VisibleMenu() {
    for (QMenu* menu : Message()->findChildren<QMenu*>()) {
      if (menu->isVisible()) return menu;
    }
    return nullptr;
  }
  // Whether the message area offers what the last run changed, every way a
  // user could find it.
  bool OffersChanges() {
    const bool offered = WhatChanged()->isEnabled() && WhatChanged()->isVisible();
    if (offered != !Message()->toolTip().isEmpty() || offered != WhatChangedButton()->isVisible()) {
      qFatal("the tooltip, the button and the entry of the message area disagree");
    }
    if (offered != MenuOffers(WhatChanged())) qFatal("the context menu disagrees with the entry");
    return offered;
  }
  QPushButton* DetailsButton() { return Get<QPushButton>("DetailsButton"); }
  QAction* Details() {
    auto* action = window.findChild<QAction*>(QStringLiteral("Details"));
    if (action == nullptr) qFatal("no action Details");
    return action;
  }
  // Whether the message area offers "Details…" of a failed run, every way a
  // user could find it.
  bool OffersDetails() {
    const bool offered = Details()->isEnabled() && Details()->isVisible();
    if (offered != DetailsButton()->isVisible()) qFatal("the button and the entry of the message area disagree");
    if (offered != MenuOffers(Details())) qFatal("the context menu disagrees with the entry");
    return offered;
  }
  // Whether the context menu of the message area has `action`.
  bool MenuOffers(QAction* action) {
    QMenu* menu = MessageMenu();
    const bool has = menu != nullptr && menu->actions().contains(action);
    if (menu != nullptr) menu->close();
    return has;
  }
  // "Details…" pressed: the text of the message box it shows.
  QString DetailsShown() {
    const qsizetype before = dialogs.boxes.size();
    DetailsButton()->click();
    if (dialogs.boxes.size() != before + 1) qFatal("Details showed no message box");
    return dialogs.boxes.last().text;
  }
  QString Focused() { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); }

  void Open(const QString& answer) {
    dialogs.openAnswers << answer;
    OpenButton()->click();
  }
  void Convert(const QString& answer) {
    dialogs.saveAnswers << answer;
    ConvertButton()->click();
  }
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
  }
};

// Where each line of a label's text is drawn: the label wraps each
// paragraph at its width, from its top left.
QList<QRect> TextLines(const QLabel* label) {
  QList<QRect> lines;
  const QRect area = label->contentsRect();
  qreal top = area.top();
  for (const QString& paragraph : label->text().split('\n')) {
    QTextLayout layout(paragraph, label->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(area.width());
      line.setPosition(QPointF(area.left(), top));
      top += line.height();
      lines << QRectF(line.x(), line.y(), line.naturalTextWidth(), line.height()).toAlignedRect();
    }
    layout.endLayout();
  }
  return lines;
}

void WritePng(const fs::path& path) {
  fs::create_directories(path.parent_path());
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(Qt::red);
  if (!image.save(QPath(path), "PNG")) qFatal("cannot write %s", path.c_str());
}

// A 6.5 layout naming graphics/logo.png, with a text of font size 9 and a
// webcam picture, so that a run raises both warnings.
fs::path WriteLayoutWithPicture(const TempDir& dir) {
  WritePng(dir / "graphics" / "logo.png");
  qbd::test::Legacy65 doc;
  doc.objectCount(4);
  doc.object(1).kind(2).text("logo.png").width(1000).height(500);
  doc.object(2).kind(1).text("Name").fontSize(9);
  doc.object(3).kind(8).width(1000).height(3600);
  return doc.WriteTo(dir / "layout.qbd");
}

const QString kIntroduction = QStringLiteral(
    "Open an QBD file by clicking the Open icon. All QBD files will be converted to the latest version of Quorbi. Pro "
    "and Plus versions of Quorbi use the same structure and will be 100% compatible.");
const QString kIdentified = QStringLiteral(
    "Quorbi Update Utility has been able to identify the version of the QBD file. You can now click on Convert to "
    "update the QBD file to the latest version.");
const QString kAlreadyConverted = QStringLiteral("Your QBD file is already converted to the latest version of Quorbi.");
const QString kNotIdentified =
    QStringLiteral("Quorbi Update Utility was unable to identify the version of the QBD file. Please try again.");
const QString kCancelled = QStringLiteral("Conversion cancelled, you must enter a filename to save the new QBD.");

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
  // "What changed" draws its card on a thread of the pool, with the
  // application's fonts: the drawings end before the application.
  void cleanupTestCase() { QVERIFY(qbd::ui::FinishDrawings(20000)); }

  void controls_data();
  void controls();
  void startState();
  void textsFit_data();
  void textsFit();
  void messageGrowsWithTheFont_data();
  void messageGrowsWithTheFont();
  void tabOrder();
  void openAction_data();
  void openAction();
  void openActionWithoutFile_data();
  void openActionWithoutFile();
  void enterWithNoButtonFocusedOpens();
  void cancelSaveDialog_data();
  void cancelSaveDialog();
  void fullConversion();
  void noCommandWhileRunning();
  void failingRun_data();
  void failingRun();
  void closing_data();
  void closing();
  void dropFile();
  void whatChanged();
  void detailsAfterAMissingPicture();
  void pictureCheckOnOpen_data();
  void pictureCheckOnOpen();
  void staleCheckIsDropped();
  void whatChangedFromTheKeyboard();
  void saveProposal();
  void replacingTheSource_data();
  void replacingTheSource();
  void pathToolTips();
  void fileFromTheCommandLine_data();
  void fileFromTheCommandLine();
  void accessibleNames();
  void messageReadAloud();
};

// Every control in the place that the layout gives in twips (15 to a pixel),
// inside the window or the frame.
void MainWindowTest::controls_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("parent");
  QTest::addColumn<QRect>("twips");
  const auto row = [](const char* name, const char* kind, const char* parent, QRect twips) {
    QTest::newRow(name) << kind << parent << twips;
  };
  row("OpenButtonQBD", "QPushButton", "frmMain", {2145, 4080, 1365, 360});
  row("ConvertButton", "QPushButton", "frmMain", {3607, 4080, 1365, 360});
  row("CloseButton", "QPushButton", "frmMain", {5070, 4080, 1365, 360});
  row("OpenFolderButton", "QPushButton", "frmMain", {683, 4080, 1365, 360});
  row("Frame1", "QGroupBox", "frmMain", {120, 120, 6315, 3825});
  row("Label1", "QLabel", "Frame1", {120, 360, 1005, 315});
  row("QBDSource", "QLineEdit", "Frame1", {1140, 315, 4680, 315});
  row("OpenQBD", "QToolButton", "Frame1", {5835, 315, 315, 315});
  row("Label2", "QLabel", "Frame1", {120, 690, 810, 315});
  row("QBDVersion", "QComboBox", "Frame1", {1140, 645, 5010, 315});
  row("Label3", "QLabel", "Frame1", {120, 1035, 900, 315});
  row("QBDDestination", "QLineEdit", "Frame1", {1140, 975, 5010, 315});
  row("Line1", "QWidget", "Frame1", {120, 1485, 6015, 15});
  row("Line2", "QWidget", "Frame1", {120, 1500, 6015, 15});
  row("Label4", "QLabel", "Frame1", {120, 1665, 915, 285});
  row("MessageText", "QLabel", "Frame1", {1140, 1665, 5025, 1710});
  row("ProgressBar1", "QProgressBar", "Frame1", {135, 3405, 6015, 240});
}

void MainWindowTest::controls() {
  QFETCH(QString, kind);
  QFETCH(QString, parent);
  QFETCH(QRect, twips);
  Fixture f;
  auto* control = f.Get<QWidget>(QTest::currentDataTag());
  QVERIFY(control->inherits(kind.toLatin1()));
  QCOMPARE(control->parentWidget()->objectName(), parent);
  const auto px = [](int t) { return qRound(t / 15.0); };
  QCOMPARE(control->geometry(), QRect(px(twips.x()), px(twips.y()), px(twips.width()), px(twips.height())));
}

// Right after start: the window, its fixed texts, and the Loaded state.
void MainWindowTest::startState() {
  Fixture f;
  QWidget& w = f.window;
  QCOMPARE(w.objectName(), QStringLiteral("frmMain"));
  QCOMPARE(w.windowTitle(), QStringLiteral("Convert QBD"));
  const QList<QSize> iconSizes = {{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}};
  QCOMPARE(w.windowIcon().availableSizes(), iconSizes);
  QCOMPARE(w.size(), QSize(436, 303));
  QCOMPARE(w.minimumSize(), w.maximumSize());
  QVERIFY(!(w.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
  QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);

  QCOMPARE(f.OpenButton()->text(), QStringLiteral("&Open"));
  QCOMPARE(f.ConvertButton()->text(), QStringLiteral("Con&vert"));
  QCOMPARE(f.CloseButton()->text(), QStringLiteral("&Close"));
  QCOMPARE(f.OpenButton()->toolTip(), QStringLiteral("Convert QBD"));
  QCOMPARE(f.ConvertButton()->toolTip(), QStringLiteral("Convert QBD"));
  QCOMPARE(f.CloseButton()->toolTip(), QStringLiteral("Close \"Convert QBD\""));
  QCOMPARE(f.Get<QToolButton>("OpenQBD")->toolTip(), QStringLiteral("Open QBD File"));
  QVERIFY(!f.Get<QToolButton>("OpenQBD")->icon().isNull());
  QCOMPARE(f.Get<QToolButton>("OpenQBD")->iconSize(), QSize(16, 16));
  QCOMPARE(f.Get<QGroupBox>("Frame1")->title(), QStringLiteral("Quorbi Project"));
  QCOMPARE(f.Get<QLabel>("Label1")->text(), QStringLiteral("Source:"));
  QCOMPARE(f.Get<QLabel>("Label2")->text(), QStringLiteral("Version:"));
  QCOMPARE(f.Get<QLabel>("Label3")->text(), QStringLiteral("Destination:"));
  QCOMPARE(f.Get<QLabel>("Label4")->text(), QStringLiteral("Message:"));
  QVERIFY(f.Get<QLabel>("Label4")->font().bold());
  QVERIFY(!f.Get<QLabel>("Label1")->font().bold());
  QCOMPARE(f.Get<QLabel>("Label1")->font().pointSizeF(), 8.25);

  const QStringList entries = {"Open an QBD File", "Quorbi 2002 Plus", "Quorbi Plus 6.2", "Quorbi Plus 6.5",
                               "Quorbi Plus 7.0"};
  QStringList shown;
  for (int i = 0; i < f.Version()->count(); ++i) shown << f.Version()->itemText(i);
  QCOMPARE(shown, entries);
  QCOMPARE(f.Version()->currentIndex(), 0);
  QVERIFY(!f.Version()->isEnabled());
  QVERIFY(!f.Source()->isEnabled());
  QVERIFY(!f.Destination()->isEnabled());
  QVERIFY(f.Source()->text().isEmpty());
  QVERIFY(f.Destination()->text().isEmpty());

  QVERIFY(f.OpenButton()->isDefault());
  QVERIFY(!f.ConvertButton()->isEnabled());
  QVERIFY(f.Progress()->isHidden());
  QCOMPARE(f.Progress()->minimum(), 0);
  QCOMPARE(f.Progress()->maximum(), 100);
  QCOMPARE(f.Status(), kIntroduction);
  QCOMPARE(f.Focused(), QStringLiteral("OpenButtonQBD"));
}

// Whatever sans-serif the machine has, no caption is cut and every status
// text, the longest being "Done!" with both warnings, shows in full.
void MainWindowTest::textsFit_data() {
  QTest::addColumn<QString>("status");
  QTest::newRow("introduction") << QText(qbd::ui::kStatusLoaded);
  QTest::newRow("identified") << QText(qbd::ui::kStatusIdentified);
  QTest::newRow("not identified") << QText(qbd::ui::kStatusNotIdentified);
  QTest::newRow("done with both warnings") << QText(qbd::SuccessText({true, true}));
  QTest::newRow("failure") << QText(qbd::FailureText());
}

void MainWindowTest::textsFit() {
  QFETCH(QString, status);
  Fixture f;
  for (const char* name : {"Label1", "Label2", "Label3", "Label4"}) {
    auto* label = f.Get<QLabel>(name);
    QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(), name);
  }
  for (QPushButton* button : {f.OpenButton(), f.ConvertButton(), f.CloseButton()}) {
    QVERIFY(button->fontMetrics().horizontalAdvance(button->text().remove('&')) + 8 <= button->width());
  }
  QVERIFY(f.Version()->sizeHint().width() <= f.Version()->width());

  static_cast<qbd::Presentation&>(f.window).SetStatus(status.toStdString());
  auto* message = f.Get<QLabel>("MessageText");
  QVERIFY2(message->heightForWidth(message->width()) <= message->height(),
           qPrintable(QStringLiteral("needs %1 px").arg(message->heightForWidth(message->width()))));
}

// At a font taller than the design's, the message area grows with its text,
// and the window with it, as far as the screen holds it; what lies below the
// area moves down with it. At the design's font nothing moves.
void MainWindowTest::messageGrowsWithTheFont_data() {
  QTest::addColumn<qreal>("scale");
  QTest::newRow("design's font") << 1.0;
  QTest::newRow("twice as large") << 2.0;
  QTest::newRow("larger than the screen holds") << 8.0;
}

void MainWindowTest::messageGrowsWithTheFont() {
  QFETCH(qreal, scale);
  TempDir dir;
  Fixture f;
  const QSize designed = f.window.size();
  QFont font = f.window.font();
  font.setPointSizeF(font.pointSizeF() * scale);
  f.window.setFont(font);
  f.Open(QPath(WriteLayoutWithPicture(dir)));
  f.Convert(QPath(dir / "out.qbd"));
  QCOMPARE(f.Status(),
           QStringLiteral("Done!\n\n%1\n\n%2").arg(QText(qbd::kFontSizeWarningText), QText(qbd::kWebcamWarningText)));

  const QLabel* message = f.Message();
  const int needed = message->heightForWidth(message->width());
  const QRect screen = f.window.screen()->availableGeometry();
  const QRect outer = f.window.frameGeometry();
  QVERIFY2(screen.contains(outer),
           qPrintable(QStringLiteral("%1 px high on a screen of %2").arg(outer.height()).arg(screen.height())));
  if (scale == 1.0) QCOMPARE(f.window.size(), designed);
  if (scale <= 2.0) {
    QVERIFY2(message->height() >= needed, qPrintable(QStringLiteral("%1 px of %2").arg(message->height()).arg(needed)));
  }
  // Below the message area, in order: the progress bar, the frame's bottom,
  // the buttons, the window's bottom.
  const auto* frame = f.Get<QGroupBox>("Frame1");
  QVERIFY(message->geometry().bottom() < f.Progress()->geometry().top());
  QVERIFY(frame->rect().contains(f.Progress()->geometry()));
  for (QPushButton* button : {f.OpenButton(), f.ConvertButton(), f.CloseButton()}) {
    QVERIFY(frame->geometry().bottom() < button->geometry().top());
    QVERIFY(f.window.rect().contains(button->geometry()));
  }

  // A shorter text takes the area back towards the design, never below it.
  const int grown = f.window.height();
  f.Open(QPath(dir / "layout.qbd"));
  QCOMPARE(f.Status(), kIdentified);
  QVERIFY(f.window.height() >= designed.height());
  if (scale == 1.0) QCOMPARE(f.window.size(), designed);
  if (scale == 2.0) {
    QVERIFY(f.window.height() < grown);
    QVERIFY(message->height() >= message->heightForWidth(message->width()));
  }
}

// Tab walks the buttons in the layout's order, skipping the display boxes.
void MainWindowTest::tabOrder() {
  TempDir dir;
  Fixture f;
  f.Open(QPath(WriteLayoutWithPicture(dir)));
  QStringList walk{f.Focused()};
  for (int i = 0; i < 5; ++i) {
    f.Key(Qt::Key_Tab);
    walk << f.Focused();
  }
  QCOMPARE(walk,
           QStringList({"ConvertButton", "CloseButton", "OpenButtonQBD", "OpenQBD", "OpenFolderButton", "ConvertButton"}));
}

// The open action with an existing file, from a window that had a run.
void MainWindowTest::openAction_data() {
  QTest::addColumn<qbd::Bytes>("content");
  QTest::addColumn<QString>("entry");
  QTest::addColumn<bool>("convertEnabled");
  QTest::addColumn<QString>("status");
  qbd::Bytes tagged = kTag70;
  tagged.resize(3000);
  QTest::newRow("2002 by its length") << qbd::Bytes(31200) << "Quorbi 2002 Plus" << true << kIdentified;
  QTest::newRow("6.2 by its length") << qbd::Bytes(32457) << "Quorbi Plus 6.2" << true << kIdentified;
  QTest::newRow("6.5 document") << qbd::test::Legacy65().bytes() << "Quorbi Plus 6.5" << true << kIdentified;
  QTest::newRow("7.0 document") << tagged << "Quorbi Plus 7.0" << false << kAlreadyConverted;
  QTest::newRow("no badge layout") << qbd::Bytes{'h', 'e', 'l', 'l', 'o'} << "Open an QBD File" << false
                                   << kNotIdentified;
}

void MainWindowTest::openAction() {
  QFETCH(qbd::Bytes, content);
  QFETCH(QString, entry);
  QFETCH(bool, convertEnabled);
  QFETCH(QString, status);
  TempDir dir;
  Fixture f;
  // First a run that loads a picture, is cancelled and leaves the progress bar.
  f.Open(QPath(WriteLayoutWithPicture(dir)));
  f.pictures.Load(dir / "graphics" / "logo.png");
  f.Convert(QString());
  QVERIFY(f.Progress()->isVisible());

  const fs::path file = dir / "chosen.qbd";
  qbd::test::WriteFileBytes(file, content);
  f.Open(QPath(file));

  QCOMPARE(f.Source()->text(), QPath(file));
  QCOMPARE(f.Version()->currentText(), entry);
  QCOMPARE(f.ConvertButton()->isEnabled(), convertEnabled);
  QCOMPARE(f.Focused(), QString::fromLatin1(convertEnabled ? "ConvertButton" : "OpenButtonQBD"));
  QCOMPARE(f.Status(), status);
  QVERIFY(f.Progress()->isHidden());
  QVERIFY(f.Destination()->text().isEmpty());
  QCOMPARE(f.pictures.Count(), 0);
  QVERIFY(f.dialogs.boxes.isEmpty());
}

// A cancelled open dialog, or a name that is no file, only hides the progress
// bar (and empties the picture list).
void MainWindowTest::openActionWithoutFile_data() {
  QTest::addColumn<QString>("answer");
  QTest::newRow("cancelled") << QString();
  QTest::newRow("no such file") << QStringLiteral("/nonexistent/layout.qbd");
  QTest::newRow("a folder") << QStringLiteral("/tmp");
}

void MainWindowTest::openActionWithoutFile() {
  QFETCH(QString, answer);
  TempDir dir;
  Fixture f;
  const QString layout = QPath(WriteLayoutWithPicture(dir));
  f.Open(layout);
  f.Convert(QString());
  f.pictures.Load(dir / "graphics" / "logo.png");

  f.Open(answer);
  QCOMPARE(f.dialogs.openQuestions, 2);
  QVERIFY(f.Progress()->isHidden());
  QCOMPARE(f.Source()->text(), layout);
  QCOMPARE(f.Version()->currentText(), QStringLiteral("Quorbi Plus 6.5"));
  QVERIFY(!f.ConvertButton()->isEnabled());
  QCOMPARE(f.Status(), kCancelled);
  QCOMPARE(f.pictures.Count(), 0);
}

void MainWindowTest::enterWithNoButtonFocusedOpens() {
  Fixture f;
  QApplication::focusWidget()->clearFocus();
  QTest::keyClick(&f.window, Qt::Key_Return);
  QCOMPARE(f.dialogs.openQuestions, 1);
}

// No destination: nothing is written, and the run says why.
void MainWindowTest::cancelSaveDialog_data() {
  QTest::addColumn<QString>("answer");
  QTest::newRow("cancelled") << QString();
  QTest::newRow("only blanks") << QStringLiteral("   ");
}

void MainWindowTest::cancelSaveDialog() {
  QFETCH(QString, answer);
  TempDir dir;
  Fixture f;
  f.Open(QPath(WriteLayoutWithPicture(dir)));
  f.Convert(answer);

  QCOMPARE(f.dialogs.saveQuestions, 1);
  QCOMPARE(f.Status(), kCancelled);
  QVERIFY(f.Progress()->isVisible());
  QCOMPARE(f.Progress()->value(), 5);
  QVERIFY(!f.ConvertButton()->isEnabled());
  QCOMPARE(f.Focused(), QStringLiteral("OpenButtonQBD"));
  QVERIFY(f.Destination()->text().isEmpty());
  QVERIFY(QGuiApplication::overrideCursor() == nullptr);
  QCOMPARE(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);  // layout, graphics
  QVERIFY(!f.OffersChanges());
}

// A whole run from the window: Enter on the focused Convert button, a
// destination, a 6.5 layout with a picture.
void MainWindowTest::fullConversion() {
  TempDir dir;
  Fixture f;
  const QString layout = QPath(WriteLayoutWithPicture(dir));
  const QString destination = QPath(dir / "converted.qbd");
  f.Open(layout);
  QCOMPARE(f.Focused(), QStringLiteral("ConvertButton"));

  struct Step {
    int value;
    bool busy;
  };
  QList<Step> steps;
  QObject::connect(f.Progress(), &QProgressBar::valueChanged, [&steps](int value) {
    const QCursor* cursor = QGuiApplication::overrideCursor();
    steps.append({value, cursor != nullptr && cursor->shape() == Qt::WaitCursor});
  });
  f.dialogs.saveAnswers << destination;
  f.Key(Qt::Key_Return);

  QCOMPARE(f.dialogs.saveQuestions, 1);
  QVERIFY(f.dialogs.boxes.isEmpty());
  QCOMPARE(f.Status(),
           QStringLiteral("Done!\n\n%1\n\n%2").arg(QText(qbd::kFontSizeWarningText), QText(qbd::kWebcamWarningText)));
  const qbd::Bytes output = qbd::test::ReadFileBytes(dir / "converted.qbd");
  QVERIFY(output.size() > kTag70.size());
  QVERIFY(std::equal(kTag70.begin(), kTag70.end(), output.begin()));

  QList<int> values;
  for (const Step& step : steps) values << step.value;
  QVERIFY2(values.size() >= 6, qPrintable(QStringLiteral("%1 values").arg(values.size())));
  QCOMPARE(values.mid(0, 4), QList<int>({5, 10, 15, 25}));
  QCOMPARE(values.mid(values.size() - 2), QList<int>({95, 100}));
  QVERIFY(std::is_sorted(values.begin(), values.end()));
  for (const Step& step : steps) QVERIFY2(step.busy, qPrintable(QString::number(step.value)));
  QVERIFY(!f.dialogs.busyPointerOverDialog);
  QVERIFY(QGuiApplication::overrideCursor() == nullptr);

  QVERIFY(f.Progress()->isVisible());
  QCOMPARE(f.Progress()->value(), 100);
  QCOMPARE(f.Destination()->text(), destination);
  QVERIFY(!f.ConvertButton()->isEnabled());
  QCOMPARE(f.Focused(), QStringLiteral("OpenButtonQBD"));
  QCOMPARE(f.pictures.Count(), 1);

  // Opening the same file again readies the next run.
  f.Open(layout);
  QVERIFY(f.ConvertButton()->isEnabled());
  QCOMPARE(f.Focused(), QStringLiteral("ConvertButton"));
  QVERIFY(f.Progress()->isHidden());
  QVERIFY(f.Destination()->text().isEmpty());
  QCOMPARE(f.Status(), kIdentified);
  QCOMPARE(f.pictures.Count(), 0);
}

// Clicks, keys and the close box during a run are not taken, then or after.
void MainWindowTest::noCommandWhileRunning() {
  TempDir dir;
  Fixture f;
  f.Open(QPath(WriteLayoutWithPicture(dir)));
  f.dialogs.whileSaving = [&f] {
    QTest::mouseClick(f.OpenButton(), Qt::LeftButton);
    QTest::mouseClick(f.CloseButton(), Qt::LeftButton);
    QTest::keyClick(&f.window, Qt::Key_O, Qt::AltModifier);
    QTest::keyClick(&f.window, Qt::Key_Escape);
    f.window.close();
  };
  f.Convert(QPath(dir / "out.qbd"));
  QTest::qWait(300);  // longer than a button pressed by its mnemonic stays down

  QCOMPARE(f.dialogs.openQuestions, 1);
  QVERIFY(f.window.isVisible());
  QCOMPARE(f.Status(),
           QStringLiteral("Done!\n\n%1\n\n%2").arg(QText(qbd::kFontSizeWarningText), QText(qbd::kWebcamWarningText)));

  // After the run the window takes commands again.
  QTest::mouseClick(f.OpenButton(), Qt::LeftButton);
  QCOMPARE(f.dialogs.openQuestions, 2);
}

// A failing step shows its own message box; the run ends with the failure text.
void MainWindowTest::failingRun_data() {
  QTest::addColumn<qbd::Bytes>("layout");
  QTest::addColumn<QString>("prefix");
  QTest::addColumn<QString>("cause");
  QTest::addColumn<MessageIcon>("icon");
  QTest::addColumn<QString>("details");  // what "Details…" says besides the message box's text
  QTest::addColumn<bool>("pictureCause");  // the message area names the picture, else repeats the box's text
  qbd::test::Legacy65 missingPicture;
  missingPicture.objectCount(2).object(1).kind(2).text("missing.png");
  qbd::test::Legacy65 flatWebcam;
  flatWebcam.objectCount(2).object(1).kind(8).height(0);
  QTest::newRow("loader: missing picture") << missingPicture.bytes() << "Cannot open the QBD 6.5: "
                                           << "object 1 names the picture \"missing.png\", looked for in "
                                           << MessageIcon::kNone << "Put missing.png into " << true;
  QTest::newRow("conversion: webcam of height 0") << flatWebcam.bytes() << "Error while saving the file: "
                                                  << "object 1" << MessageIcon::kCritical
                                                  << QText(qbd::build::kSupportEmail) << false;
}

void MainWindowTest::failingRun() {
  QFETCH(qbd::Bytes, layout);
  QFETCH(QString, prefix);
  QFETCH(QString, cause);
  QFETCH(MessageIcon, icon);
  QFETCH(QString, details);
  QFETCH(bool, pictureCause);
  TempDir dir;
  Fixture f;
  qbd::test::WriteFileBytes(dir / "layout.qbd", layout);
  f.Open(QPath(dir / "layout.qbd"));
  f.Convert(QPath(dir / "out.qbd"));

  QCOMPARE(f.dialogs.boxes.size(), 1);
  const FakeDialogs::Box& box = f.dialogs.boxes.first();
  QVERIFY2(box.text.startsWith(prefix) && box.text.contains(cause), qPrintable(box.text));
  // A picture that cannot be had is named with the folder it was looked for in.
  if (cause.contains("picture")) QVERIFY2(box.text.contains(QPath(dir / "graphics") + ": "), qPrintable(box.text));
  QCOMPARE(box.icon, icon);
  QCOMPARE(box.owner, &f.window);
  QVERIFY(!f.dialogs.busyPointerOverDialog);
  // The failure text, exact, then its cause after a blank line (the label
  // breaks lines at LF where the core's texts have CR LF).
  const QString failed =
      QText(qbd::FailureText()) + "\n\n" +
      (pictureCause ? QStringLiteral("Object 1 names the picture \"missing.png\", which is not in %1, the folder it "
                                     "was looked for in.")
                          .arg(QPath(dir / "graphics"))
                    : box.text);
  QCOMPARE(f.Status(), failed);
  QVERIFY(!fs::exists(dir / "out.qbd"));
  QCOMPARE(f.Destination()->text(), QPath(dir / "out.qbd"));
  QVERIFY(!f.ConvertButton()->isEnabled());
  QVERIFY(f.Progress()->isVisible());
  QVERIFY(QGuiApplication::overrideCursor() == nullptr);
  QVERIFY(!f.OffersChanges());
  QVERIFY(f.dialogs.changesShown.isEmpty());
  // "Details…" says it again, and what to do.
  QVERIFY(f.OffersDetails());
  const QString shown = f.DetailsShown();
  QVERIFY2(shown.contains(details), qPrintable(shown));
  QCOMPARE(f.dialogs.boxes.last().icon, MessageIcon::kNone);
  QCOMPARE(f.Status(), failed);
}

// A layout just opened is checked as a run would load it, off the window's
// thread: once the check has ended, a paragraph after the identification
// text (which stays as it is) names what will fail and where the picture was
// looked for. A layout that would convert keeps the identification text.
void MainWindowTest::pictureCheckOnOpen_data() {
  QTest::addColumn<qbd::Bytes>("picture");  // the file graphics/photo.png; empty: none
  QTest::addColumn<QString>("paragraph");   // %1: the graphics folder
  QTest::newRow("missing") << qbd::Bytes{}
                           << "Convert will fail. Object 1 names the picture \"photo.png\", which is not in %1, the "
                              "folder it was looked for in.";
  QTest::newRow("damaged") << qbd::Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'}
                           << "Convert will fail. Object 1 names the picture \"photo.png\", looked for in %1. It "
                              "cannot be read as a picture: ";
}

void MainWindowTest::pictureCheckOnOpen() {
  QFETCH(qbd::Bytes, picture);
  QFETCH(QString, paragraph);
  TempDir dir;
  Fixture f;
  if (!picture.empty()) qbd::test::WriteFileBytes(dir / "graphics" / "photo.png", picture);
  qbd::test::Legacy65 doc;
  doc.objectCount(2).object(1).kind(2).text("photo.png");
  auto* check = f.window.findChild<qbd::ui::OpenCheck*>();
  QVERIFY(check != nullptr);
  QSignalSpy checked(check, &qbd::ui::OpenCheck::Checked);
  f.Open(QPath(doc.WriteTo(dir / "layout.qbd")));
  QVERIFY(f.ConvertButton()->isEnabled());
  QVERIFY2(checked.count() == 1 || checked.wait(20000), "the check of the layout did not end");
  const QStringList paragraphs = f.Status().split(QStringLiteral("\n\n"));
  QCOMPARE(paragraphs.size(), 2);
  QCOMPARE(paragraphs.first(), kIdentified);
  QVERIFY2(paragraphs.last().startsWith(paragraph.arg(QPath(dir / "graphics"))), qPrintable(paragraphs.last()));
  QCOMPARE(f.MessageRead(), f.Status());
  QVERIFY(f.ConvertButton()->isEnabled());

  // The picture put in place and the layout opened again: nothing to say.
  WritePng(dir / "graphics" / "photo.png");
  checked.clear();
  f.Open(QPath(dir / "layout.qbd"));
  QVERIFY2(checked.wait(20000), "the check of the layout did not end");
  QCOMPARE(f.Status(), kIdentified);
}

// A layout opened while the check of another runs: what the other one found
// is never shown. Closing the window while a check runs ends it cleanly.
void MainWindowTest::staleCheckIsDropped() {
  TempDir dir;
  qbd::test::Legacy65 missing;
  missing.objectCount(2).object(1).kind(2).text("missing.png");
  const QString broken = QPath(missing.WriteTo(dir / "broken.qbd"));
  const QString fine = QPath(qbd::test::Legacy65().objectCount(1).WriteTo(dir / "fine.qbd"));
  {
    Fixture f;
    auto* check = f.window.findChild<qbd::ui::OpenCheck*>();
    QSignalSpy checked(check, &qbd::ui::OpenCheck::Checked);
    f.Open(broken);
    // The broken layout's result is on its way, and not handed out yet: the
    // window's thread takes no event until the fine layout is opened.
    const QDeadlineTimer bound(20000);
    while (!check->Idle() && !bound.hasExpired()) QThread::yieldCurrentThread();
    QVERIFY2(check->Idle(), "the check of the layout did not end");
    f.Open(fine);
    // Results come in the order the layouts were opened: the fine one's last.
    QVERIFY2(checked.wait(20000), "the check of the layout did not end");
    QCOMPARE(checked.count(), 1);
    QVERIFY(checked.first().first().value<std::vector<qbd::LayoutProblem>>().empty());
    QCOMPARE(f.Status(), kIdentified);
  }
  {
    Fixture f;
    f.Open(broken);
    f.window.close();
  }
}

// Esc, Close (button or Alt+C) and the close box end the window from any state.
void MainWindowTest::closing_data() {
  QTest::addColumn<bool>("legacyOpened");
  QTest::addColumn<QString>("how");
  for (const bool opened : {false, true}) {
    for (const char* how : {"Esc", "Close button", "Alt+C", "close box"}) {
      QTest::addRow("%s, %s", how, opened ? "legacy file opened" : "at start") << opened << QString::fromLatin1(how);
    }
  }
}

void MainWindowTest::closing() {
  QFETCH(bool, legacyOpened);
  QFETCH(QString, how);
  TempDir dir;
  Fixture f;
  if (legacyOpened) f.Open(QPath(WriteLayoutWithPicture(dir)));

  if (how == "Esc") f.Key(Qt::Key_Escape);
  if (how == "Close button") QTest::mouseClick(f.CloseButton(), Qt::LeftButton);
  if (how == "Alt+C") f.Key(Qt::Key_C, Qt::AltModifier);
  if (how == "close box") QVERIFY(f.window.close());
  QTRY_VERIFY(f.window.isHidden());  // a mnemonic presses its button for a moment first
  QCOMPARE(f.dialogs.openQuestions, legacyOpened ? 1 : 0);
}

// A file dropped on the window is opened as if chosen in the open dialog; a
// drag of something that is no local file is refused. (Several files go to
// "Convert layouts": convert_layouts_window_test.)
void MainWindowTest::dropFile() {
  TempDir dir;
  Fixture f;
  const fs::path layout = WriteLayoutWithPicture(dir);
  const auto drag = [&f](const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&f.window, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&f.window, &drop);
    QCoreApplication::processEvents();
    return true;
  };
  const QUrl file = QUrl::fromLocalFile(QPath(layout));
  QVERIFY(!drag({QUrl(QStringLiteral("https://example.invalid/layout.qbd"))}));
  QCOMPARE(f.Version()->currentIndex(), 0);

  QVERIFY(drag({file}));
  QCOMPARE(f.Source()->text(), QPath(layout));
  QCOMPARE(f.Version()->currentText(), QStringLiteral("Quorbi Plus 6.5"));
  QVERIFY(f.ConvertButton()->isEnabled());
  QCOMPARE(f.Status(), kIdentified);
  QCOMPARE(f.dialogs.openQuestions, 0);
}

// After a picture that is missing: the message area keeps the failure text,
// and "Details…" beside it names the object, the picture and the folder it
// was looked for in, and what to do. Tab reaches it and a screen reader
// reads it; it is there only after the failure, not before nor once another
// layout is opened. Convert stays unavailable: the layout is opened again.
void MainWindowTest::detailsAfterAMissingPicture() {
  TempDir dir;
  Fixture f;
  qbd::test::Legacy65 doc;
  doc.objectCount(3).object(2).kind(2).text("staff\\photo.jpg");
  const QString layout = QPath(doc.WriteTo(dir / "Badges" / "layout.qbd"));
  const QString graphics = QPath(dir / "Badges" / "graphics");
  f.Open(layout);
  QVERIFY(!f.OffersDetails());
  const QString cause = QStringLiteral(
                            "Object 2 names the picture \"staff\\photo.jpg\", which is not in %1, the folder it was "
                            "looked for in.")
                            .arg(graphics);
  QTRY_COMPARE_WITH_TIMEOUT(f.Status(), kIdentified + "\n\nConvert will fail. " + cause, 20000);
  f.Convert(QPath(dir / "out.qbd"));

  QCOMPARE(f.Status(), QText(qbd::FailureText()) + "\n\n" + cause);
  QVERIFY(!f.ConvertButton()->isEnabled());
  QVERIFY(f.OffersDetails());
  QCOMPARE(f.DetailsShown(),
           QStringLiteral("Object 2 names the picture \"staff\\photo.jpg\", which is not in %1, the folder it was "
                          "looked for in.\n\nPut photo.jpg into %2, open the layout again and Convert.")
               .arg(graphics, QDir::toNativeSeparators(graphics + "/staff")));
  // Beside the failure text, inside the message area, clear of its lines.
  const QRect button = f.DetailsButton()->geometry();
  QVERIFY(f.Message()->rect().contains(button));
  for (const QRect& line : TextLines(f.Message())) QVERIFY(!line.intersects(button));

  QVERIFY(f.DetailsButton()->focusPolicy() & Qt::TabFocus);
  for (int i = 0; i < 10 && f.Focused() != "DetailsButton"; ++i) f.Key(Qt::Key_Tab);
  QCOMPARE(f.Focused(), QStringLiteral("DetailsButton"));
  const qsizetype boxes = f.dialogs.boxes.size();
  f.Key(Qt::Key_Space);
  QCOMPARE(f.dialogs.boxes.size(), boxes + 1);
  QAccessibleInterface* read = QAccessible::queryAccessibleInterface(f.DetailsButton());
  QCOMPARE(read->text(QAccessible::Name), QStringLiteral("Details of the failure"));
  QVERIFY2(read->text(QAccessible::Description).contains("Put photo.jpg into " + QDir::toNativeSeparators(graphics + "/staff")),
           qPrintable(read->text(QAccessible::Description)));

  // Opening a layout withdraws it; the same one, again, makes Convert available.
  f.Open(layout);
  QVERIFY(!f.OffersDetails());
  QVERIFY(f.ConvertButton()->isEnabled());
  QCOMPARE(f.Status(), kIdentified);
}

// After a run that wrote its document, the message area offers what changed:
// a tooltip that counts it and the context-menu entry "What changed…", which
// opens the dialog of that name with a row per change. Nothing before, nothing
// after a failed run, nothing once another file is opened.
void MainWindowTest::whatChanged() {
  TempDir dir;
  Fixture f;
  QVERIFY(!f.OffersChanges());
  const QString layout = QPath(WriteLayoutWithPicture(dir));
  f.Open(layout);
  QVERIFY(!f.OffersChanges());
  const QRect geometry = f.Message()->geometry();
  f.Convert(QPath(dir / "converted.qbd"));

  // The window's own texts and layout stay as they are.
  QCOMPARE(f.Status(),
           QStringLiteral("Done!\n\n%1\n\n%2").arg(QText(qbd::kFontSizeWarningText), QText(qbd::kWebcamWarningText)));
  QCOMPARE(f.Message()->geometry(), geometry);
  QVERIFY(f.OffersChanges());

  // A button in the message area's top right corner, clear of every line of
  // the text, says so as well, and opens the same dialog.
  QPushButton* button = f.WhatChangedButton();
  QCOMPARE(button->text(), QStringLiteral("What changed\u2026"));
  QCOMPARE(button->parentWidget(), f.Message());
  QVERIFY(button->isVisible());
  QVERIFY(f.Message()->rect().contains(button->geometry()));
  QCOMPARE(button->geometry().topRight(), f.Message()->rect().topRight());
  for (const QRect& line : TextLines(f.Message())) {
    QVERIFY2(!line.intersects(button->geometry()), qPrintable(QStringLiteral("a line of the text at (%1, %2) %3 x %4")
                                                                  .arg(line.x())
                                                                  .arg(line.y())
                                                                  .arg(line.width())
                                                                  .arg(line.height())));
  }
  QTest::mouseClick(button, Qt::LeftButton);
  QCOMPARE(f.dialogs.changesShown.size(), 1);
  f.dialogs.changesShown.clear();

  QMenu* menu = f.MessageMenu();
  QVERIFY(menu != nullptr);
  QCOMPARE(menu->actions().size(), 1);
  QCOMPARE(menu->actions().first()->text(), QStringLiteral("What changed\u2026"));
  menu->actions().first()->trigger();
  menu->close();
  QCOMPARE(f.dialogs.changesShown.size(), 1);
  const FakeDialogs::Changes& shown = f.dialogs.changesShown.first();
  QCOMPARE(shown.owner, &f.window);
  QCOMPARE(shown.destination, QPath(dir / "converted.qbd"));
  QVERIFY2(shown.rows.contains(QStringLiteral("2 | text | Font size | 4.5 pt | 6 pt | "
                                          "7.0 font sizes are whole points, at least 6")),
           qPrintable(shown.rows.join('\n')));
  // The tooltip counts what the dialog shows; one picture was embedded.
  QCOMPARE(f.Message()->toolTip(),
           QStringLiteral("Right-click to see what changed: %1 changes, no dropped items, 1 picture")
               .arg(shown.rows.size()));

  // A failed run withdraws the offer; so does opening a file.
  qbd::test::Legacy65 missingPicture;
  missingPicture.objectCount(2).object(1).kind(2).text("missing.png");
  qbd::test::WriteFileBytes(dir / "broken.qbd", missingPicture.bytes());
  f.Open(QPath(dir / "broken.qbd"));
  QVERIFY(!f.OffersChanges());
  f.Open(layout);
  f.Convert(QPath(dir / "again.qbd"));
  QVERIFY(f.OffersChanges());
  f.Open(QPath(dir / "broken.qbd"));
  f.Convert(QPath(dir / "broken-out.qbd"));
  QCOMPARE(f.dialogs.boxes.size(), 1);
  QVERIFY(!f.OffersChanges());
  f.WhatChanged()->trigger();
  QCOMPARE(f.dialogs.changesShown.size(), 1);
}

// A keyboard user reaches "What changed…" with Tab once it is offered, in
// the message area's place in the order, and Enter takes it. Shift+F10 and
// the menu key open the message area's menu wherever the focus is; Enter
// takes its entry. The buttons keep their order.
void MainWindowTest::whatChangedFromTheKeyboard() {
  TempDir dir;
  Fixture f;
  f.Open(QPath(WriteLayoutWithPicture(dir)));
  // Nothing offered yet: Shift+F10 opens no menu.
  f.Key(Qt::Key_F10, Qt::ShiftModifier);
  QVERIFY(f.VisibleMenu() == nullptr);
  f.Convert(QPath(dir / "converted.qbd"));
  QCOMPARE(f.Focused(), QStringLiteral("OpenButtonQBD"));
  QStringList walk{f.Focused()};
  for (int i = 0; i < 5; ++i) {
    f.Key(Qt::Key_Tab);
    walk << f.Focused();
  }
  QCOMPARE(walk, QStringList({"OpenButtonQBD", "OpenQBD", "OpenFolderButton", "CloseButton", "WhatChangedButton",
                              "OpenButtonQBD"}));
  f.Key(Qt::Key_Backtab);
  QCOMPARE(f.Focused(), QStringLiteral("WhatChangedButton"));
  f.Key(Qt::Key_Return);
  QCOMPARE(f.dialogs.changesShown.size(), 1);

  // Shift+F10 on any control that takes the focus.
  for (const char* name : {"OpenButtonQBD", "OpenQBD", "CloseButton", "WhatChangedButton"}) {
    f.Get<QWidget>(name)->setFocus();
    QTRY_COMPARE(f.Focused(), QString::fromLatin1(name));
    f.Key(Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menu = f.VisibleMenu();
    QVERIFY2(menu != nullptr, name);
    QCOMPARE(menu->activeAction(), f.WhatChanged());
    menu->close();
  }
  f.OpenButton()->setFocus();
  f.Key(Qt::Key_F10, Qt::ShiftModifier);
  QMenu* menu = f.VisibleMenu();
  QVERIFY2(menu != nullptr, "Shift+F10 opened no menu");
  QTest::keyClick(menu, Qt::Key_Return);
  QTRY_VERIFY2(!menu->isVisible(), "the menu stayed open after Enter");
  QCOMPARE(f.dialogs.changesShown.size(), 2);

  // The menu key, which the platform turns into a context-menu event for the
  // focused control; it goes on to the window from there.
  f.CloseButton()->setFocus();
  QTRY_COMPARE(f.Focused(), QStringLiteral("CloseButton"));
  QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(5, 5), f.CloseButton()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(f.CloseButton(), &key);
  menu = f.VisibleMenu();
  QVERIFY2(menu != nullptr, "the menu key opened no menu");
  QCOMPARE(menu->activeAction(), f.WhatChanged());
  menu->close();

  // Opening a file takes the offer, and the focus, away from the message area.
  f.WhatChangedButton()->setFocus();
  f.Open(QPath(WriteLayoutWithPicture(dir)));
  QVERIFY(!f.OffersChanges());
  QCOMPARE(f.Focused(), QStringLiteral("ConvertButton"));
  f.Key(Qt::Key_F10, Qt::ShiftModifier);
  QVERIFY(f.VisibleMenu() == nullptr);
}

// The save dialog opens beside the source and proposes a name of its own.
void MainWindowTest::saveProposal() {
  TempDir dir;
  Fixture f;
  const fs::path source = qbd::test::Legacy62().objectCount(1).WriteTo(dir / "staff.qbd");
  f.Open(QPath(source));
  f.Convert(QString());
  QCOMPARE(f.dialogs.proposed, QStringList{QPath(dir / "staff-7.0.qbd")});
  // The source as the window holds it, in either form of a path.
  QCOMPARE(f.dialogs.sources.size(), 1);
  QCOMPARE(QDir::toNativeSeparators(f.dialogs.sources.first()), QPath(source));
  QVERIFY(f.dialogs.questions.isEmpty());
}

// Choosing the source itself, however the path reaches it, asks before the
// legacy original is lost: No (the default) shows the save dialog again,
// Yes converts over it.
void MainWindowTest::replacingTheSource_data() {
  QTest::addColumn<QString>("how");
  QTest::addColumn<bool>("yes");
  for (const char* how : {"same path", "through ..", "symbolic link", "hard link", "blanks around"}) {
    for (const bool yes : {false, true})
      QTest::addRow("%s, %s", how, yes ? "Yes" : "No") << QString::fromLatin1(how) << yes;
  }
}

void MainWindowTest::replacingTheSource() {
  QFETCH(QString, how);
  QFETCH(bool, yes);
  TempDir dir;
  Fixture f;
  const fs::path source = qbd::test::Legacy62().objectCount(1).WriteTo(dir / "staff.qbd");
  const qbd::Bytes original = qbd::test::ReadFileBytes(source);
  fs::create_directory(dir / "sub");
  QString chosen = QPath(source);
  if (how == "through ..") chosen = QPath(dir / "sub" / ".." / "staff.qbd");
  if (const std::string why = qbd::test::WithoutSymlinks(); how == "symbolic link" && !why.empty()) QSKIP(why.c_str());
  if (how == "symbolic link") fs::create_symlink(source, dir / "link.qbd"), chosen = QPath(dir / "link.qbd");
  if (how == "hard link") fs::create_hard_link(source, dir / "hard.qbd"), chosen = QPath(dir / "hard.qbd");
  if (how == "blanks around") chosen = "  " + chosen + " ";
  f.Open(QPath(source));
  f.dialogs.yesNoAnswers << yes;
  f.dialogs.saveAnswers << chosen;  // after No, the second dialog is cancelled
  f.ConvertButton()->click();

  QCOMPARE(f.dialogs.questions,
           QStringList{"Replace the 6.2 layout staff.qbd with its 7.0 version? The 6.2 original cannot be recovered."});
  QVERIFY(!f.dialogs.busyPointerOverDialog);
  if (yes) {
    QCOMPARE(f.dialogs.saveQuestions, 1);
    QCOMPARE(f.Status(), QStringLiteral("Done!"));
    const qbd::Bytes written = qbd::test::ReadFileBytes(chosen.trimmed().toStdString());
    QVERIFY(std::equal(kTag70.begin(), kTag70.end(), written.begin()));
  } else {
    QCOMPARE(f.dialogs.saveQuestions, 2);
    QCOMPARE(f.dialogs.proposed.last(), QPath(dir / "staff-7.0.qbd"));
    QCOMPARE(f.Status(), kCancelled);
    QVERIFY(qbd::test::ReadFileBytes(source) == original);
  }
}

// The source and destination boxes show only part of a long path; the whole
// path is their tooltip.
void MainWindowTest::pathToolTips() {
  TempDir dir;
  Fixture f;
  const fs::path folder = dir / std::string(120, 'f') / std::string(120, 'g');
  fs::create_directories(folder);
  const fs::path source = qbd::test::Legacy62().objectCount(1).WriteTo(folder / "staff.qbd");
  f.Open(QPath(source));
  QCOMPARE(f.Source()->toolTip(), QPath(source));
  QVERIFY(f.Destination()->toolTip().isEmpty());
  f.Convert(QPath(folder / "new.qbd"));
  QCOMPARE(f.Destination()->toolTip(), QPath(folder / "new.qbd"));
  f.Open(QPath(source));
  QVERIFY(f.Destination()->toolTip().isEmpty());
}

// A file named on the command line (or dropped) that cannot be opened is
// said in the message area; one that is no layout gets the text for an
// unidentified file, with its path in the source box.
void MainWindowTest::fileFromTheCommandLine_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("status");
  QTest::newRow("no such file") << "no/such.qbd" << "Cannot open %1: the file does not exist.";
  QTest::newRow("a folder") << "folder" << "Cannot open %1: this is a folder, not a QBD file.";
  QTest::newRow("no layout") << "notes.txt" << kNotIdentified;
}

void MainWindowTest::fileFromTheCommandLine() {
  QFETCH(QString, name);
  QFETCH(QString, status);
  TempDir dir;
  fs::create_directory(dir / "folder");
  qbd::test::WriteFileText(dir / "notes.txt", "hello");
  const QString path = QPath(dir / name.toStdString());
  Fixture f;
  f.window.OpenFile(path);
  // The path in the system's form, as the window shows every path.
  QCOMPARE(f.Status(), status.contains("%1") ? status.arg(QDir::toNativeSeparators(path)) : status);
  QCOMPARE(f.Source()->text(), name == "notes.txt" ? path : QString());
  QCOMPARE(f.Version()->currentIndex(), 0);
  QVERIFY(!f.ConvertButton()->isEnabled());
  QVERIFY(f.dialogs.boxes.isEmpty());
}

// Every control that a screen reader announces has a name and a role.
void MainWindowTest::accessibleNames() {
  Fixture f;
  struct Expected {
    const char* control;
    const char* name;
    QAccessible::Role role;
  };
  const Expected expected[] = {
      {"QBDSource", "Source", QAccessible::EditableText},
      {"QBDVersion", "Version", QAccessible::ComboBox},
      {"QBDDestination", "Destination", QAccessible::EditableText},
      {"OpenQBD", "Open a layout", QAccessible::Button},
      {"ProgressBar1", "Conversion progress", QAccessible::ProgressBar},
      {"OpenButtonQBD", "Open", QAccessible::Button},
      {"ConvertButton", "Convert", QAccessible::Button},
      {"CloseButton", "Close", QAccessible::Button},
      {"WhatChangedButton", "What changed\u2026", QAccessible::Button},
      {"Frame1", "Quorbi Project", QAccessible::Grouping},
  };
  for (const Expected& e : expected) {
    QAccessibleInterface* control = QAccessible::queryAccessibleInterface(f.Get<QWidget>(e.control));
    QVERIFY2(control != nullptr, e.control);
    QCOMPARE(control->role(), e.role);
    // On Linux a combo box is named by its entry, as AT-SPI has it; its name
    // comes from the caption that labels it.
    if (e.role != QAccessible::ComboBox) QCOMPARE(control->text(QAccessible::Name), QString::fromUtf8(e.name));
    QCOMPARE(f.Get<QWidget>(e.control)->accessibleName().isEmpty() ? control->text(QAccessible::Name)
                                                                    : f.Get<QWidget>(e.control)->accessibleName(),
             QString::fromUtf8(e.name));
  }
  // The message area is named by its message, not by its caption.
  QAccessibleInterface* message = QAccessible::queryAccessibleInterface(f.Message());
  QCOMPARE(message->role(), QAccessible::StaticText);
  QCOMPARE(message->text(QAccessible::Name), kIntroduction);
  // The captions label the boxes they stand beside, before the frame's title
  // (which labels everything in the frame).
  for (const auto& [caption, control] : {std::pair{"Label1", "QBDSource"}, std::pair{"Label2", "QBDVersion"},
                                         std::pair{"Label3", "QBDDestination"}, std::pair{"Label4", "MessageText"}}) {
    QAccessibleInterface* labelled = QAccessible::queryAccessibleInterface(f.Get<QWidget>(control));
    const auto labels = labelled->relations(QAccessible::Label);
    QVERIFY2(!labels.isEmpty() && labels.first().first->object() == f.Get<QWidget>(caption), control);
  }
}

// A screen reader reads the message itself, as the message area's name and
// its text, labelled "Message:", through every state of the window. (That a
// change is announced cannot be seen here: the offscreen platform has no
// accessibility backend, so QAccessible::isActive() stays false and Qt drops
// every event before an update handler could see it.)
void MainWindowTest::messageReadAloud() {
  TempDir dir;
  Fixture f;
  QCOMPARE(f.MessageRead(), kIntroduction);
  const fs::path layout = qbd::test::Legacy62().objectCount(1).WriteTo(dir / "staff.qbd");
  f.Open(QPath(layout));
  QCOMPARE(f.MessageRead(), kIdentified);

  QString whileSaving;
  f.dialogs.whileSaving = [&f, &whileSaving] { whileSaving = f.MessageRead(); };
  f.Convert(QPath(dir / "new.qbd"));
  QCOMPARE(whileSaving, QStringLiteral("Save the new QBD to...."));
  QCOMPARE(f.Status(), QStringLiteral("Done!"));
  QCOMPARE(f.MessageRead(), QStringLiteral("Done!"));
  // The caption still labels it.
  const auto labels = QAccessible::queryAccessibleInterface(f.Message())->relations(QAccessible::Label);
  QVERIFY(!labels.isEmpty() && labels.first().first->object() == f.Get<QWidget>("Label4"));

  // A run that fails: the failure text.
  f.Open(QPath(layout));
  f.dialogs.whileSaving = nullptr;
  f.Convert(QPath(dir / "no such folder" / "new.qbd"));
  QCOMPARE(f.dialogs.boxes.size(), 1);
  QCOMPARE(f.MessageRead(), QText(qbd::FailureText()) + "\n\n" + f.dialogs.boxes.first().text);

  // A name from the command line that is no file.
  const QString missing = QPath(dir / "missing.qbd");
  f.window.OpenFile(missing);
  QCOMPARE(f.MessageRead(), qbd::ui::CannotOpenText(missing));
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
