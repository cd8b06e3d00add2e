// The window "Convert layouts" as a user sees it: the list of layouts with
// their versions and states, a run into a destination folder, Cancel, the
// counts, "What changed…", "Save report…", and how the main window opens it.

#include "ui/convert_layouts_window.hpp"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QIcon>
#include <QDeadlineTimer>
#include <QDir>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

#include "batch/layout_job.hpp"
#include "conversion/conversion.hpp"
#include "formats/utf8.hpp"
#include "imaging/qt_picture_list.hpp"
#include "support/files.hpp"
#include "support/run_command.hpp"
#include "support/system.hpp"
#include "support/legacy_builder.hpp"
#include "ui/changes_dialog.hpp"
#include "ui/main_window.hpp"
#include "ui/start_windows.hpp"

namespace {

namespace fs = std::filesystem;
using qbd::MessageIcon;
using qbd::test::TempDir;
using qbd::ui::ConvertLayoutsWindow;

QString QPath(const fs::path& path) { return QString::fromStdString(path.string()); }

constexpr int kRunTimeout = 60000;  // ms: a run of a few tiny layouts takes well under a second

// The Layout column of a window's list, from the top.
QStringList ListedLayouts(const ConvertLayoutsWindow& window) {
  const QAbstractItemModel* list = window.findChild<QTableView*>(QStringLiteral("Layouts"))->model();
  QStringList rows;
  for (int row = 0; row < list->rowCount(); ++row) rows << list->index(row, qbd::ui::kLayoutColumn).data().toString();
  return rows;
}

// Answers the dialogs from what the test sets, and notes what was shown.
class FakeDialogs final : public qbd::ui::Dialogs {
 public:
  struct Box {
    QString text;
    MessageIcon icon;
  };
  QStringList openAnswer;  // the files chosen in the open dialog
  QString folderAnswer;    // the destination folder; empty cancels
  QString layoutsFolderAnswer;  // the folder of "Convert a folder…"; empty cancels
  QString reportAnswer;    // where the report goes; empty cancels
  int folderQuestions = 0;
  QStringList questions;     // each question with Yes and No asked
  bool yesNoAnswer = false;
  QList<Box> boxes;
  QStringList changesShown;  // the destination of each "What changed" shown

  qbd::ui::ChosenFile AskOpenPath(QWidget*) override {
    return openAnswer.isEmpty() ? qbd::ui::ChosenFile{} : qbd::ui::ChosenFileFor(openAnswer.first());
  }
  QStringList AskOpenPaths(QWidget*) override { return openAnswer; }
  QString AskFolder(QWidget*, const QString&) override {
    ++folderQuestions;
    return folderAnswer;
  }
  QString AskLayoutsFolder(QWidget*) override { return layoutsFolderAnswer; }
  QString AskReportPath(QWidget*, const QString&) override { return reportAnswer; }
  QString AskSavePath(QWidget*, const QString&, const QString&) override { return {}; }
  bool AskYesNo(QWidget*, const QString& question) override {
    questions << question;
    return yesNoAnswer;
  }
  void ShowMessageBox(QWidget*, const QString& text, MessageIcon icon) override { boxes.append({text, icon}); }
  void ShowChanges(QWidget*, const qbd::ui::ReviewedRun& run) override {
    changesShown << QPath(run.destination);
  }
};

// A 6.5 layout with a text of font size 9, which the conversion rescales
// with a warning.
fs::path WriteLayout65(const fs::path& path) {
  qbd::test::Legacy65 doc;
  doc.layoutName("Member card");
  doc.objectCount(2);
  doc.object(1).kind(1).text("Name").fontSize(9);
  return doc.WriteTo(path);
}

fs::path WriteLayout62(const fs::path& path) {
  qbd::test::Legacy62 doc;
  doc.objectCount(2);
  doc.object(1).kind(1).text("Staff").fontSize(20);
  return doc.WriteTo(path);
}

// A 6.5 layout naming a picture that its graphics folder does not hold.
fs::path WriteLayoutMissingPicture(const fs::path& path) {
  qbd::test::Legacy65 doc;
  doc.objectCount(2);
  doc.object(1).kind(2).text("missing.png");
  return doc.WriteTo(path);
}

// A sound 7.0 document: a small layout converted.
fs::path Write70(const fs::path& path) {
  const fs::path legacy = path.parent_path() / ".legacy-for-7.0";
  WriteLayout62(legacy);
  qbd::DocumentReport report;
  report.source = qbd::Utf8FromPath(legacy);
  report.output = qbd::Utf8FromPath(path);
  qbd::ConvertSingleLayout(report, qbd::PixelSizeFromDpi(96), {});
  fs::remove(legacy);
  if (report.result != qbd::LayoutResult::kConverted) throw std::runtime_error(report.error);
  return path;
}

// A file that is no layout, which a batch skips before any conversion starts.
fs::path WriteNotALayout(const fs::path& path) {
  qbd::test::WriteFileText(path, "not a layout");
  return path;
}

// Every file below `folder`, as paths relative to it.
QStringList FilesBelow(const fs::path& folder) {
  QStringList files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files << QString::fromStdString(entry.path().lexically_relative(folder).generic_string());
  }
  files.sort();
  return files;
}

