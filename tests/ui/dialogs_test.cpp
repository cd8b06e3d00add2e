// The toolkit's dialogs as the window uses them: the filter, the owner, the
// answers of the file dialogs, the message box's title, icon and button, and
// the dialog "What changed".

#include "ui/dialogs.hpp"

#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <utility>

#include "support/files.hpp"
#include "support/system.hpp"
#include "ui/changes_dialog.hpp"

namespace {

namespace fs = std::filesystem;
using qbd::MessageIcon;

// A path as the toolkit's dialogs give it, with "/" between its folders on
// every system.
QString Q(const fs::path& path) { return QString::fromStdString(path.generic_string()); }

// Answers the next modal dialog of type Dialog as a user would: once it is
// ready for input, which `ready` tells, `act` runs on it. A dialog that does
// not get ready within the bound, or that is still open after `act`, is
// closed and the reason kept in failure(), so that a test fails with a
// message instead of hanging in the dialog's exec().
//
// Waiting for readiness matters: Qt's file dialog gives its file name box the
// keyboard focus when its window becomes active, which comes some events after
// exec() has made it the active modal widget, and QFileDialog::selectFile()
// leaves that box alone once it has the focus. A test that acted as soon as the
// dialog was modal left the box empty on some runs, and the dialog then
// refused accept() and never closed.
template <class Dialog>
class Answer {
 public:
  Answer(std::function<bool(Dialog*)> ready, std::function<void(Dialog*)> act)
      : ready_(std::move(ready)), act_(std::move(act)) {
    clock_.start();
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }

  // Empty when the dialog was answered and closed.
  QString failure() const { return state_ == State::kWaiting ? QStringLiteral("no dialog was shown") : failure_; }

 private:
  static constexpr int kBoundMs = 10000;
  enum class State { kWaiting, kAnswering, kClosing, kDone };

  void Poll() {
    if (state_ == State::kClosing) {
      // Whatever is modal now (the dialog, or a question it asked) is closed.
      if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) modal->reject();
      return;
    }
    if (clock_.elapsed() > kBoundMs) {
      Fail(state_ == State::kWaiting ? QStringLiteral("no dialog was ready for input within %1 ms").arg(kBoundMs)
                                     : QStringLiteral("the dialog did not close after the answer"));
      return;
    }
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    if (state_ != State::kWaiting || dialog == nullptr || !dialog->isVisible() || !ready_(dialog)) return;
    state_ = State::kAnswering;
    act_(dialog);  // may run a nested event loop, for a question of the dialog
    if (state_ != State::kAnswering) return;
    if (dialog->isVisible()) {
      Fail(QStringLiteral("the dialog stayed open after the answer"));
    } else {
      state_ = State::kDone;
      timer_.stop();
    }
  }
  void Fail(const QString& failure) {
    failure_ = failure;
    state_ = State::kClosing;
    Poll();
  }

  std::function<bool(Dialog*)> ready_;
  std::function<void(Dialog*)> act_;
  QTimer timer_;
  QElapsedTimer clock_;
  State state_ = State::kWaiting;
  QString failure_;
};

// A dialog that has the keyboard: its window is the active one.
bool Active(QWidget* dialog) { return QApplication::activeWindow() == dialog; }

QLineEdit* FileNameBox(QFileDialog* dialog) { return dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

// The file dialog is ready for a name once its name box has the focus.
bool ReadyForName(QFileDialog* dialog) {
  QLineEdit* box = FileNameBox(dialog);
  return Active(dialog) && box != nullptr && box->hasFocus();
}

// Types `path` into the name box and presses the accept button (Open or Save).
void EnterName(QFileDialog* dialog, const QString& path) {
  FileNameBox(dialog)->setText(path);
  auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  if (buttons == nullptr) return;
  for (QAbstractButton* button : buttons->buttons()) {
    if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) {
      button->click();
      return;
    }
  }
}

}  // namespace

class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void chosenFile_data();
  void chosenFile();
  void openDialog();
  void openDialogCancelled();
  void convertLayoutsDialogs();
  void saveDialog();
  void saveDialogReplacing_data();
  void saveDialogReplacing();
  void proposedDestination_data();
  void proposedDestination();
  void sameFile();
  void yesNo_data();
  void yesNo();
  void fitsTheScreen();
  void keepsNothingBetweenRuns();
  void messageBox_data();
  void messageBox();
  void changesDialog();
  // "What changed" draws its card on a thread of the pool, with the
  // application's fonts: the drawings end before the application.
  void cleanupTestCase() { QVERIFY(qbd::ui::FinishDrawings(20000)); }
};

