// The process-wide pieces on Windows: console control events, the console,
// standard handles, the processors of the process's affinity.

#include <windows.h>
#include <shellapi.h>

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <csignal>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "platform/win32_error.hpp"

namespace qbd::platform {

namespace {

std::string Utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(std::max(size, 0)), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), size, nullptr, nullptr);
  return result;
}

std::wstring Wide(std::string_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring result(static_cast<std::size_t>(std::max(size, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, result.data(), size);
  return result;
}

// --- Wildcards -----------------------------------------------------------------

// One argument of a command line, and whether a wildcard of it was typed
// inside quotes (and so is part of a name).
struct TypedArgument {
  std::wstring text;
  bool quotedWildcard = false;
};

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Splits `line` as CommandLineToArgvW documents it: the program's name up to
// the first blank outside quotes, taken as it is; then arguments between
// blanks outside quotes, where 2n backslashes before a quote give n and the
// quote opens or closes, 2n + 1 give n and a quote, other backslashes are
// themselves, and two quotes inside quotes give one. Only for telling which
// wildcards were quoted: the texts are CommandLineToArgvW's own.
std::vector<TypedArgument> SplitCommandLine(std::wstring_view line) {
  std::vector<TypedArgument> arguments;
  std::size_t i = 0;
  TypedArgument program;
  for (bool quoted = false; i < line.size() && (quoted || !IsBlank(line[i])); ++i) {
    if (line[i] == L'"') {
      quoted = !quoted;
    } else {
      program.text += line[i];
    }
  }
  arguments.push_back(std::move(program));
  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i == line.size()) break;
    TypedArgument argument;
    bool quoted = false;
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      const wchar_t c = line[i];
      if (c == L'\\') {
        std::size_t backslashes = 0;
        for (; i < line.size() && line[i] == L'\\'; ++i) ++backslashes;
        const bool beforeQuote = i < line.size() && line[i] == L'"';
        argument.text.append(beforeQuote ? backslashes / 2 : backslashes, L'\\');
        if (beforeQuote && backslashes % 2 == 1) {
          argument.text += L'"';
          ++i;
        }
      } else if (c == L'"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
          argument.text += L'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        if (quoted && (c == L'*' || c == L'?')) argument.quotedWildcard = true;
        argument.text += c;
        ++i;
      }
    }
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

bool HasWildcard(std::wstring_view text) { return text.find_first_of(L"*?") != std::wstring_view::npos; }

bool SameLetter(wchar_t a, wchar_t b) { return ::CompareStringOrdinal(&a, 1, &b, 1, TRUE) == CSTR_EQUAL; }

// Whether `name` matches `pattern`, letter case aside: `*` any run of
// characters, `?` any one.
bool Matches(std::wstring_view pattern, std::wstring_view name) {
  constexpr auto kNone = std::wstring_view::npos;
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = kNone;  // the last `*` seen, and where its run ends for now
  std::size_t runEnd = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      runEnd = n;
    } else if (p < pattern.size() && (pattern[p] == L'?' || SameLetter(pattern[p], name[n]))) {
      ++p;
      ++n;
    } else if (star != kNone) {
      p = star + 1;
      n = ++runEnd;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

// The system matches a pattern against the short 8.3 names too ("*.qbd"
// finds "staff.qbdx" through "STAFF~1.QBD"); only the name shown counts here.
// As on Windows, "*.*" also takes names without a dot.
bool MatchesName(std::wstring_view pattern, std::wstring_view name) {
  if (Matches(pattern, name)) return true;
  return pattern.ends_with(L".*") && name.find(L'.') == std::wstring_view::npos &&
         Matches(pattern.substr(0, pattern.size() - 2), name);
}

// The paths that `pattern` names, in the system's order of names; none when
// it names none or a folder of it holds a wildcard.
std::vector<std::wstring> Expanded(const std::wstring& pattern) {
  const std::size_t cut = pattern.find_last_of(L"\\/");
  const std::wstring folder = cut != std::wstring::npos                      ? pattern.substr(0, cut + 1)
                              : pattern.size() >= 2 && pattern[1] == L':' ? pattern.substr(0, 2)
                                                                            : std::wstring();
  const std::wstring last = pattern.substr(folder.size());
  if (last.empty() || HasWildcard(folder)) return {};
  std::wstring query = pattern;
  std::replace(query.begin(), query.end(), L'/', L'\\');
  // Past the old limit of MAX_PATH characters only the `\\?\` form of the
  // full path is searched.
  if (query.size() >= 240 && !query.starts_with(LR"(\\?\)")) {
    std::wstring full(32768, L'\0');
    const DWORD length = ::GetFullPathNameW(query.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length > 0 && length < full.size()) {
      full.resize(length);
      query = full.starts_with(LR"(\\)") ? LR"(\\?\UNC\)" + full.substr(2) : LR"(\\?\)" + full;
    }
  }
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileExW(query.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                           FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return {};
  std::vector<std::wstring> names;
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L".." && MatchesName(last, name)) names.emplace_back(name);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  std::sort(names.begin(), names.end(), [](const std::wstring& a, const std::wstring& b) {
    const int order = ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                             static_cast<int>(b.size()), TRUE);
    return order != CSTR_EQUAL ? order == CSTR_LESS_THAN : a < b;
  });
  for (std::wstring& name : names) name = folder + name;
  return names;
}

std::vector<std::string> Arguments(const std::wstring& line) {
  int count = 0;
  wchar_t** system = ::CommandLineToArgvW(line.c_str(), &count);
  if (system == nullptr) return {};
  const std::vector<TypedArgument> typed = SplitCommandLine(line);
  // Where the split above reads the line otherwise than the system (a rule
  // of runs of quotes that it does not know), quoting cannot be told, and no
  // wildcard is expanded.
  bool agrees = typed.size() == static_cast<std::size_t>(count);
  for (int i = 1; agrees && i < count; ++i) agrees = typed[static_cast<std::size_t>(i)].text == system[i];
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    const std::wstring text = system[i];
    const bool pattern = i > 0 && agrees && !typed[static_cast<std::size_t>(i)].quotedWildcard &&
                         !text.starts_with(L'-') && text != L"/?" && HasWildcard(text);
    const std::vector<std::wstring> names = pattern ? Expanded(text) : std::vector<std::wstring>();
    if (names.empty()) {
      arguments.push_back(Utf8(text));
    } else {
      for (const std::wstring& name : names) arguments.push_back(Utf8(name));
    }
  }
  ::LocalFree(system);
  return arguments;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> arguments = Arguments(::GetCommandLineW());
  if (arguments.empty()) return {argv, argv + argc};
  return arguments;
}