// A folder of a 6.5 layout, a 6.2 one in a folder below, a 7.0 document and a
// file that is no layout.
fs::path WriteMixedFolder(const fs::path& folder) {
  WriteLayout65(folder / "member.qbd");
  WriteLayout62(folder / "staff" / "staff.qbd");
  Write70(folder / "done.qbd");
  qbd::test::WriteFileText(folder / "notes.qbd", "no layout");
  return folder;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One window "Convert layouts" over `paths`, shown.
struct Fixture {
  FakeDialogs dialogs;
  ConvertLayoutsWindow window;

  // Waits until the window has listed the layouts.
  explicit Fixture(const QStringList& paths) : window(dialogs, paths, qbd::PixelSizeFromDpi(96)) {
    window.show();
    if (!QTest::qWaitFor([this] { return !window.Running(); }, kRunTimeout)) qFatal("the layouts were never listed");
  }

  template <class Widget>
  Widget* Get(const char* name) {
    auto* widget = window.findChild<Widget*>(QString::fromLatin1(name));
    if (widget == nullptr) qFatal("no control %s", name);
    return widget;
  }
  QTableView* Layouts() { return Get<QTableView>("Layouts"); }
  // What the list shows, in the order it shows it.
  QModelIndex Index(int row, int column) { return Layouts()->model()->index(row, column); }
  int Rows() { return Layouts()->model()->rowCount(); }
  QString Cell(int row, int column, int role = Qt::DisplayRole) { return Index(row, column).data(role).toString(); }
  QStringList Column(int column) {
    QStringList cells;
    for (int row = 0; row < Rows(); ++row) cells << Cell(row, column);
    return cells;
  }
  QString Summary() { return Get<QLabel>("Summary")->text(); }
  // Whether the row offers "What changed…", and a click on it.
  bool OffersChanges(int row) { return Cell(row, qbd::ui::kChangesColumn) == QStringLiteral("What changed\u2026"); }
  void ClickChanges(int row) {
    const QModelIndex index = Index(row, qbd::ui::kChangesColumn);
    Layouts()->scrollTo(index);
    QTest::mouseClick(Layouts()->viewport(), Qt::LeftButton, {}, Layouts()->visualRect(index).center());
  }

  void Select(int row) { Layouts()->setCurrentIndex(Index(row, qbd::ui::kStateColumn)); }
  void DoubleClick(int row) {
    const QModelIndex index = Index(row, qbd::ui::kStateColumn);
    Layouts()->scrollTo(index);
    // As a mouse does it: the first click, then the second as a double click.
    const QPoint at = Layouts()->visualRect(index).center();
    QTest::mouseClick(Layouts()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(Layouts()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(Layouts()->viewport(), Qt::LeftButton, {}, at);
  }

  // Converts into `destination`, typed as the destination folder, and waits
  // for the run to end.
  bool Convert(const fs::path& destination) {
    Get<QLineEdit>("Destination")->setText(QPath(destination));
    Get<QPushButton>("ConvertButton")->click();
    return QTest::qWaitFor([this] { return !window.Running(); }, kRunTimeout);
  }
};

}  // namespace

class ConvertLayoutsWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }
  void cleanupTestCase() { QVERIFY(qbd::ui::FinishDrawings(20000)); }

  void listsLayouts();
  void looksForLayoutsOffTheWindowsThread();
  void convertsIntoDestination();
  void convertAgain();
  void afterARun();
  void sortAndFilter();
  void failedLayoutLeavesTheOthers();
  void destinationFolder();
  void thousandLayouts();
  void existingOutputsWillBeSkipped();
  void cancel();
  void closingDuringRun();
  void saveReport();
  void reportHeadIsTheCommandLines();
  void namesThatAreNoUtf8();
  void folderWithoutLayouts();
  void openedFromTheMainWindow();
  void openedFromTheCommandLine();
};

// A folder's layouts keep their place below it; each row says what the
// batch will do with its file before anything runs.
void ConvertLayoutsWindowTest::listsLayouts() {
  TempDir dir;
  Fixture f({QPath(WriteMixedFolder(dir / "layouts"))});

  QCOMPARE(f.window.windowTitle(), QStringLiteral("Convert layouts"));
  QCOMPARE(f.Column(qbd::ui::kLayoutColumn),
           QStringList({"done.qbd", "member.qbd", "notes.qbd", QDir::toNativeSeparators("staff/staff.qbd")}));
  QCOMPARE(f.Column(qbd::ui::kVersionColumn),
           QStringList({"Quorbi Plus 7.0", "Quorbi Plus 6.5", "not identified", "Quorbi Plus 6.2"}));
  QCOMPARE(f.Column(qbd::ui::kStateColumn), QStringList({"will be copied", "ready", "not a layout", "ready"}));
  QVERIFY2(f.Cell(2, qbd::ui::kNotesColumn).contains("not identified"), qPrintable(f.Cell(2, qbd::ui::kNotesColumn)));
  QCOMPARE(f.Cell(1, qbd::ui::kLayoutColumn, Qt::ToolTipRole), QPath(dir / "layouts" / "member.qbd"));
  // The place below the folder takes the free width.
  QCOMPARE(f.Layouts()->horizontalHeader()->sectionResizeMode(qbd::ui::kLayoutColumn), QHeaderView::Stretch);
  // What a run will do, counted before it.
  QCOMPARE(f.Get<QLabel>("Counts")->text(), QStringLiteral("2 ready, 1 will be copied, 1 file is no layout"));
  QVERIFY(f.Get<QLabel>("Counts")->isVisible());
  QVERIFY(f.Get<QPushButton>("ConvertButton")->isEnabled());
  QVERIFY(!f.Get<QPushButton>("CancelButton")->isEnabled());
  QVERIFY(!f.Get<QPushButton>("SaveReportButton")->isEnabled());

  // The destination proposed is a new folder beside the one dropped.
  QCOMPARE(f.Get<QLineEdit>("Destination")->text(), QPath(dir / "layouts (7.0)"));
  // Without a destination, Convert asks for one; cancelling runs nothing.
  f.Get<QLineEdit>("Destination")->clear();
  f.Get<QPushButton>("ConvertButton")->click();
  QCOMPARE(f.dialogs.folderQuestions, 1);
  QVERIFY(!f.window.Running());
  QCOMPARE(f.Cell(1, qbd::ui::kStateColumn), QStringLiteral("ready"));
}

// The layouts are looked for and identified on the window's own thread:
// until the list is complete, the window says so and Convert waits.
void ConvertLayoutsWindowTest::looksForLayoutsOffTheWindowsThread() {
  TempDir dir;
  WriteLayout65(dir / "layouts" / "member.qbd");
  FakeDialogs dialogs;
  ConvertLayoutsWindow window(dialogs, {QPath(dir / "layouts")}, qbd::PixelSizeFromDpi(96));
  // The list comes through the window's event loop, which has not run yet.
  QVERIFY(window.Running());
  QCOMPARE(window.findChild<QLabel*>(QStringLiteral("Summary"))->text(), QStringLiteral("Looking for layouts\u2026"));
  QVERIFY(!window.findChild<QPushButton*>(QStringLiteral("ConvertButton"))->isEnabled());
  QVERIFY(window.findChild<QPushButton*>(QStringLiteral("CancelButton"))->isEnabled());
  QVERIFY(QTest::qWaitFor([&window] { return !window.Running(); }, kRunTimeout));
  QCOMPARE(window.findChild<QTableView*>(QStringLiteral("Layouts"))->model()->rowCount(), 1);
  QCOMPARE(window.findChild<QLabel*>(QStringLiteral("Summary"))->text(), QStringLiteral("1 layout"));
  QVERIFY(window.findChild<QPushButton*>(QStringLiteral("ConvertButton"))->isEnabled());
}