void DialogsTest::chosenFile_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("full");
  QTest::addColumn<QString>("folder");
  // The root of the system's drive ("/", or "C:/" on Windows): absolute paths everywhere.
  const QString root = QDir::rootPath();
  QTest::newRow("in a folder") << root + "home/ann/badges/a.qbd" << root + "home/ann/badges/a.qbd"
                               << root + "home/ann/badges/";
  QTest::newRow("at the root") << root + "a.qbd" << root + "a.qbd" << root;
  QTest::newRow("relative") << "b.qbd" << QDir::current().absoluteFilePath("b.qbd") << QDir::currentPath() + "/";
}

void DialogsTest::chosenFile() {
  QFETCH(QString, path);
  QFETCH(QString, full);
  QFETCH(QString, folder);
  const qbd::ui::ChosenFile chosen = qbd::ui::ChosenFileFor(path);
  QCOMPARE(chosen.path, full);
  QCOMPARE(chosen.folder, folder);
}

void DialogsTest::openDialog() {
  qbd::test::TempDir dir;
  qbd::test::WriteFileText(dir / "layout.qbd", "x");
  QWidget owner;
  qbd::ui::QtDialogs dialogs;
  QStringList filters;
  QWidget* parent = nullptr;
  QFileDialog::AcceptMode mode = QFileDialog::AcceptSave;
  Answer<QFileDialog> open(ReadyForName, [&](QFileDialog* dialog) {
    filters = dialog->nameFilters();
    parent = dialog->parentWidget();
    mode = dialog->acceptMode();
    EnterName(dialog, Q(dir / "layout.qbd"));
  });
  const qbd::ui::ChosenFile chosen = dialogs.AskOpenPath(&owner);
  QVERIFY2(open.failure().isEmpty(), qPrintable(open.failure()));
  QCOMPARE(filters, QStringList{"Quorbi Badge (*.qbd)"});
  QCOMPARE(parent, &owner);
  QCOMPARE(mode, QFileDialog::AcceptOpen);
  QCOMPARE(chosen.path, Q(dir / "layout.qbd"));
  QCOMPARE(chosen.folder, Q(dir.path()) + "/");

  // The next open dialog opens where the last file was chosen.
  QString shownFolder;
  Answer<QFileDialog> again(ReadyForName, [&](QFileDialog* dialog) {
    shownFolder = dialog->directory().absolutePath();
    dialog->reject();
  });
  QVERIFY(dialogs.AskOpenPath(&owner).path.isEmpty());
  QVERIFY2(again.failure().isEmpty(), qPrintable(again.failure()));
  QCOMPARE(shownFolder, Q(dir.path()));
}

void DialogsTest::openDialogCancelled() {
  qbd::ui::QtDialogs dialogs;
  Answer<QFileDialog> cancel(ReadyForName, [](QFileDialog* dialog) { dialog->reject(); });
  const qbd::ui::ChosenFile chosen = dialogs.AskOpenPath(nullptr);
  QVERIFY2(cancel.failure().isEmpty(), qPrintable(cancel.failure()));
  QVERIFY(chosen.path.isEmpty());
  QVERIFY(chosen.folder.isEmpty());
}

