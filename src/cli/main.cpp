// qbd: identifies QBD badge layouts and upgrades legacy ones to version 7.0.

#include <CLI/CLI.hpp>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImageReader>
#include <QThreadPool>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "build_config.hpp"
#include "cli/commands.hpp"
#include "cli/conventions.hpp"
#include "cli/terminal.hpp"
#include "formats/record_file.hpp"
#include "formats/utf8.hpp"
#include "platform/process.hpp"

namespace {

// Set once a write to standard output found its reader gone; read by the
// batch's threads, which never write to it themselves.
std::atomic<bool> outputClosed{false};

// Standard output and standard error, which remember why a write failed and
// show what would steer a terminal. Through stdio, the cause of a failure is
// lost by the time the program ends (errno is long overwritten); here the
// first cause is kept for the closing check. Every line the program prints
// may hold names and texts out of a layout, so control characters are shown
// as text here, in one place (EscapeControlCharacters), whichever command
// printed them; the progress line writes its own control sequence around
// this (terminal.cpp). On a terminal a line is written as soon as it ends,
// elsewhere in blocks; standard error is tied to standard output, so their
// lines keep their order.
// Standard error goes the same way, each line written whole as it ends: the C
// runtime of Windows writes its unbuffered stream a byte at a time, which a
// console shows as one character per byte ("GÃ¤ste" for "Gäste").
class CheckedOutput : public std::streambuf {
 public:
  CheckedOutput(qbd::platform::StandardStream stream, bool byLine)
      : stream_(stream), by_line_(byLine) {
    setp(buffer_, buffer_ + sizeof buffer_);
  }
  // The failure of the first failed write, or none.
  const std::error_code& Error() const { return error_; }

 protected:
  int_type overflow(int_type ch) override {
    if (!Drain(false)) return traits_type::eof();
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    if (by_line_ && ch == '\n' && !Drain(true)) return traits_type::eof();
    return ch;
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    const std::streamsize done = std::streambuf::xsputn(text, count);
    if (by_line_ && std::memchr(text, '\n', static_cast<std::size_t>(done)) != nullptr && !Drain(true)) return 0;
    return done;
  }
  int sync() override { return Drain(true) ? 0 : -1; }

 private:
  // Writes out the buffer; after a failure, output is dropped. A full buffer
  // may end inside a C1 control's two bytes: its first byte waits for the
  // next one, unless the output is pushed out (`whole`).
  bool Drain(bool whole) {
    std::string text = std::move(carried_);
    carried_.clear();
    text.append(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(buffer_, buffer_ + sizeof buffer_);
    if (!whole && !text.empty() && static_cast<unsigned char>(text.back()) == 0xC2) {
      carried_ = "\xC2";
      text.pop_back();
    }
    if (!error_ && !text.empty()) {
      const std::string shown = qbd::EscapeControlCharacters(text);
      error_ = qbd::platform::WriteAll(stream_, shown.data(), shown.size());
      if (stream_ == qbd::platform::StandardStream::kOutput && error_ == std::errc::broken_pipe) {
        outputClosed.store(true, std::memory_order_relaxed);
      }
    }
    return !error_;
  }

  qbd::platform::StandardStream stream_;
  bool by_line_;
  std::error_code error_;
  std::string carried_;
  char buffer_[64 * 1024];
};

// Never destroyed: standard output is flushed once more as the program ends.
CheckedOutput& Output() {
  static auto* output =
      new CheckedOutput(qbd::platform::StandardStream::kOutput, qbd::platform::IsTerminal(qbd::platform::StandardStream::kOutput));
  return *output;
}

CheckedOutput& ErrorOutput() {
  static auto* output = new CheckedOutput(qbd::platform::StandardStream::kError, true);
  return *output;
}

// Pushes out what the command printed and checks that it arrived: output that
// could not be written (a full disk, /dev/full) makes the run a failure,
// whatever the command itself did. A reader that went away (`qbd ... | head`)
// ends the run quietly, as SIGPIPE ends other programs, with the status that
// says so.
int FinishOutput(int status) {
  std::cout.flush();
  std::cerr.flush();
  if (!Output().Error()) return status;
  if (Output().Error() == std::errc::broken_pipe) return qbd::cli::kExitOutputClosed;
  std::cerr << "qbd: cannot write the output: " << Output().Error().message() << '\n' << std::flush;
  return qbd::cli::kExitFailed;
}

// Help in words a person can act on: an option shows the placeholder of its
// value (DEST, DIR, N), never the parser's type names, ranges, "REQUIRED",
// "Needs:" or "Excludes:"; a default and a required option are said after the
// description. Each description says in words what the option goes with.
class PlainFormatter : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* option) const override {
    if (option->get_type_name().empty() || option->get_expected_max() == 0) return {};  // a flag
    const bool many = option->get_expected_max() > 1;
    if (!option->nonpositional()) return many ? " ..." : "";
    std::string placeholder = "VALUE";
    const auto& names = option->get_lnames();
    if (const auto known = kPlaceholders.find(names.empty() ? "" : names.front()); known != kPlaceholders.end()) {
      placeholder = known->second;
    } else if (option->get_type_name().starts_with("INT") || option->get_type_name().starts_with("FLOAT")) {
      placeholder = "N";
    }
    return " " + placeholder + (many ? " ..." : "");
  }