// A run: every row's outcome, the counts, the progress bar full, outputs in
// their places below the destination, and "What changed…" for each converted
// layout.
void ConvertLayoutsWindowTest::convertsIntoDestination() {
  TempDir dir;
  Fixture f({QPath(WriteMixedFolder(dir / "layouts"))});
  QVERIFY(f.Convert(dir / "out"));

  QCOMPARE(f.Get<QLineEdit>("Destination")->text(), QPath(dir / "out"));
  QCOMPARE(f.Column(qbd::ui::kStateColumn), QStringList({"copied: already 7.0", "converted", "skipped", "converted"}));
  QCOMPARE(f.Summary(), QStringLiteral("2 converted, 1 copied, 0 failed, 1 skipped"));
  QCOMPARE(f.Get<QProgressBar>("Progress")->value(), 4);
  QCOMPARE(f.Get<QProgressBar>("Progress")->maximum(), 4);
  // The 7.0 document is in the destination too, byte for byte.
  QCOMPARE(FilesBelow(dir / "out"), QStringList({"done.qbd", "member.qbd", "staff/staff.qbd"}));
  QCOMPARE(qbd::test::ReadFileBytes(dir / "out" / "done.qbd"), qbd::test::ReadFileBytes(dir / "layouts" / "done.qbd"));
  // The warnings of a layout, the reason for each skip.
  QVERIFY2(f.Cell(1, qbd::ui::kNotesColumn).contains(QString::fromUtf8(qbd::kFontSizeWarningText.data(), qbd::kFontSizeWarningText.size())),
           qPrintable(f.Cell(1, qbd::ui::kNotesColumn)));
  QCOMPARE(f.Cell(0, qbd::ui::kNotesColumn), QString());

  QVERIFY(!f.OffersChanges(0));
  QVERIFY(f.OffersChanges(1));
  QVERIFY(!f.OffersChanges(2));
  f.ClickChanges(3);
  QCOMPARE(f.dialogs.changesShown, QStringList({QPath(dir / "out" / "staff" / "staff.qbd")}));
  QVERIFY(f.Get<QPushButton>("ConvertButton")->isEnabled());
  QVERIFY(f.Get<QPushButton>("SaveReportButton")->isEnabled());
  QVERIFY(!f.Get<QPushButton>("CancelButton")->isEnabled());
}

// After a run: Convert again converts only what was not converted, and the
// converted rows keep their outcome and "What changed…"; an output that
// exists is kept until "Replace existing files" is ticked.
void ConvertLayoutsWindowTest::convertAgain() {
  TempDir dir;
  WriteLayout65(dir / "in" / "a.qbd");
  WriteLayoutMissingPicture(dir / "in" / "b.qbd");
  WriteLayout62(dir / "in" / "c.qbd");
  WriteLayout65(dir / "out" / "c.qbd");  // from an earlier conversion
  const std::string earlier = ReadText(dir / "out" / "c.qbd");
  Fixture f({QPath(dir / "in")});
  QVERIFY(f.Convert(dir / "out"));
  QCOMPARE(f.Column(qbd::ui::kStateColumn), QStringList({"converted", "failed", "skipped"}));
  QCOMPARE(f.Cell(2, qbd::ui::kNotesColumn),
           QPath(dir / "out" / "c.qbd") + ": exists already; tick \"Replace existing files\" to replace it");
  QCOMPARE(ReadText(dir / "out" / "c.qbd"), earlier);

  // The picture fixed: the failed layout converts, the skipped one is
  // skipped again, and the converted one is not converted again.
  WriteLayout62(dir / "in" / "b.qbd");
  fs::remove(dir / "out" / "a.qbd");
  QVERIFY(f.Convert(dir / "out"));
  QCOMPARE(f.Column(qbd::ui::kStateColumn), QStringList({"converted", "converted", "skipped"}));
  QCOMPARE(FilesBelow(dir / "out"), QStringList({"b.qbd", "c.qbd"}));
  QCOMPARE(f.Summary(), QStringLiteral("2 converted, 0 failed, 1 skipped"));
  QVERIFY(f.OffersChanges(0) && f.OffersChanges(1));
  f.ClickChanges(0);
  QCOMPARE(f.dialogs.changesShown, QStringList({QPath(dir / "out" / "a.qbd")}));

  f.Get<QCheckBox>("ReplaceExisting")->setChecked(true);
  QVERIFY(f.Convert(dir / "out"));
  QCOMPARE(f.Column(qbd::ui::kStateColumn), QStringList({"converted", "converted", "converted"}));
  QCOMPARE(f.Summary(), QStringLiteral("3 converted, 0 failed, 0 skipped"));
  QVERIFY(ReadText(dir / "out" / "c.qbd") != earlier);
  // Nothing is left to convert into this folder; another folder takes them all.
  QVERIFY(!f.Get<QPushButton>("ConvertButton")->isEnabled());
  f.Get<QLineEdit>("Destination")->setText(QPath(dir / "other"));
  QVERIFY(f.Get<QPushButton>("ConvertButton")->isEnabled());
  QVERIFY(f.Convert(dir / "other"));
  QCOMPARE(FilesBelow(dir / "other"), QStringList({"a.qbd", "b.qbd", "c.qbd"}));
}

// After a run: "Open destination folder" and, once the report is saved, "Open report"
// hand them to the desktop; closing before the report is saved asks once,
// by the close box as by Esc.
void ConvertLayoutsWindowTest::afterARun() {
  TempDir dir;
  Fixture f({QPath(WriteLayout65(dir / "in" / "a.qbd"))});
  QList<QUrl> opened;
  f.window.SetUrlOpener([&opened](const QUrl& url) {
    opened << url;
    return true;
  });
  QVERIFY(!f.Get<QPushButton>("OpenFolderButton")->isEnabled());
  QVERIFY(!f.Get<QPushButton>("OpenReportButton")->isEnabled());
  // Nothing to save yet: the window closes without a question.
  QVERIFY(f.window.close());
  QCOMPARE(f.dialogs.questions, QStringList());
  f.window.show();

  QVERIFY(f.Convert(dir / "out"));
  // Named by what it opens.
  QCOMPARE(f.Get<QPushButton>("OpenFolderButton")->text(), QStringLiteral("Open des&tination folder"));
  QCOMPARE(f.Get<QPushButton>("OpenFolderButton")->accessibleName(), QStringLiteral("Open destination folder"));
  f.Get<QPushButton>("OpenFolderButton")->click();
  QCOMPARE(opened, QList<QUrl>({QUrl::fromLocalFile(QPath(dir / "out"))}));
  QVERIFY(!f.Get<QPushButton>("OpenReportButton")->isEnabled());

  for (const bool byEsc : {false, true}) {
    f.dialogs.questions.clear();
    f.dialogs.yesNoAnswer = false;
    if (byEsc) {
      QTest::keyClick(&f.window, Qt::Key_Escape);
    } else {
      f.Get<QPushButton>("CloseButton")->click();
    }
    QCOMPARE(f.dialogs.questions.size(), 1);
    QVERIFY2(f.dialogs.questions.first().contains("report"), qPrintable(f.dialogs.questions.first()));
    QVERIFY(f.window.isVisible());
  }

  f.dialogs.reportAnswer = QPath(dir / "report.html");
  f.Get<QPushButton>("SaveReportButton")->click();
  f.Get<QPushButton>("OpenReportButton")->click();
  QCOMPARE(opened.last(), QUrl::fromLocalFile(QPath(dir / "report.html")));
  QVERIFY(f.dialogs.boxes.isEmpty());
  // No browser could be started: the window says so, and where the report is.
  f.window.SetUrlOpener([](const QUrl&) { return false; });
  f.Get<QPushButton>("OpenReportButton")->click();
  QCOMPARE(f.dialogs.boxes.size(), 1);
  const QString said = f.dialogs.boxes.first().text;
  QVERIFY2(said.contains("report.html could not be opened") &&
               said.contains(QDir::toNativeSeparators(QPath(dir.path())) + "."),
           qPrintable(said));
  QVERIFY(fs::exists(dir / "report.html"));
  QVERIFY(f.Get<QPushButton>("OpenReportButton")->isEnabled());
  f.dialogs.questions.clear();
  QTest::keyClick(&f.window, Qt::Key_Escape);
  QCOMPARE(f.dialogs.questions, QStringList());
  QVERIFY(f.window.isHidden());

  // A run whose report is not saved, and Yes: the window closes.
  f.window.show();
  f.Get<QCheckBox>("ReplaceExisting")->setChecked(true);
  QVERIFY(f.Convert(dir / "again"));
  f.dialogs.yesNoAnswer = true;
  QVERIFY(f.window.close());
  QCOMPARE(f.dialogs.questions.size(), 1);
}

