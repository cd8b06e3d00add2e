// qbd: identifies QBD badge layouts and upgrades legacy ones to version 7.0.

#include <CLI/CLI.hpp>
#include <QtGlobal>

#include "build_config.hpp"
#include "cli/commands.hpp"
#include "cli/terminal.hpp"

int main(int argc, char** argv) {
  // Qt's own diagnostics (plugin loading and the like) are not for users of a
  // command-line tool; every failure that matters reaches them as a message.
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  qbd::cli::InstallInterruptHandlers();

  CLI::App app{"qbd: identify QBD badge layouts and convert legacy ones (2002, 6.2, 6.5) to version 7.0.", "qbd"};
  app.set_version_flag("--version", std::string("qbd ") + qbd::build::kVersion);
  app.require_subcommand(1);
  app.footer(
      "Examples:\n"
      "  qbd identify *.qbd\n"
      "  qbd convert badge.qbd -o badge-7.qbd\n"
      "  qbd convert layouts/*.qbd --out-dir converted/\n"
      "  qbd convert layouts/ --out-dir converted/ -j 4\n"
      "  qbd info badge-7.qbd | grep FontSize\n"
      "\n"
      "Exit status: 0 when every file was handled, 1 when one failed, 2 for a usage error.");
  app.fallthrough(false);

  int status = qbd::cli::kExitOk;
  qbd::cli::AddIdentifyCommand(app, status);
  qbd::cli::AddConvertCommand(app, status);
  qbd::cli::AddInspectCommands(app, status);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? qbd::cli::kExitOk : qbd::cli::kExitUsage;
  }
  return status;
}
