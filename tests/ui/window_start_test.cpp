// What the window costs to show: no image-format plugin is loaded until a
// picture is read. The plugins, with the libraries they bring (TIFF, WebP,
// MNG, ...), are most of what made the window slow to appear.

#include <QFile>
#include <QTest>

#include "imaging/qt_picture_list.hpp"
#include "ui/dialogs.hpp"
#include "ui/main_window.hpp"

namespace {

// The image-format plugins mapped into this process.
QStringList LoadedImagePlugins() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) qFatal("cannot read /proc/self/maps");
  QStringList plugins;
  for (const QByteArray& line : maps.readAll().split('\n')) {
    if (line.contains("/imageformats/")) {
      const QString path = QString::fromLocal8Bit(line.mid(line.indexOf('/')));
      if (!plugins.contains(path)) plugins << path;
    }
  }
  return plugins;
}

class NoDialogs final : public qbd::ui::Dialogs {
 public:
  qbd::ui::ChosenFile AskOpenPath(QWidget*) override { return {}; }
  QString AskSavePath(QWidget*, const QString&, const QString&) override { return {}; }
  bool AskYesNo(QWidget*, const QString&) override { return false; }
  void ShowMessageBox(QWidget*, const QString&, qbd::MessageIcon) override {}
  void ShowChanges(QWidget*, const qbd::ui::ReviewedRun&) override {}
};

}  // namespace

class WindowStartTest : public QObject {
  Q_OBJECT

 private slots:
  void showsWithoutImagePlugins();
};

// The window, its icon and the application's, created, shown and painted.
void WindowStartTest::showsWithoutImagePlugins() {
  QVERIFY2(LoadedImagePlugins().isEmpty(), "plugins were loaded before the test");
  QApplication::setWindowIcon(qbd::ui::ApplicationIcon());
  NoDialogs dialogs;
  qbd::QtPictureList pictures;
  qbd::ui::MainWindow window(dialogs, pictures);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  // Everything the first paint draws, drawn once more into a picture.
  QVERIFY(!window.grab().isNull());
  const QStringList loaded = LoadedImagePlugins();
  QVERIFY2(loaded.isEmpty(), qPrintable(loaded.join(QStringLiteral(", "))));
}

QTEST_MAIN(WindowStartTest)
#include "window_start_test.moc"