// A layout whose picture is missing is said to fail before the run, and
// fails with its cause; the others convert.
void ConvertLayoutsWindowTest::failedLayoutLeavesTheOthers() {
  TempDir dir;
  const QStringList files = {QPath(WriteLayout65(dir / "in" / "a.qbd")), QPath(WriteLayoutMissingPicture(dir / "in" / "b.qbd")),
                             QPath(WriteLayout62(dir / "in" / "c.qbd"))};
  Fixture f(files);
  QCOMPARE(f.Column(qbd::ui::kLayoutColumn), QStringList({"a.qbd", "b.qbd", "c.qbd"}));
  // Checked before converting, beside the window: the layout says it will fail, and why.
  QTRY_COMPARE_WITH_TIMEOUT(f.Column(qbd::ui::kStateColumn), QStringList({"ready", "will fail", "ready"}), kRunTimeout);
  const QString check = f.Cell(1, qbd::ui::kNotesColumn);
  QVERIFY2(check.contains("missing.png") && check.contains(QPath(dir / "in" / "graphics")), qPrintable(check));
  QVERIFY(!f.Index(1, qbd::ui::kStateColumn).data(Qt::DecorationRole).value<QIcon>().isNull());
  QCOMPARE(f.Get<QLabel>("Counts")->text(), QStringLiteral("2 ready, 1 will fail"));
  QVERIFY(f.Convert(dir / "out"));
  QVERIFY(f.Get<QLabel>("Counts")->isHidden());

  QCOMPARE(f.Column(qbd::ui::kStateColumn), QStringList({"converted", "failed", "converted"}));
  const QString cause = f.Cell(1, qbd::ui::kNotesColumn, Qt::ToolTipRole);
  QVERIFY2(cause.contains("missing.png") && cause.contains(QPath(dir / "in" / "graphics")), qPrintable(cause));
  // Said to the window's user: no command to type.
  QVERIFY2(cause.endsWith("\nthe layout has no other problem") && !cause.contains("qbd "), qPrintable(cause));
  QCOMPARE(f.Cell(1, qbd::ui::kStateColumn, Qt::ToolTipRole), cause);
  QCOMPARE(f.Summary(), QStringLiteral("2 converted, 1 failed, 0 skipped"));
  QCOMPARE(FilesBelow(dir / "out"), QStringList({"a.qbd", "c.qbd"}));
  QVERIFY(!f.OffersChanges(1));

  // "Details…" of the failed row, as "Convert QBD" has it: the cause and what
  // to do, by a double click, by Enter and by the row's context menu.
  auto* details = f.Get<QAction>("DetailsAction");
  auto* changes = f.Get<QAction>("ChangesAction");
  const std::function<void()> ways[] = {[&f] { f.DoubleClick(1); },
                                        [&f] {
                                          // Enter opens the row, and starts no conversion.
                                          f.Select(1);
                                          f.Layouts()->setFocus();
                                          QTest::keyClick(f.Layouts(), Qt::Key_Return);
                                          QVERIFY(!f.window.Running());
                                        },
                                        [&f, details, changes] {
                                          f.Select(1);
                                          QVERIFY(details->isEnabled() && !changes->isEnabled());
                                          details->trigger();
                                        }};
  for (const auto& way : ways) {
    f.dialogs.boxes.clear();
    way();
    QCOMPARE(f.dialogs.boxes.size(), 1);
    const QString said = f.dialogs.boxes.first().text;
    QVERIFY2(said.contains("names the picture \"missing.png\"") &&
                 said.contains("Put missing.png into " + QPath(dir / "in" / "graphics")) &&
                 said.endsWith(", then Convert again."),
             qPrintable(said));
  }
  QVERIFY(f.dialogs.changesShown.isEmpty());
  // A converted row: "What changed…" as before, and no details.
  f.dialogs.boxes.clear();
  f.DoubleClick(0);
  QCOMPARE(f.dialogs.changesShown, QStringList({QPath(dir / "out" / "a.qbd")}));
  f.Select(2);
  QVERIFY(changes->isEnabled() && !details->isEnabled());
  changes->trigger();
  QCOMPARE(f.dialogs.changesShown.size(), 2);
  QVERIFY(f.dialogs.boxes.isEmpty());
}

