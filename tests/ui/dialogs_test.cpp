// The toolkit's dialogs as the window uses them: the filter, the owner, the
// answers of the file dialogs, and the message box's title, icon and button.

#include "ui/dialogs.hpp"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "support/files.hpp"

namespace {

namespace fs = std::filesystem;
using qbd::MessageIcon;

QString Q(const fs::path& path) { return QString::fromStdString(path.string()); }

// Runs `act` on the modal dialog of type Dialog as soon as it is up.
template <class Dialog>
void WhenShown(std::function<void(Dialog*)> act) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act] {
    if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      act(dialog);
    }
  });
  timer->start();
}

}  // namespace

class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void chosenFile_data();
  void chosenFile();
  void openDialog();
  void openDialogCancelled();
  void saveDialog();
  void messageBox_data();
  void messageBox();
};

void DialogsTest::chosenFile_data() {
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("full");
  QTest::addColumn<QString>("folder");
  QTest::newRow("in a folder") << "/home/ann/badges/a.qbd"
                               << "/home/ann/badges/a.qbd"
                               << "/home/ann/badges/";
  QTest::newRow("at the root") << "/a.qbd"
                               << "/a.qbd"
                               << "/";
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
  WhenShown<QFileDialog>([&](QFileDialog* dialog) {
    filters = dialog->nameFilters();
    parent = dialog->parentWidget();
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
    dialog->selectFile(Q(dir / "layout.qbd"));
    static_cast<QDialog*>(dialog)->accept();
  });
  const qbd::ui::ChosenFile chosen = dialogs.AskOpenPath(&owner);
  QCOMPARE(filters, QStringList{"Quorbi Badge (*.qbd)"});
  QCOMPARE(parent, &owner);
  QCOMPARE(chosen.path, Q(dir / "layout.qbd"));
  QCOMPARE(chosen.folder, Q(dir.path()) + "/");

  // The next dialog opens where the last file was chosen.
  QString shownFolder;
  WhenShown<QFileDialog>([&](QFileDialog* dialog) {
    shownFolder = dialog->directory().absolutePath();
    dialog->reject();
  });
  dialogs.AskSavePath(&owner);
  QCOMPARE(shownFolder, Q(dir.path()));
}

void DialogsTest::openDialogCancelled() {
  qbd::ui::QtDialogs dialogs;
  WhenShown<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
  const qbd::ui::ChosenFile chosen = dialogs.AskOpenPath(nullptr);
  QVERIFY(chosen.path.isEmpty());
  QVERIFY(chosen.folder.isEmpty());
}

// A name typed without an extension is saved as a .qbd file.
void DialogsTest::saveDialog() {
  qbd::test::TempDir dir;
  QWidget owner;
  qbd::ui::QtDialogs dialogs;
  QStringList filters;
  WhenShown<QFileDialog>([&](QFileDialog* dialog) {
    filters = dialog->nameFilters();
    QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
    dialog->selectFile(Q(dir / "badge"));
    static_cast<QDialog*>(dialog)->accept();
  });
  QCOMPARE(dialogs.AskSavePath(&owner), Q(dir / "badge.qbd"));
  QCOMPARE(filters, QStringList{"Quorbi Badge (*.qbd)"});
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
  QList<QAbstractButton*> buttons;
  QWidget* parent = nullptr;
  WhenShown<QMessageBox>([&](QMessageBox* box) {
    title = box->windowTitle();
    text = box->text();
    boxIcon = box->icon();
    buttons = box->buttons();
    parent = box->parentWidget();
    QCOMPARE(box->textFormat(), Qt::PlainText);
    box->button(QMessageBox::Ok)->click();
  });
  dialogs.ShowMessageBox(&owner, "Cannot open the QBD 6.5: <b>graphics/a.png</b>: the file does not exist", icon);
  QCOMPARE(title, QStringLiteral("Convert QBD"));
  QCOMPARE(text, QStringLiteral("Cannot open the QBD 6.5: <b>graphics/a.png</b>: the file does not exist"));
  QCOMPARE(boxIcon, shown);
  QCOMPARE(buttons.size(), 1);
  QCOMPARE(parent, &owner);
}

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
