#include "ui/start_windows.hpp"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "conversion/mappings.hpp"

namespace qbd::ui {

StartWindows OpenStartWindows(Dialogs& dialogs, PictureList& pictures, const QStringList& paths) {
  StartWindows windows;
  if (ForConvertLayouts(paths)) {
    // Absolute, so that the list's places and the destination proposed do
    // not depend on the folder the program was started in.
    QStringList absolute;
    for (const QString& path : paths) absolute << QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QScreen* screen = QGuiApplication::primaryScreen();
    windows.layouts = std::make_unique<ConvertLayoutsWindow>(
        dialogs, absolute, PixelSizeFromDpi(screen != nullptr ? screen->logicalDotsPerInchX() : 96));
    windows.layouts->show();
    return windows;
  }
  windows.main = std::make_unique<MainWindow>(dialogs, pictures);
  MainWindow* window = windows.main.get();
  window->show();
  // Once the window is on the screen, so that a message box of the
  // identification has it as its owner.
  if (!paths.isEmpty()) {
    const QString file = paths.first();
    QTimer::singleShot(0, window, [window, file] { window->OpenFile(file); });
  }
  return windows;
}

}  // namespace qbd::ui