// The destination folder: the one proposed, one typed that does not exist
// yet (made when the run starts), and the folders of the layouts themselves
// (or one inside them), refused before anything runs.
void ConvertLayoutsWindowTest::destinationFolder() {
  TempDir dir;
  const fs::path badges = dir / "Badges";
  WriteLayout65(badges / "member.qbd");
  WriteLayout62(badges / "staff" / "staff.qbd");
  const fs::path single = WriteLayout65(dir / "loose" / "single.qbd");

  {  // The proposal, as it is.
    Fixture f({QPath(badges)});
    QCOMPARE(f.Get<QLineEdit>("Destination")->text(), QPath(dir / "Badges (7.0)"));
    f.Get<QPushButton>("ConvertButton")->click();
    QVERIFY(QTest::qWaitFor([&f] { return !f.window.Running(); }, kRunTimeout));
    QCOMPARE(f.Summary(), QStringLiteral("2 converted, 0 failed, 0 skipped"));
    QCOMPARE(FilesBelow(dir / "Badges (7.0)"), QStringList({"member.qbd", "staff/staff.qbd"}));
  }
  {  // A new folder typed by name, beside the source folder.
    Fixture f({QPath(badges)});
    f.Get<QLineEdit>("Destination")->setText("New badges/2024");
    f.Get<QPushButton>("ConvertButton")->click();
    QVERIFY(QTest::qWaitFor([&f] { return !f.window.Running(); }, kRunTimeout));
    QCOMPARE(FilesBelow(dir / "New badges" / "2024"), QStringList({"member.qbd", "staff/staff.qbd"}));
    QCOMPARE(f.Get<QLineEdit>("Destination")->text(), QPath(dir / "New badges" / "2024"));
  }

  // Refused, typed or chosen: the reason says where the layouts come from.
  struct Refused {
    const char* what;
    fs::path folder;
  };
  for (const Refused& refused : {Refused{"the folder dropped", badges}, Refused{"a folder inside it", badges / "staff"},
                                 Refused{"one inside it, not yet made", badges / "new"},
                                 Refused{"the same folder by another name", badges / "staff" / ".."},
                                 Refused{"the folder of a file given", dir / "loose"}}) {
    Fixture f({QPath(badges), QPath(single)});
    const QString proposal = f.Get<QLineEdit>("Destination")->text();
    f.dialogs.folderAnswer = QPath(refused.folder);
    f.Get<QPushButton>("DestinationButton")->click();
    QCOMPARE(f.Get<QLineEdit>("Destination")->text(), proposal);
    QCOMPARE(f.dialogs.boxes.size(), 1);
    const QString chosen = f.dialogs.boxes.first().text;
    QVERIFY2(chosen.contains("where the layouts come from") && chosen.contains(proposal), qPrintable(chosen));
    // Typed: said under the folder at once, and Convert is unavailable.
    auto* problem = f.Get<QLabel>("DestinationProblem");
    QVERIFY(problem->isHidden());
    f.Get<QLineEdit>("Destination")->setText(QPath(refused.folder));
    QVERIFY2(problem->isVisible() && problem->text().contains("where the layouts come from") &&
                 problem->text().contains(proposal),
             qPrintable(problem->text()));
    QVERIFY2(!f.Get<QPushButton>("ConvertButton")->isEnabled(), refused.what);
    f.Get<QPushButton>("ConvertButton")->click();
    QVERIFY2(!f.window.Running(), refused.what);
    QCOMPARE(f.dialogs.boxes.size(), 1);
    QCOMPARE(f.Cell(0, qbd::ui::kStateColumn), QStringLiteral("ready"));
    f.Get<QLineEdit>("Destination")->setText(proposal);
    QVERIFY(problem->isHidden());
    QVERIFY(f.Get<QPushButton>("ConvertButton")->isEnabled());
  }
  QVERIFY(!fs::exists(badges / "new"));
  QCOMPARE(FilesBelow(badges), QStringList({"member.qbd", "staff/staff.qbd"}));
}

// The list sorted by a column and filtered by outcome; a failed row is
// marked by an icon as well as by its colour.
void ConvertLayoutsWindowTest::sortAndFilter() {
  TempDir dir;
  const fs::path in = WriteMixedFolder(dir / "in");
  WriteLayoutMissingPicture(in / "broken.qbd");
  Fixture f({QPath(in)});
  QVERIFY(f.Convert(dir / "out"));
  // The list shows the place below the folder in the system's form.
  const QString staff = QDir::toNativeSeparators("staff/staff.qbd");
  const QStringList all = {"broken.qbd", "done.qbd", "member.qbd", "notes.qbd", staff};
  QCOMPARE(f.Column(qbd::ui::kLayoutColumn), all);
  QCOMPARE(f.Column(qbd::ui::kStateColumn), QStringList({"failed", "copied: already 7.0", "converted", "skipped", "converted"}));

  struct Shown {
    int filter;
    QStringList rows;
  };
  for (const Shown& shown : {Shown{1, {"broken.qbd", "notes.qbd"}}, Shown{2, {"done.qbd", "member.qbd", staff}},
                             Shown{3, {"broken.qbd"}}, Shown{0, all}}) {
    f.Get<QComboBox>("Filter")->setCurrentIndex(shown.filter);
    QCOMPARE(f.Column(qbd::ui::kLayoutColumn), shown.rows);
  }

  f.Layouts()->sortByColumn(qbd::ui::kStateColumn, Qt::DescendingOrder);
  QCOMPARE(f.Column(qbd::ui::kStateColumn), QStringList({"skipped", "failed", "copied: already 7.0", "converted", "converted"}));
  f.Layouts()->sortByColumn(qbd::ui::kLayoutColumn, Qt::DescendingOrder);
  QCOMPARE(f.Column(qbd::ui::kLayoutColumn), QStringList({staff, "notes.qbd", "member.qbd", "done.qbd", "broken.qbd"}));
  // "What changed…" of a row where the sorted list shows it.
  f.ClickChanges(0);
  QCOMPARE(f.dialogs.changesShown, QStringList({QPath(dir / "out" / "staff" / "staff.qbd")}));

  // The failed row: an icon and a colour; the converted one neither.
  const int failed = 4;
  const int converted = 2;
  QVERIFY(!f.Index(failed, qbd::ui::kStateColumn).data(Qt::DecorationRole).value<QIcon>().isNull());
  QVERIFY(f.Index(failed, qbd::ui::kStateColumn).data(Qt::BackgroundRole).canConvert<QColor>());
  QVERIFY(f.Index(converted, qbd::ui::kStateColumn).data(Qt::DecorationRole).isNull());
  QVERIFY(f.Index(converted, qbd::ui::kStateColumn).data(Qt::BackgroundRole).isNull());
}

// A list of 1,000 layouts, one of them failing: the run converts them all,
// and every row ends with its own outcome.
void ConvertLayoutsWindowTest::thousandLayouts() {
  TempDir dir;
  const fs::path first = WriteLayout65(dir / "in" / "card 0000.qbd");
  for (int i = 1; i < 1000; ++i) {
    fs::copy_file(first, dir / "in" / QStringLiteral("card %1.qbd").arg(i, 4, 10, QLatin1Char('0')).toStdString());
  }
  WriteLayoutMissingPicture(dir / "in" / "card 0500.qbd");
  Fixture f({QPath(dir / "in")});
  QCOMPARE(f.Rows(), 1000);
  QVERIFY(f.Convert(dir / "out"));

  QCOMPARE(f.Summary(), QStringLiteral("999 converted, 1 failed, 0 skipped"));
  QCOMPARE(f.Get<QProgressBar>("Progress")->value(), 1000);
  for (int row = 0; row < 1000; ++row) {
    QCOMPARE(f.Cell(row, qbd::ui::kLayoutColumn), QStringLiteral("card %1.qbd").arg(row, 4, 10, QLatin1Char('0')));
    QCOMPARE(f.Cell(row, qbd::ui::kStateColumn), row == 500 ? QStringLiteral("failed") : QStringLiteral("converted"));
    QCOMPARE(f.OffersChanges(row), row != 500);
  }
  QVERIFY2(f.Cell(500, qbd::ui::kNotesColumn).contains("missing.png"), qPrintable(f.Cell(500, qbd::ui::kNotesColumn)));
}

