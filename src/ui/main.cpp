// qbd-gui: the window "Convert QBD". Takes the files and folders to open at
// start, as the desktop entry passes the files selected in a file manager:
// one file opens in "Convert QBD", several or a folder in "Convert layouts".

#include <QApplication>
#include <QCommandLineParser>
#include <QThreadPool>

#include "build_config.hpp"
#include "imaging/qt_picture_list.hpp"
#include "ui/changes_dialog.hpp"
#include "ui/dialogs.hpp"
#include "ui/interrupt.hpp"
#include "ui/main_window.hpp"
#include "ui/start_windows.hpp"

namespace {

void DescribeArguments(QCommandLineParser& parser) {
  QCoreApplication::setApplicationName(QStringLiteral("qbd-gui"));
  QCoreApplication::setApplicationVersion(QString::fromLatin1(qbd::build::kVersion));
  parser.setApplicationDescription(QStringLiteral("Upgrades legacy QBD badge layouts to version 7.0."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument(QStringLiteral("files"),
                               QStringLiteral("A QBD file to open, or several files or folders to convert together."),
                               QStringLiteral("[FILE_OR_FOLDER...]"));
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
  // Qt's global thread pool, which QImage's conversions and "What changed"
  // use, belongs to this thread, not to the first worker that touches it.
  // The image-format plugins are loaded here too, but only when "Convert
  // layouts" is about to start a thread that decodes pictures
  // (convert_layouts_window.cpp): loading them costs the window's first paint.
  QThreadPool::globalInstance();
  qbd::QtPictureList pictures;
  qbd::ui::QtDialogs dialogs;
  const qbd::ui::StartWindows windows = qbd::ui::OpenStartWindows(dialogs, pictures, parser.positionalArguments());
  const int status = app.exec();
  // A "What changed" closed a moment ago may still be drawing its card.
  qbd::ui::FinishDrawings();
  return status;
}