// The dialogs of "Convert layouts": several layouts at once in the open
// dialog, the destination folder, the folder of "Convert a folder…", and where
// the report goes (a name typed
// without an extension is an HTML page).
void DialogsTest::convertLayoutsDialogs() {
  qbd::test::TempDir dir;
  qbd::test::WriteFileText(dir / "a.qbd", "x");
  qbd::test::WriteFileText(dir / "b.qbd", "x");
  fs::create_directory(dir / "out");
  QWidget owner;
  qbd::ui::QtDialogs dialogs;
  Answer<QFileDialog> open(ReadyForName, [&](QFileDialog* dialog) {
    dialog->setDirectory(Q(dir.path()));
    EnterName(dialog, QStringLiteral("\"a.qbd\" \"b.qbd\""));
  });
  QStringList chosen = dialogs.AskOpenPaths(&owner);
  QVERIFY2(open.failure().isEmpty(), qPrintable(open.failure()));
  chosen.sort();
  QCOMPARE(chosen, QStringList({Q(dir / "a.qbd"), Q(dir / "b.qbd")}));

  QString shownFolder;
  Answer<QFileDialog> folder(ReadyForName, [&](QFileDialog* dialog) {
    shownFolder = dialog->directory().absolutePath();
    EnterName(dialog, Q(dir / "out"));
  });
  QCOMPARE(dialogs.AskFolder(&owner, Q(dir.path())), Q(dir / "out"));
  QVERIFY2(folder.failure().isEmpty(), qPrintable(folder.failure()));
  QCOMPARE(shownFolder, Q(dir.path()));

  // "Convert a folder…" opens where the last layouts were chosen.
  shownFolder.clear();
  Answer<QFileDialog> layouts(ReadyForName, [&](QFileDialog* dialog) {
    shownFolder = dialog->directory().absolutePath();
    EnterName(dialog, Q(dir / "out"));
  });
  QCOMPARE(dialogs.AskLayoutsFolder(&owner), Q(dir / "out"));
  QVERIFY2(layouts.failure().isEmpty(), qPrintable(layouts.failure()));
  QCOMPARE(shownFolder, Q(dir.path()));

  QString shownName;
  Answer<QFileDialog> report(ReadyForName, [&](QFileDialog* dialog) {
    shownName = FileNameBox(dialog)->text();
    EnterName(dialog, Q(dir / "out" / "run"));
  });
  QCOMPARE(dialogs.AskReportPath(&owner, Q(dir / "out" / "migration-report.html")), Q(dir / "out" / "run.html"));
  QVERIFY2(report.failure().isEmpty(), qPrintable(report.failure()));
  QCOMPARE(shownName, QStringLiteral("migration-report.html"));
}

// The save dialog opens in the proposal's folder with its name filled in,
// whatever folder the open dialog was in last; accepted as it stands, it
// yields the proposal.
void DialogsTest::saveDialog() {
  qbd::test::TempDir dir;
  fs::create_directory(dir / "layouts");
  QWidget owner;
  qbd::ui::QtDialogs dialogs;
  QStringList filters;
  QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
  QString shownFolder, shownName;
  Answer<QFileDialog> save(ReadyForName, [&](QFileDialog* dialog) {
    filters = dialog->nameFilters();
    mode = dialog->acceptMode();
    shownFolder = dialog->directory().absolutePath();
    shownName = FileNameBox(dialog)->text();
    EnterName(dialog, shownName);
  });
  const QString path =
      dialogs.AskSavePath(&owner, Q(dir / "layouts" / "staff-7.0.qbd"), Q(dir / "layouts" / "staff.qbd"));
  QVERIFY2(save.failure().isEmpty(), qPrintable(save.failure()));
  QCOMPARE(shownFolder, Q(dir / "layouts"));
  QCOMPARE(shownName, QStringLiteral("staff-7.0.qbd"));
  QCOMPARE(path, Q(dir / "layouts" / "staff-7.0.qbd"));
  QCOMPARE(filters, QStringList{"Quorbi Badge (*.qbd)"});
  QCOMPARE(mode, QFileDialog::AcceptSave);

  // A name typed without an extension is saved as a .qbd file.
  Answer<QFileDialog> typed(ReadyForName, [&](QFileDialog* dialog) { EnterName(dialog, Q(dir / "badge")); });
  QCOMPARE(dialogs.AskSavePath(&owner, Q(dir / "staff-7.0.qbd"), Q(dir / "staff.qbd")), Q(dir / "badge.qbd"));
  QVERIFY2(typed.failure().isEmpty(), qPrintable(typed.failure()));
}

// The dialog asks before it replaces an existing file, but not for the
// source, however its name reaches it: the window asks its own question.
void DialogsTest::saveDialogReplacing_data() {
  QTest::addColumn<QString>("chosen");
  QTest::addColumn<bool>("asks");
  QTest::newRow("another file") << "other.qbd" << true;
  QTest::newRow("the source") << "staff.qbd" << false;
  QTest::newRow("the source through a link") << "link.qbd" << false;
}