// Before a run, the list tells which layouts the destination holds already
// (skipped unless "Replace existing files" is ticked), and which outputs a
// run refuses (a link), by the batch's own rules, and the run does as it
// said. A thousand layouts: the destination is looked at beside the window,
// and the list changes as one range. A layout that planning skips is never
// loaded, so its missing picture does not count then.
void ConvertLayoutsWindowTest::existingOutputsWillBeSkipped() {
  if (const std::string why = qbd::test::WithoutSymlinks(); !why.empty()) QSKIP(why.c_str());
  TempDir dir;
  const auto name = [](int i) { return QStringLiteral("card %1.qbd").arg(i, 4, 10, QLatin1Char('0')); };
  const fs::path first = WriteLayout65(dir / "in" / name(0).toStdString());
  for (int i = 1; i < 1000; ++i) fs::copy_file(first, dir / "in" / name(i).toStdString());
  WriteLayoutMissingPicture(dir / "in" / name(7).toStdString());
  // Every output but every hundredth exists already; one is a link to a file elsewhere.
  for (int i = 0; i < 999; ++i) {
    if (i % 100 != 0) qbd::test::WriteFileText(dir / "out" / name(i).toStdString(), "kept");
  }
  qbd::test::WriteFileText(dir / "elsewhere.qbd", "kept");
  fs::create_symlink(dir / "elsewhere.qbd", dir / "out" / name(999).toStdString());
  const auto expected = [&](bool replace) {
    QStringList states;
    for (int i = 0; i < 1000; ++i) {
      states << (i == 999                   ? "will fail"
                 : i % 100 != 0 && !replace ? "will be skipped"
                 : i == 7                   ? "will fail"
                                            : "ready");
    }
    return states;
  };

  Fixture f({QPath(dir / "in")});
  QCOMPARE(f.Rows(), 1000);
  // The destination proposed holds nothing yet; the check finds the missing picture.
  QTRY_COMPARE_WITH_TIMEOUT(f.Cell(7, qbd::ui::kStateColumn), QStringLiteral("will fail"), kRunTimeout);
  QCOMPARE(f.Column(qbd::ui::kStateColumn).count(QStringLiteral("ready")), 999);

  auto* model = f.Layouts()->model();
  QSignalSpy changes(model, &QAbstractItemModel::dataChanged);
  f.Get<QLineEdit>("Destination")->setText(QPath(dir / "out"));
  QTRY_COMPARE_WITH_TIMEOUT(f.Column(qbd::ui::kStateColumn), expected(false), kRunTimeout);
  QCOMPARE(changes.size(), 1);
  QCOMPARE(f.Get<QLabel>("Counts")->text(), QStringLiteral("10 ready, 1 will fail, 989 will be skipped"));
  QCOMPARE(f.Cell(7, qbd::ui::kNotesColumn),
           QStringLiteral("exists in the destination; tick \"Replace existing files\" to replace it"));
  QVERIFY2(f.Cell(999, qbd::ui::kNotesColumn).contains(QStringLiteral("link")), qPrintable(f.Cell(999, qbd::ui::kNotesColumn)));
  // Marked by colour and icon, never by colour alone.
  for (const int row : {7, 999}) {
    QVERIFY(f.Index(row, qbd::ui::kStateColumn).data(Qt::BackgroundRole).value<QColor>().isValid());
    QVERIFY(!f.Index(row, qbd::ui::kStateColumn).data(Qt::DecorationRole).value<QIcon>().isNull());
  }
  QVERIFY(!f.Index(100, qbd::ui::kStateColumn).data(Qt::BackgroundRole).value<QColor>().isValid());

  f.Get<QCheckBox>("ReplaceExisting")->setChecked(true);
  QTRY_COMPARE_WITH_TIMEOUT(f.Column(qbd::ui::kStateColumn), expected(true), kRunTimeout);
  QVERIFY2(f.Cell(7, qbd::ui::kNotesColumn).contains(QStringLiteral("missing.png")), qPrintable(f.Cell(7, qbd::ui::kNotesColumn)));
  f.Get<QCheckBox>("ReplaceExisting")->setChecked(false);
  QTRY_COMPARE_WITH_TIMEOUT(f.Column(qbd::ui::kStateColumn), expected(false), kRunTimeout);
  // Another folder, which does not exist: every layout is ready again but the one with the missing picture.
  f.Get<QLineEdit>("Destination")->setText(QPath(dir / "other"));
  QTRY_COMPARE_WITH_TIMEOUT(f.Column(qbd::ui::kStateColumn).count(QStringLiteral("ready")), 999, kRunTimeout);

  QVERIFY(f.Convert(dir / "out"));
  QCOMPARE(f.Summary(), QStringLiteral("10 converted, 1 failed, 989 skipped"));
  QCOMPARE(f.Column(qbd::ui::kStateColumn).count(QStringLiteral("skipped")), 989);
  QCOMPARE(f.Cell(100, qbd::ui::kStateColumn), QStringLiteral("converted"));
  QCOMPARE(ReadText(dir / "out" / name(7).toStdString()), std::string("kept"));
  QCOMPARE(ReadText(dir / "elsewhere.qbd"), std::string("kept"));
}

// Cancel once the first layout's outcome is final: the rest are not
// converted, say so, and leave no file behind. The first layout is one the
// batch skips before any conversion starts, so the cancel comes at the same
// point of every run.
void ConvertLayoutsWindowTest::cancel() {
  TempDir dir;
  const QStringList files = {QPath(WriteNotALayout(dir / "in" / "a.qbd")), QPath(WriteLayout65(dir / "in" / "b.qbd")),
                             QPath(WriteLayout62(dir / "in" / "c.qbd"))};
  Fixture f(files);
  f.window.SetFinishedHook([&f](std::size_t row) {
    if (row == 0) f.window.Cancel();
  });
  QVERIFY(f.Convert(dir / "out"));

  QCOMPARE(f.Column(qbd::ui::kStateColumn),
           QStringList({"skipped", "not converted (interrupted)", "not converted (interrupted)"}));
  QCOMPARE(f.Cell(1, qbd::ui::kNotesColumn), QStringLiteral("interrupted before it started; not converted"));
  QCOMPARE(f.Summary(), QStringLiteral("0 converted, 0 failed, 1 skipped, 2 not converted (interrupted)"));
  // The bar shows what was done: the layout skipped, not those that Cancel left.
  auto* progress = f.Get<QProgressBar>("Progress");
  QCOMPARE(progress->value(), 1);
  QCOMPARE(progress->maximum(), 3);
  QCOMPARE(progress->text(), QStringLiteral("1 of 3"));
  // "Show: Interrupted" lists those.
  f.Get<QComboBox>("Filter")->setCurrentText(QStringLiteral("Interrupted"));
  QCOMPARE(f.Column(qbd::ui::kLayoutColumn), QStringList({"b.qbd", "c.qbd"}));
  QCOMPARE(FilesBelow(dir / "out"), QStringList());
  QCOMPARE(FilesBelow(dir / "in"), QStringList({"a.qbd", "b.qbd", "c.qbd"}));
}

