// What the window "Convert QBD" takes besides its commands: layouts and
// folders dropped on it, the menu key that opens the message area's menu, and
// nothing at all while a run holds the window.

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include "ui/convert_layouts_window.hpp"
#include "ui/main_window.hpp"
#include "ui/message_area.hpp"

namespace qbd::ui {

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

}  // namespace qbd::ui
