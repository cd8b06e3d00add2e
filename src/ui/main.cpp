// qbd-gui: the window "Convert QBD". Takes an optional QBD file to open at
// start, as the desktop entry passes it.

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>

#include "build_config.hpp"
#include "imaging/qt_picture_list.hpp"
#include "ui/changes_dialog.hpp"
#include "ui/dialogs.hpp"
#include "ui/interrupt.hpp"
#include "ui/main_window.hpp"

namespace {

void DescribeArguments(QCommandLineParser& parser) {
  QCoreApplication::setApplicationName(QStringLiteral("qbd-gui"));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(qbd::build::kVersion));
  parser.setApplicationDescription(QStringLiteral("Upgrades legacy QBD badge layouts to version 7.0."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A QBD file to open."), QStringLiteral("[FILE]"));
}

// --help and --version answer without a display.
bool AsksForHelpOrVersion(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg == "-h" || arg == "--help" || arg == "-?" || arg == "--help-all" || arg == "-v" || arg == "--version") {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (AsksForHelpOrVersion(argc, argv)) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    DescribeArguments(parser);
    parser.process(app);  // prints and exits
    return 0;
  }

  qbd::ui::RemoveTemporaryFileOnInterrupt();
  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("qbd-gui"));
  QApplication::setWindowIcon(qbd::ui::ApplicationIcon());
  QCommandLineParser parser;
  DescribeArguments(parser);
  parser.process(app);
  const QStringList files = parser.positionalArguments();
  if (files.size() > 1) {
    std::fputs("qbd-gui: give at most one file\n", stderr);
    return 2;
  }

  qbd::QtPictureList pictures;
  qbd::ui::QtDialogs dialogs;
  qbd::ui::MainWindow window(dialogs, pictures);
  window.show();
  // Once the window is on the screen, so that a message box of the
  // identification has it as its owner.
  if (!files.isEmpty()) QTimer::singleShot(0, &window, [&window, &files] { window.OpenFile(files.first()); });
  const int status = app.exec();
  // A "What changed" closed a moment ago may still be drawing its card.
  qbd::ui::FinishDrawings();
  return status;
}
