// The process-wide pieces on POSIX (Linux): signals, the terminal, standard
// output by descriptor, the affinity mask.

#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>

#include "platform/process.hpp"

namespace qbd::platform {

void InitConsole() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

bool ProgramExpandsWildcards() { return false; }

std::vector<std::string> ArgumentsOfCommandLine(std::string_view commandLine) { return {std::string(commandLine)}; }

CommandConventions Conventions() { return {"", '/', "", "grep", ""}; }

bool TerminalTakesEscapes() { return true; }

namespace {

int Descriptor(StandardStream stream) { return stream == StandardStream::kOutput ? STDOUT_FILENO : STDERR_FILENO; }

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

bool IsTerminal(StandardStream stream) { return ::isatty(Descriptor(stream)) == 1; }

int TerminalColumns() {
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 0;
}

std::error_code WriteAll(StandardStream stream, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(Descriptor(stream), data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {errno, std::generic_category()};
    if (n == 0) return {EIO, std::generic_category()};
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

void OnInterrupt(InterruptHandler handler, InterruptOptions options) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;  // the file transfers of the work in progress go on
  sigemptyset(&action.sa_mask);
  // One of the others arriving meanwhile waits until this one has ended.
  if (options.oneAtATime) {
    for (const int signal : kInterruptSignals) sigaddset(&action.sa_mask, signal);
  }
  for (const int signal : kInterruptSignals) {
    struct sigaction previous {};
    if (options.keepIgnored && ::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

void EndAsInterrupted(int signal) noexcept {
  // Async-signal-safe calls only. Inside a handler the signal is blocked, so
  // the raised one waits until it is unblocked here and then ends the
  // program with the default action.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::_exit(128 + signal);  // only should the signal not end the program
}

int UsableCores() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace qbd::platform