void DialogsTest::saveDialogReplacing() {
  QFETCH(QString, chosen);
  QFETCH(bool, asks);
  if (const std::string why = qbd::test::WithoutSymlinks(); !why.empty()) QSKIP(why.c_str());
  qbd::test::TempDir dir;
  qbd::test::WriteFileText(dir / "staff.qbd", "legacy");
  qbd::test::WriteFileText(dir / "other.qbd", "other");
  fs::create_symlink(dir / "staff.qbd", dir / "link.qbd");
  qbd::ui::QtDialogs dialogs;
  QStringList questions;
  Answer<QMessageBox> yes([](QMessageBox* box) { return Active(box); },
                          [&](QMessageBox* box) {
                            questions << box->text();
                            box->button(QMessageBox::Yes)->click();
                          });
  Answer<QFileDialog> save(ReadyForName,
                           [&](QFileDialog* dialog) { EnterName(dialog, Q(dir / chosen.toStdString())); });
  const QString path = dialogs.AskSavePath(nullptr, Q(dir / "staff-7.0.qbd"), Q(dir / "staff.qbd"));
  QVERIFY2(save.failure().isEmpty(), qPrintable(save.failure()));
  QCOMPARE(path, Q(dir / chosen.toStdString()));
  QCOMPARE(questions.size(), asks ? 1 : 0);
}

// The name proposed for the 7.0 version is never the source's own.
void DialogsTest::proposedDestination_data() {
  QTest::addColumn<QString>("source");
  QTest::addColumn<QString>("proposed");
  QTest::newRow("a layout") << "home/ann/staff.qbd" << "home/ann/staff-7.0.qbd";
  QTest::newRow("upper case") << "home/ann/STAFF.QBD" << "home/ann/STAFF-7.0.QBD";
  QTest::newRow("dots in the name") << "a/staff.v2.qbd" << "a/staff.v2-7.0.qbd";
  QTest::newRow("no extension") << "a/staff" << "a/staff-7.0.qbd";
  QTest::newRow("another extension") << "a/staff.bak" << "a/staff.bak-7.0.qbd";
  QTest::newRow("already so named") << "a/staff-7.0.qbd" << "a/staff-7.0-7.0.qbd";
}

// Below the root of the system's drive; the proposal is in the system's form.
void DialogsTest::proposedDestination() {
  QFETCH(QString, source);
  QFETCH(QString, proposed);
  const QString root = QDir::rootPath();
  QCOMPARE(qbd::ui::ProposedDestination(root + source), QDir::toNativeSeparators(root + proposed));
}

// The same file by device and inode, whichever name reaches it.
void DialogsTest::sameFile() {
  if (const std::string why = qbd::test::WithoutSymlinks(); !why.empty()) QSKIP(why.c_str());
  qbd::test::TempDir dir;
  qbd::test::WriteFileText(dir / "a.qbd", "a");
  qbd::test::WriteFileText(dir / "b.qbd", "a");
  fs::create_directory(dir / "sub");
  fs::create_symlink(dir / "a.qbd", dir / "link.qbd");
  fs::create_hard_link(dir / "a.qbd", dir / "hard.qbd");
  const QString a = Q(dir / "a.qbd");
  QVERIFY(qbd::ui::SameFile(a, a));
  QVERIFY(qbd::ui::SameFile(a, Q(dir / "sub" / ".." / "a.qbd")));
  QVERIFY(qbd::ui::SameFile(a, Q(dir / "link.qbd")));
  QVERIFY(qbd::ui::SameFile(a, Q(dir / "hard.qbd")));
  QVERIFY(!qbd::ui::SameFile(a, Q(dir / "b.qbd")));  // same bytes, another file
  QVERIFY(!qbd::ui::SameFile(a, Q(dir / "none.qbd")));
  QVERIFY(!qbd::ui::SameFile(a, QString()));
}

// The question before the source is replaced: No is the default, and Esc
// answers No.
void DialogsTest::yesNo_data() {
  QTest::addColumn<QString>("answer");
  QTest::addColumn<bool>("yes");
  QTest::newRow("Yes") << "Yes" << true;
  QTest::newRow("No") << "No" << false;
  QTest::newRow("Enter") << "Enter" << false;
  QTest::newRow("Esc") << "Esc" << false;
}

