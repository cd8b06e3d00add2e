#pragma once
// The process-wide pieces that differ between Linux and Windows: being told
// to stop (Ctrl-C), the console or terminal, standard output, and the
// processors the program may use. process_posix.cpp and process_win32.cpp
// implement them.

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace qbd::platform {

// Sets the console up for the program's output, once at the start: on
// Windows, UTF-8 (the program writes UTF-8 everywhere) and escape sequences
// (the progress line's ESC[K) where the console takes them. On POSIX, a
// closed standard output (SIGPIPE) and the file-size limit (SIGXFSZ) no
// longer end the program where it stands, which would leave its temporary
// files behind: they become failed writes (EPIPE, EFBIG) that the program
// reports and acts on.
void InitConsole();

// The program's arguments in UTF-8, the program's name first: `argv` as it
// is on POSIX, where the shell has expanded the wildcards; on Windows the
// command line as the system keeps it (UTF-16), since `argv` holds it in the
// ANSI code page, which cannot hold every name, expanded as
// ArgumentsOfCommandLine expands it.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Whether a program expands the wildcards of its own arguments: on Windows,
// where cmd.exe and PowerShell hand `*.qbd` over as typed; not on POSIX, where
// the shell did it before the program started.
bool ProgramExpandsWildcards();

// The arguments of the command line `commandLine` (UTF-8), the program's name
// first, where ProgramExpandsWildcards(): split as Windows programs split
// theirs (CommandLineToArgvW), then each argument that holds `*` or `?`
// outside quotes replaced by the names it matches in its folder, in the
// system's order of names (letter case aside), each written with the folder
// as typed. Only the last component may hold wildcards; `*` matches any run
// of characters, `?` any one. An option (an argument that starts with `-`),
// the help switch `/?`, a quoted pattern and one that matches nothing stay as
// typed, so that the program's own message names what was typed, as a POSIX
// shell leaves them. Elsewhere, where no program splits its own command line,
// the command line as one argument.
std::vector<std::string> ArgumentsOfCommandLine(std::string_view commandLine);

// How the users of this system write a command line, for the examples that
// the help shows.
struct CommandConventions {
  std::string_view programSuffix;  // after a program's name: "" or ".exe"
  char separator;                  // between folders: '/' or '\'
  std::string_view drive;          // before an absolute path: "" or "C:"
  std::string_view search;         // the program that finds lines of text: "grep" or "findstr"
  std::string_view helpSwitch;     // an argument that asks for help as --help does, or empty: "/?" on Windows
};
CommandConventions Conventions();

// Whether the terminal on standard error moves its cursor by escape
// sequences (`ESC[K` clears the rest of the line): a POSIX terminal, a
// Windows console that InitConsole switched to virtual-terminal processing.
bool TerminalTakesEscapes();

enum class StandardStream { kOutput, kError };

// Whether the stream is a terminal (a console on Windows).
bool IsTerminal(StandardStream stream);
// The width of the terminal on standard error in columns, or 0 when it is not
// known.
int TerminalColumns();
// Writes all of `size` bytes at `data` to the stream, trying again where the
// system was interrupted; the failure of the first write that fails.
std::error_code WriteAll(StandardStream stream, const char* data, std::size_t size);

// Called when the program is told to stop: with SIGINT, SIGTERM or SIGHUP on
// POSIX (in the signal handler: it may only do what is async-signal-safe);
// on Windows with SIGINT for Ctrl-C and Ctrl-Break and SIGTERM for the
// console's closing, logoff and shutdown, on the console's own thread.
using InterruptHandler = void (*)(int signal);

struct InterruptOptions {
  // A stop that the program was started to ignore (nohup) stays ignored.
  bool keepIgnored = false;
  // While the handler runs, the other stops wait (POSIX).
  bool oneAtATime = false;
};

// From now on `handler` hears every stop; transfers it interrupts go on
// (SA_RESTART).
void OnInterrupt(InterruptHandler handler, InterruptOptions options = {});

// Ends the program at once as the stop `signal` would have ended it: on
// POSIX by the signal itself, on Windows with exit status 128 + `signal`.
// Callable from an InterruptHandler.
[[noreturn]] void EndAsInterrupted(int signal) noexcept;

// The number of processors this process may run on, at least 1.
int UsableCores();

}  // namespace qbd::platform