  std::string make_option_desc(const CLI::Option* option) const override {
    std::string description = option->get_description();
    if (option->nonpositional() && option->get_required()) description += " (required)";
    if (!option->get_type_name().empty() && !option->get_default_str().empty()) {
      description += " (default: " + option->get_default_str() + ")";
    }
    return description;
  }

 private:
  inline static const std::map<std::string, std::string> kPlaceholders = {
      {"output", "DEST"}, {"out-dir", "DIR"}, {"html", "REPORT.html"}, {"dpi", "N"}, {"jobs", "N"}};
};

// Qt's process-wide state: which thread is its main thread, the image-format
// plugins and the global thread pool that QImage's conversions use. Made here,
// on the main thread, before a command starts any worker: otherwise the first
// batch worker to touch Qt becomes its "main thread", the plugins belong to a
// thread that ends before the program does, and the static destructors that
// tear them down at exit free the same memory twice. The application object
// lives until main returns, so that everything it owns is gone before those
// destructors run.
//
// Drawing cards (render, and the HTML report of convert and check) needs a
// QGuiApplication (fonts), on the offscreen platform so that no display is
// needed; every other run takes the plain QCoreApplication and never loads a
// platform. Only convert decodes pictures on worker threads, so only convert
// pays for loading every plugin at its start.
std::unique_ptr<QCoreApplication> StartQt(const std::string& command, bool drawsCards) {
  static int argc = 1;
  static char name[] = "qbd";
  static char* argv[] = {name, nullptr};
  // Qt sets the locale from the environment; the command line keeps the C
  // locale it has always run in (numbers with a point, messages in English).
  const std::string locale = std::setlocale(LC_ALL, nullptr);
  std::unique_ptr<QCoreApplication> application;
  if (drawsCards) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    application = std::make_unique<QGuiApplication>(argc, argv);
  } else {
    application = std::make_unique<QCoreApplication>(argc, argv);
  }
  std::setlocale(LC_ALL, locale.c_str());
  if (command == "convert") {
    // Loads every image-format plugin now, on this thread, rather than in
    // whichever worker decodes the first picture of its format.
    QImageReader::supportedImageFormats();
    QThreadPool::globalInstance();
  }
  return application;
}

}  // namespace

bool qbd::cli::StandardOutputClosed() { return outputClosed.load(std::memory_order_relaxed); }