void DialogsTest::yesNo() {
  QFETCH(QString, answer);
  QFETCH(bool, yes);
  QWidget owner;
  qbd::ui::QtDialogs dialogs;
  QString title, text;
  QAbstractButton* defaultButton = nullptr;
  QAbstractButton* noButton = nullptr;
  QWidget* parent = nullptr;
  Answer<QMessageBox> reply([](QMessageBox* box) { return Active(box); },
                            [&](QMessageBox* box) {
                              title = box->windowTitle();
                              text = box->text();
                              defaultButton = box->defaultButton();
                              noButton = box->button(QMessageBox::No);
                              parent = box->parentWidget();
                              if (answer == "Yes") box->button(QMessageBox::Yes)->click();
                              if (answer == "No") box->button(QMessageBox::No)->click();
                              if (answer == "Enter") QTest::keyClick(box, Qt::Key_Return);
                              if (answer == "Esc") QTest::keyClick(box, Qt::Key_Escape);
                            });
  QCOMPARE(dialogs.AskYesNo(&owner, "Replace it?"), yes);
  QVERIFY2(reply.failure().isEmpty(), qPrintable(reply.failure()));
  QCOMPARE(title, QStringLiteral("Convert QBD"));
  QCOMPARE(text, QStringLiteral("Replace it?"));
  QVERIFY(defaultButton != nullptr);
  QCOMPARE(defaultButton, noButton);
  QCOMPARE(parent, &owner);
}

// A long path never makes a dialog wider than its screen.
void DialogsTest::fitsTheScreen() {
  qbd::test::TempDir dir;
  fs::path folder = dir.path();
  for (int i = 0; i < 12; ++i) folder /= std::string(60, static_cast<char>('a' + i));
  fs::create_directories(folder);
  qbd::ui::QtDialogs dialogs;
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  QRect box;
  Answer<QMessageBox> ok([](QMessageBox* b) { return Active(b); },
                         [&](QMessageBox* b) {
                           box = b->frameGeometry();
                           b->button(QMessageBox::Ok)->click();
                         });
  dialogs.ShowMessageBox(nullptr, "Cannot open the QBD 6.5: " + Q(folder / "x.png") + ": the file does not exist",
                         MessageIcon::kNone);
  QVERIFY2(ok.failure().isEmpty(), qPrintable(ok.failure()));
  QVERIFY2(box.width() <= screen.width(), qPrintable(QStringLiteral("%1 px wide").arg(box.width())));

  QRect file;
  Answer<QFileDialog> save(ReadyForName, [&](QFileDialog* dialog) {
    file = dialog->frameGeometry();
    dialog->reject();
  });
  dialogs.AskSavePath(nullptr, Q(folder / "staff-7.0.qbd"), Q(folder / "staff.qbd"));
  QVERIFY2(save.failure().isEmpty(), qPrintable(save.failure()));
  QVERIFY2(file.width() <= screen.width(), qPrintable(QStringLiteral("%1 px wide").arg(file.width())));
}

// Qt's file dialog keeps its history and last folder in the user's
// QtProject.conf; the program keeps nothing between runs. main() gives this
// process a fresh HOME and XDG_CONFIG_HOME, which must stay empty.
void DialogsTest::keepsNothingBetweenRuns() {
  qbd::test::TempDir dir;
  qbd::test::WriteFileText(dir / "layout.qbd", "x");
  {
    qbd::ui::QtDialogs dialogs;
    Answer<QFileDialog> open(ReadyForName, [&](QFileDialog* dialog) { EnterName(dialog, Q(dir / "layout.qbd")); });
    QCOMPARE(dialogs.AskOpenPath(nullptr).path, Q(dir / "layout.qbd"));
    QVERIFY2(open.failure().isEmpty(), qPrintable(open.failure()));
    Answer<QFileDialog> save(ReadyForName, [&](QFileDialog* dialog) { EnterName(dialog, Q(dir / "new.qbd")); });
    QCOMPARE(dialogs.AskSavePath(nullptr, Q(dir / "layout-7.0.qbd"), Q(dir / "layout.qbd")), Q(dir / "new.qbd"));
    QVERIFY2(save.failure().isEmpty(), qPrintable(save.failure()));
  }
  for (const char* variable : {"HOME", "XDG_CONFIG_HOME"}) {
    const fs::path folder = qgetenv(variable).toStdString();
    QVERIFY2(fs::is_directory(folder), variable);
    QStringList left;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) left << Q(entry.path());
    QVERIFY2(left.isEmpty(), qPrintable(left.join(", ")));
  }
}

