// The process-wide pieces on Windows: console control events, the console,
// standard handles, the processors of the process's affinity.

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <csignal>
#include <thread>

#include "platform/process.hpp"
#include "platform/win32_error.hpp"

namespace qbd::platform {

void InitConsole() {
  // The program writes UTF-8; the console shows it as such.
  ::SetConsoleOutputCP(CP_UTF8);
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    const int length = static_cast<int>(::wcslen(wide[i]));
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], length, nullptr, 0, nullptr, nullptr);
    std::string argument(static_cast<std::size_t>(std::max(size, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide[i], length, argument.data(), size, nullptr, nullptr);
    arguments.push_back(std::move(argument));
  }
  ::LocalFree(wide);
  return arguments;
}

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

}  // namespace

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