int main(int argc, char** argv) {
  // The arguments in UTF-8 on every system; `args` owns them.
  std::vector<std::string> args = qbd::platform::CommandLineArguments(argc, argv);
  qbd::cli::TakeHelpSwitch(args);
  std::vector<char*> argPointers;
  for (std::string& argument : args) argPointers.push_back(argument.data());
  argPointers.push_back(nullptr);
  argc = static_cast<int>(args.size());
  argv = argPointers.data();

  qbd::platform::InitConsole();
  // Qt's own diagnostics (plugin loading and the like) are not for users of a
  // command-line tool; every failure that matters reaches them as a message.
  std::cout.rdbuf(&Output());
  std::cerr.rdbuf(&ErrorOutput());
  std::cerr.unsetf(std::ios::unitbuf);  // each line goes out whole as it ends
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  qbd::cli::InstallInterruptHandlers();

  const std::string program = qbd::cli::ProgramName();
  CLI::App app{"qbd: identify QBD badge layouts and convert legacy ones (2002, 6.2, 6.5) to version 7.0.", program};
  app.formatter(std::make_shared<PlainFormatter>());  // before the commands, which take it over
  // Windows takes `/` between folders: /Badges/staff.qbd is a path there, not
  // the option "Badges/staff.qbd" that CLI11 would make of it by default.
  app.allow_windows_style_options(false);  // before the commands, which take it over
  app.set_version_flag("--version", std::string("qbd ") + qbd::build::kVersion);
  app.require_subcommand(1);
  app.fallthrough(false);

  int status = qbd::cli::kExitOk;
  qbd::cli::AddIdentifyCommand(app, status);
  qbd::cli::AddConvertCommand(app, status);
  qbd::cli::AddCheckCommand(app, status);
  qbd::cli::AddInspectCommands(app, status);
  qbd::cli::AddVerifyCommand(app, status);
  qbd::cli::AddRenderCommand(app, status);
  // Set after the commands: a command made later would take this footer as
  // its own, and each command's help shows only its own examples.
  app.footer(qbd::cli::ExamplesForThisSystem(
      "Examples:\n"
      "  qbd identify *.qbd\n"
      "  qbd check layouts/ --html check.html\n"
      "  qbd convert badge.qbd -o badge-7.qbd\n"
      "  qbd convert layouts/*.qbd --out-dir converted/\n"
      "  qbd convert layouts/ --out-dir converted/ -j 4\n"
      "  qbd convert layouts/ --out-dir converted/ --verify --report\n"
      "  qbd convert /data/badges/ --out-dir /data/converted/\n"
      "  qbd verify converted/*.qbd\n"
      "  qbd render badge.qbd -o card.png --dpi 150\n"
      "  qbd render --compare badge.qbd badge-7.qbd -o changes.png\n"
      "  qbd info badge-7.qbd | grep FontSize\n"
      "  qbd extract badge-7.qbd --out-dir pictures/\n"
      "\n"
      "A batch skips outputs that exist already (exit status 0) unless --force is given.\n"
      "Exit status: 0 when every file was handled (and, for verify, found sound), 1 when one failed, 2 for a usage "
      "error, 130 when interrupted by Ctrl-C (128 + the signal's number), 141 when standard output was closed "
      "before the end.\n"
      + program + " COMMAND --help shows the options and examples of one command."));

  // Qt starts once the command is known, before its options are read and
  // before it runs; it ends as main returns, whatever the outcome.
  std::unique_ptr<QCoreApplication> qt;
  bool html = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--") break;
    html = html || argument == "--html" || argument.starts_with("--html=");
  }
  for (CLI::App* command : app.get_subcommands({})) {
    command->preparse_callback([&qt, &html, command](std::size_t) {
      const std::string& name = command->get_name();
      if (!qt) qt = StartQt(name, name == "render" || ((name == "convert" || name == "check") && html));
    });
  }

  // A first word that names no command is the mistake to point at; CLI11
  // would only say that a command is required.
  if (argc > 1 && argv[1][0] != '-') {
    const std::string given = argv[1];
    const auto commands = app.get_subcommands({});
    if (std::none_of(commands.begin(), commands.end(), [&](CLI::App* command) { return command->check_name(given); })) {
      qbd::cli::PrintError("unknown command \"" + given + "\"; " + program + " --help lists the commands");
      return FinishOutput(qbd::cli::kExitUsage);
    }
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return FinishOutput(code == 0 ? qbd::cli::kExitOk : qbd::cli::kExitUsage);
  } catch (const std::exception& error) {
    // The last net: a failure that no command caught ends the run as a
    // failure with its cause, never with an abort.
    std::cout.flush();
    qbd::cli::PrintError(qbd::DescribeException(error));
    return FinishOutput(qbd::cli::kExitFailed);
  }
  return FinishOutput(status);
}
