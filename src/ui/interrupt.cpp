#include "ui/interrupt.hpp"

#include <csignal>

#include "conversion/writer.hpp"

namespace qbd::ui {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Async-signal-safe: unlink(), signal() and raise() only. The signal stays
// blocked while the handler runs, so the raised one ends the program with the
// default action as soon as the handler returns.
void OnInterrupt(int signal) {
  RemovePendingTemporaryFiles();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

void RemoveTemporaryFileOnInterrupt() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  // One of the others arriving meanwhile waits until this one has ended the
  // program, so the handler never runs twice at once.
  sigemptyset(&action.sa_mask);
  for (const int signal : kSignals) sigaddset(&action.sa_mask, signal);
  for (const int signal : kSignals) {
    struct sigaction previous = {};
    if (sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace qbd::ui