// Closing the window during a run asks first. Agreed, it cancels the run and
// waits for it: the layouts not started are left, and nothing is written;
// declined, the run goes on. The run is held at its first layout (one the
// batch skips before converting any) until the close has been answered, so
// the close always comes in the middle of the run.
void ConvertLayoutsWindowTest::closingDuringRun() {
  for (const bool agree : {true, false}) {
    TempDir dir;
    QStringList files = {QPath(WriteNotALayout(dir / "in" / "a.qbd"))};
    for (const char* name : {"b.qbd", "c.qbd", "d.qbd"}) files << QPath(WriteLayout65(dir / "in" / name));
    Fixture f(files);
    std::atomic<bool> held = false;
    std::atomic<bool> release = false;
    f.window.SetFinishedHook([&f, &held, &release](std::size_t row) {
      if (row != 0) return;
      held = true;
      QDeadlineTimer deadline(kRunTimeout);
      while (!f.window.CancelRequested() && !release.load() && !deadline.hasExpired()) QThread::yieldCurrentThread();
    });
    f.Get<QLineEdit>("Destination")->setText(QPath(dir / "out"));
    f.dialogs.yesNoAnswer = agree;
    f.Get<QPushButton>("ConvertButton")->click();
    QVERIFY(QTest::qWaitFor([&held] { return held.load(); }, kRunTimeout));
    QVERIFY(f.window.Running());
    QCOMPARE(f.window.close(), agree);
    QCOMPARE(f.dialogs.questions.size(), 1);
    QVERIFY2(f.dialogs.questions.first().contains("still running"), qPrintable(f.dialogs.questions.first()));

    if (agree) {
      QVERIFY(!f.window.Running());
      QVERIFY(f.window.isHidden());
      QCOMPARE(FilesBelow(dir / "out"), QStringList());
      QVERIFY(!fs::exists(dir / "out"));
    } else {
      QVERIFY(f.window.isVisible());
      QVERIFY(f.window.Running());
      release = true;
      QVERIFY(QTest::qWaitFor([&f] { return !f.window.Running(); }, kRunTimeout));
      QCOMPARE(f.Summary(), QStringLiteral("3 converted, 0 failed, 1 skipped"));
      QCOMPARE(FilesBelow(dir / "out"), QStringList({"b.qbd", "c.qbd", "d.qbd"}));
      f.dialogs.yesNoAnswer = true;  // the report is not saved: closed all the same
    }
    QCOMPARE(FilesBelow(dir / "in"), QStringList({"a.qbd", "b.qbd", "c.qbd", "d.qbd"}));
  }
}

// "Save report…" writes the migration report with every layout of the run;
// a report that cannot be written is said in a message box that names the
// file and the cause.
void ConvertLayoutsWindowTest::saveReport() {
  TempDir dir;
  const QStringList files = {QPath(WriteLayout65(dir / "in" / "member.qbd")),
                             QPath(WriteLayoutMissingPicture(dir / "in" / "broken.qbd")), QPath(Write70(dir / "in" / "done.qbd"))};
  Fixture f(files);
  QVERIFY(f.Convert(dir / "out"));

  f.dialogs.reportAnswer = QPath(dir / "report.html");
  f.Get<QPushButton>("SaveReportButton")->click();
  QVERIFY(f.dialogs.boxes.isEmpty());
  const std::string page = ReadText(dir / "report.html");
  QVERIFY(page.starts_with("<!DOCTYPE html>"));
  for (const char* name : {"member.qbd", "broken.qbd", "done.qbd", "Member card", "missing.png"}) {
    QVERIFY2(page.find(name) != std::string::npos, name);
  }
  QVERIFY(page.find("1 converted, 1 copied, 1 failed, 0 skipped") != std::string::npos);
  QVERIFY(page.find("copied: already 7.0") != std::string::npos);

  // Cancelling the question writes nothing.
  f.dialogs.reportAnswer.clear();
  f.Get<QPushButton>("SaveReportButton")->click();
  QVERIFY(f.dialogs.boxes.isEmpty());

  const fs::path nowhere = dir / "no such folder" / "report.html";
  f.dialogs.reportAnswer = QPath(nowhere);
  f.Get<QPushButton>("SaveReportButton")->click();
  QCOMPARE(f.dialogs.boxes.size(), 1);
  const FakeDialogs::Box& box = f.dialogs.boxes.first();
  QVERIFY2(box.text.startsWith("Cannot save the report: ") && box.text.contains(QPath(dir / "no such folder")),
           qPrintable(box.text));
  QCOMPARE(box.icon, MessageIcon::kCritical);
  QVERIFY(!fs::exists(nowhere));
}

// The saved report's head is the one `qbd convert --html` writes for the
// same folder and destination: title, headline, version, source, destination
// and counts (a file that is no layout counted apart), the date aside.
void ConvertLayoutsWindowTest::reportHeadIsTheCommandLines() {
  TempDir dir;
  WriteLayout65(dir / "in" / "member.qbd");
  WriteLayoutMissingPicture(dir / "in" / "broken.qbd");
  WriteNotALayout(dir / "in" / "notes.qbd");
  const qbd::test::CommandResult cli = qbd::test::RunCommand(
      QBD_CLI_PATH, {"convert", (dir / "in").string(), "--out-dir", (dir / "out").string(), "--html",
                     (dir / "cli.html").string()});
  QVERIFY2(cli.status == 1, cli.err.c_str());  // one layout failed
  fs::remove_all(dir / "out");

  Fixture f({QPath(dir / "in")});
  QVERIFY(f.Convert(dir / "out"));
  f.dialogs.reportAnswer = QPath(dir / "window.html");
  f.Get<QPushButton>("SaveReportButton")->click();
  QVERIFY(f.dialogs.boxes.isEmpty());

  // The page up to its filters, without the date.
  const auto head = [](const std::string& page) {
    const std::string from = page.substr(page.find("<title>"));
    return QString::fromStdString(from.substr(0, from.find("<nav>")))
        .remove(QRegularExpression(QStringLiteral("<span>\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d UTC</span>")));
  };
  const QString window = head(ReadText(dir / "window.html"));
  QCOMPARE(window, head(ReadText(dir / "cli.html")));
  for (const QString& part : {QStringLiteral("<title>Conversion of 2 layouts</title>"),
                              QStringLiteral("1 converted, 1 failed, 1 skipped"),
                              QStringLiteral("2 layouts, 1 file that is no layout"),
                              QStringLiteral("to ") + QPath(dir / "out")}) {
    QVERIFY2(window.contains(part), qPrintable(window));
  }
}