void DialogsTest::messageBox_data() {
  QTest::addColumn<MessageIcon>("icon");
  QTest::addColumn<QMessageBox::Icon>("shown");
  QTest::newRow("loader's failure: no icon") << MessageIcon::kNone << QMessageBox::NoIcon;
  QTest::newRow("conversion's failure: critical") << MessageIcon::kCritical << QMessageBox::Critical;
}

void DialogsTest::messageBox() {
  QFETCH(MessageIcon, icon);
  QFETCH(QMessageBox::Icon, shown);
  QWidget owner;
  qbd::ui::QtDialogs dialogs;
  QString title, text;
  QMessageBox::Icon boxIcon = QMessageBox::Question;
  bool drawn = false;  // whether the box has a picture for its icon
  QList<QAbstractButton*> buttons;
  QWidget* parent = nullptr;
  Qt::TextFormat format = Qt::RichText;
  Answer<QMessageBox> ok([](QMessageBox* box) { return Active(box); },
                         [&](QMessageBox* box) {
                           title = box->windowTitle();
                           text = box->text();
                           boxIcon = box->icon();
                           drawn = !box->iconPixmap().isNull();
                           buttons = box->buttons();
                           parent = box->parentWidget();
                           format = box->textFormat();
                           if (QAbstractButton* button = box->button(QMessageBox::Ok)) button->click();
                         });
  dialogs.ShowMessageBox(&owner, "Cannot open the QBD 6.5: <b>graphics/a.png</b>: the file does not exist", icon);
  QVERIFY2(ok.failure().isEmpty(), qPrintable(ok.failure()));
  QCOMPARE(format, Qt::PlainText);
  QCOMPARE(title, QStringLiteral("Convert QBD"));
  QCOMPARE(text, QStringLiteral("Cannot open the QBD 6.5: <b>graphics/a.png</b>: the file does not exist"));
  QCOMPARE(boxIcon, shown);
  // The style has the critical-error picture: the icon is seen, not only set.
  QCOMPARE(drawn, shown != QMessageBox::NoIcon);
  QCOMPARE(buttons.size(), 1);
  QCOMPARE(parent, &owner);
}

// "What changed" is modal, owned by the window, shows the run's report, and
// Close ends it; the busy pointer of its drawing is gone by then.
void DialogsTest::changesDialog() {
  qbd::test::TempDir dir;
  qbd::ui::ReviewedRun run;
  run.review.report.changes = {{2, 1, "FontSize", 11, std::int32_t{6}, std::string(qbd::kReasonFontScale)}};
  run.sourcePath = dir / "layout.qbd";
  run.destination = dir / "out.qbd";
  QWidget owner;
  qbd::ui::QtDialogs dialogs;
  QWidget* parent = nullptr;
  int rows = 0;
  bool busyPointer = true;
  Answer<qbd::ui::ChangesDialog> close([](qbd::ui::ChangesDialog* dialog) { return Active(dialog); },
                                       [&](qbd::ui::ChangesDialog* dialog) {
                                         parent = dialog->parentWidget();
                                         rows = dialog->ChangesTable()->rowCount();
                                         busyPointer = QGuiApplication::overrideCursor() != nullptr;
                                         auto* buttons = dialog->findChild<QDialogButtonBox*>();
                                         if (buttons != nullptr) buttons->button(QDialogButtonBox::Close)->click();
                                       });
  dialogs.ShowChanges(&owner, run);
  QVERIFY2(close.failure().isEmpty(), qPrintable(close.failure()));
  QCOMPARE(parent, &owner);
  QCOMPARE(rows, 1);
  QVERIFY(!busyPointer);
  QVERIFY(QGuiApplication::overrideCursor() == nullptr);
}

// The test runs with a HOME and XDG_CONFIG_HOME of its own, empty folders
// made before the application starts, so that no run reads or writes the
// user's settings and keepsNothingBetweenRuns sees what the dialogs leave.
int main(int argc, char* argv[]) {
  const qbd::test::TempDir folders;
  for (const auto& [variable, name] : {std::pair{"HOME", "home"}, std::pair{"XDG_CONFIG_HOME", "config"}}) {
    fs::create_directory(folders / name);
    qputenv(variable, QByteArray::fromStdString((folders / name).string()));
  }
  int status = 0;
  {
    QApplication app(argc, argv);
    DialogsTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    status = QTest::qExec(&test, argc, argv);
  }
  return status;
}
#include "dialogs_test.moc"
