#pragma once
// Small pieces that the subcommands share for talking to a terminal.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "batch/layout_file.hpp"

namespace qbd::cli {

// Prints "qbd: <text>" on standard error, one line.
void PrintError(std::string_view text);

// Ctrl-C (SIGINT), SIGTERM and SIGHUP. Normally they end the program at once,
// after removing the temporary files of the documents being written. While an
// InterruptScope lives, the first of them only raises a flag that the work in
// progress checks, so that it can stop cleanly; a second one ends the program
// as before.
void InstallInterruptHandlers();

class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;
};

// The signal caught inside an InterruptScope, or 0.
int InterruptSignal();

// Whether a write to standard output found it closed by its reader (a pipe
// whose other end went away). Safe on any thread; what is still buffered is
// not written to find out.
bool StandardOutputClosed();

// The exit status of a program ended by `signal`: 128 + its number.
int ExitStatusForSignal(int signal);

// A progress line on standard error that redraws in place: done/total,
// percent, elapsed time, an estimate of the rest and the current file. Use it
// only when standard error is a terminal.
class ProgressLine {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ProgressLine(std::size_t total);
  // Redraws, at most about ten times a second.
  // `measured` of the `done` items took the time since `measuredStart`; the
  // estimate of the rest assumes the others go at that pace.
  void Update(std::size_t done, std::size_t measured, std::size_t measuredLeft, Clock::time_point measuredStart,
              std::string_view current);
  // Takes the line away, before other output goes to the terminal.
  void Clear();

 private:
  std::size_t total_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point drawn_{};
  bool shown_ = false;
  std::size_t width_ = 0;  // of the line drawn last, in bytes
};

}  // namespace qbd::cli