// A name that is no UTF-8 (made on a Latin-1 system) shows escaped, as the
// command line shows it, and its layout converts to the same name.
void ConvertLayoutsWindowTest::namesThatAreNoUtf8() {
  if (const std::string why = qbd::test::WithoutByteNames(); !why.empty()) QSKIP(why.c_str());
  TempDir dir;
  const std::string latin1 = "caf\xE9 Kellner.qbd";
  WriteLayout65(dir / "in" / latin1);
  Fixture f({QPath(dir / "in")});
  QCOMPARE(f.Column(qbd::ui::kLayoutColumn), QStringList({QStringLiteral("caf\\xE9 Kellner.qbd")}));
  QVERIFY2(f.Cell(0, qbd::ui::kLayoutColumn, Qt::ToolTipRole).endsWith(QStringLiteral("/caf\\xE9 Kellner.qbd")),
           qPrintable(f.Cell(0, qbd::ui::kLayoutColumn, Qt::ToolTipRole)));
  QVERIFY(f.Convert(dir / "out"));
  QCOMPARE(f.Cell(0, qbd::ui::kStateColumn), QStringLiteral("converted"));
  QVERIFY(fs::exists(dir / "out" / latin1));
}

// A folder without layouts says so, in the words of the command line's note,
// and offers nothing to convert.
void ConvertLayoutsWindowTest::folderWithoutLayouts() {
  TempDir dir;
  fs::create_directories(dir / "empty");
  Fixture f({QPath(dir / "empty")});
  QCOMPARE(f.Rows(), 0);
  QCOMPARE(f.Summary(), QPath(dir / "empty") + ": holds no .qbd layouts");
  QVERIFY(f.Get<QProgressBar>("Progress")->isHidden());
  QVERIFY(f.Get<QLabel>("Counts")->isHidden());
  QVERIFY(!f.Get<QPushButton>("ConvertButton")->isEnabled());
}

// Several files dropped or chosen in the open dialog, or a dropped folder,
// open "Convert layouts"; one dropped file is opened in the main window.
void ConvertLayoutsWindowTest::openedFromTheMainWindow() {
  TempDir dir;
  const QString a = QPath(WriteLayout65(dir / "in" / "a.qbd"));
  const QString b = QPath(WriteLayout62(dir / "in" / "b.qbd"));
  FakeDialogs dialogs;
  qbd::QtPictureList pictures;
  qbd::ui::MainWindow window(dialogs, pictures);
  window.show();
  const auto layoutsWindows = [] {
    QList<ConvertLayoutsWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* layouts = qobject_cast<ConvertLayoutsWindow*>(widget)) windows << layouts;
    }
    return windows;
  };
  const auto drop = [&window](const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&window, &dropped);
  };
  const auto rowsOfLast = [&layoutsWindows] { return ListedLayouts(*layoutsWindows().last()); };

  drop({a});
  QTRY_COMPARE_WITH_TIMEOUT(window.findChild<QLineEdit*>(QStringLiteral("QBDSource"))->text(), a, kRunTimeout);
  QVERIFY(layoutsWindows().isEmpty());

  drop({a, b});
  QTRY_COMPARE_WITH_TIMEOUT(layoutsWindows().size(), 1, kRunTimeout);
  QVERIFY(layoutsWindows().last()->isVisible());
  QCOMPARE(layoutsWindows().last()->windowTitle(), QStringLiteral("Convert layouts"));
  QTRY_COMPARE_WITH_TIMEOUT(rowsOfLast(), QStringList({"a.qbd", "b.qbd"}), kRunTimeout);

  drop({QPath(dir / "in")});
  QTRY_COMPARE_WITH_TIMEOUT(layoutsWindows().size(), 2, kRunTimeout);
  QTRY_COMPARE_WITH_TIMEOUT(rowsOfLast(), QStringList({"a.qbd", "b.qbd"}), kRunTimeout);

  dialogs.openAnswer = QStringList{b, a};
  window.findChild<QPushButton*>(QStringLiteral("OpenButtonQBD"))->click();
  QTRY_COMPARE_WITH_TIMEOUT(layoutsWindows().size(), 3, kRunTimeout);
  // In natural order, as the batch goes.
  QTRY_COMPARE_WITH_TIMEOUT(rowsOfLast(), QStringList({"a.qbd", "b.qbd"}), kRunTimeout);
  // The main window keeps the file it had.
  QCOMPARE(window.findChild<QLineEdit*>(QStringLiteral("QBDSource"))->text(), a);

  // "Convert a folder…": the layouts of the folder chosen; none when cancelled.
  auto* openFolder = window.findChild<QPushButton*>(QStringLiteral("OpenFolderButton"));
  openFolder->click();
  QCOMPARE(layoutsWindows().size(), 3);
  dialogs.layoutsFolderAnswer = QPath(dir / "in");
  openFolder->click();
  QTRY_COMPARE_WITH_TIMEOUT(layoutsWindows().size(), 4, kRunTimeout);
  QTRY_COMPARE_WITH_TIMEOUT(rowsOfLast(), QStringList({"a.qbd", "b.qbd"}), kRunTimeout);
  QCOMPARE(layoutsWindows().last()->findChild<QLineEdit*>(QStringLiteral("Destination"))->text(),
           QPath(dir / "in (7.0)"));
  layoutsWindows().last()->close();
  QTRY_COMPARE_WITH_TIMEOUT(layoutsWindows().size(), 3, kRunTimeout);

  // A closed window goes.
  layoutsWindows().last()->close();
  QTRY_COMPARE_WITH_TIMEOUT(layoutsWindows().size(), 2, kRunTimeout);
}

// The paths on qbd-gui's command line, as a file manager passes the files
// selected in it: one file opens in "Convert QBD", several or a folder in
// one "Convert layouts".
void ConvertLayoutsWindowTest::openedFromTheCommandLine() {
  TempDir dir;
  const QString a = QPath(WriteLayout65(dir / "in" / "a.qbd"));
  const QString b = QPath(WriteLayout62(dir / "in" / "b.qbd"));
  FakeDialogs dialogs;
  qbd::QtPictureList pictures;
  struct Case {
    QStringList paths;
    QStringList rows;  // of "Convert layouts"; none: "Convert QBD"
  };
  for (const Case& c : {Case{{a}, {}}, Case{{}, {}}, Case{{b, a}, {"a.qbd", "b.qbd"}},
                        Case{{QPath(dir / "in")}, {"a.qbd", "b.qbd"}}}) {
    const qbd::ui::StartWindows windows = qbd::ui::OpenStartWindows(dialogs, pictures, c.paths);
    if (c.rows.isEmpty()) {
      QVERIFY(windows.main != nullptr && windows.layouts == nullptr);
      QVERIFY(windows.main->isVisible());
      QTRY_COMPARE_WITH_TIMEOUT(windows.main->findChild<QLineEdit*>(QStringLiteral("QBDSource"))->text(),
                                c.paths.isEmpty() ? QString() : c.paths.first(), kRunTimeout);
      continue;
    }
    QVERIFY(windows.main == nullptr && windows.layouts != nullptr);
    QVERIFY(windows.layouts->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!windows.layouts->Running(), kRunTimeout);
    QCOMPARE(ListedLayouts(*windows.layouts), c.rows);
  }
}

QTEST_MAIN(ConvertLayoutsWindowTest)
#include "convert_layouts_window_test.moc"