bool ProgramExpandsWildcards() { return true; }

std::vector<std::string> ArgumentsOfCommandLine(std::string_view commandLine) { return Arguments(Wide(commandLine)); }

CommandConventions Conventions() { return {".exe", '\\', "C:", "findstr", "/?"}; }

namespace {

HANDLE Handle(StandardStream stream) {
  return ::GetStdHandle(stream == StandardStream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

std::atomic<InterruptHandler> interruptHandler{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  const InterruptHandler handler = interruptHandler.load();
  if (handler == nullptr) return FALSE;
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      handler(SIGINT);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The system ends the program as soon as this returns: a stop that can
      // wait for the work at hand cannot wait here, so a handler that lets
      // the first one wait hears it a second time and ends now.
      handler(SIGTERM);
      handler(SIGTERM);
      return TRUE;
    default:
      return FALSE;
  }
}

// Whether the console on standard error took virtual-terminal processing.
std::atomic<bool> consoleTakesEscapes{false};

// Switches the console of `handle` to escape sequences; whether it takes them.
bool TakeEscapes(HANDLE handle) {
  DWORD mode = 0;
  if (!::GetConsoleMode(handle, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING | ENABLE_PROCESSED_OUTPUT) != 0;
}

}  // namespace

void InitConsole() {
  // The program writes UTF-8; the console shows it as such.
  ::SetConsoleOutputCP(CP_UTF8);
  TakeEscapes(Handle(StandardStream::kOutput));
  consoleTakesEscapes.store(TakeEscapes(Handle(StandardStream::kError)));
}

bool TerminalTakesEscapes() { return consoleTakesEscapes.load(); }

bool IsTerminal(StandardStream stream) {
  DWORD mode = 0;
  return ::GetConsoleMode(Handle(stream), &mode) != 0;
}

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(Handle(StandardStream::kError), &info)) return 0;
  return std::max(0, info.srWindow.Right - info.srWindow.Left + 1);
}

std::error_code WriteAll(StandardStream stream, const char* data, std::size_t size) {
  const HANDLE handle = Handle(stream);
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (!::WriteFile(handle, data, chunk, &written, nullptr)) return win32::LastError();
    if (written == 0) return std::make_error_code(std::errc::io_error);
    data += written;
    size -= written;
  }
  return {};
}

void OnInterrupt(InterruptHandler handler, InterruptOptions) {
  // Whether Ctrl-C was to be ignored (a process started without it) is the
  // console's to decide: an ignored one never reaches the handler.
  interruptHandler.store(handler);
  ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void EndAsInterrupted(int signal) noexcept {
  // As a signal ends a program on POSIX: at once, with nothing run on the way
  // out (other threads may hold what an orderly exit would wait for).
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(128 + signal));
  for (;;) ::Sleep(INFINITE);
}

int UsableCores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    return std::max(1, std::popcount(static_cast<std::uint64_t>(process)));
  }
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace qbd::platform
