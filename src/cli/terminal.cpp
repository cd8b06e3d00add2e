#include "cli/terminal.hpp"

#include <atomic>
#include <cstdio>
#include <iostream>

#include "conversion/identify.hpp"
#include "conversion/writer.hpp"
#include "formats/utf8.hpp"
#include "platform/process.hpp"

namespace qbd::cli {

void PrintError(std::string_view text) { std::cerr << "qbd: " << text << '\n'; }

// ---------------------------------------------------------------------------
// Interrupts

namespace {

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");
std::atomic<int> deferInterrupts{0};  // live InterruptScopes
std::atomic<int> caughtSignal{0};

void OnInterrupt(int signal) {
  // exchange stores the signal and returns the previous value, so 0 means this is the first one
  // and the handler just returns. A second signal gets a non-zero value and falls through. With no
  // live scope the test stops at the count and caughtSignal stays as it was.
  if (deferInterrupts.load() > 0 && caughtSignal.exchange(signal) == 0) return;
  // Not deferred, or asked twice: end now, as the signal would have, leaving
  // no temporary file behind.
  RemovePendingTemporaryFiles();
  platform::EndAsInterrupted(signal);
}

}  // namespace

void InstallInterruptHandlers() { platform::OnInterrupt(OnInterrupt); }

InterruptScope::InterruptScope() { deferInterrupts.fetch_add(1); }
InterruptScope::~InterruptScope() { deferInterrupts.fetch_sub(1); }

int InterruptSignal() { return caughtSignal.load(); }

int ExitStatusForSignal(int signal) { return 128 + signal; }

// ---------------------------------------------------------------------------
// Progress line

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr std::string_view kClearLine = "\r\x1b[K";

// Where the terminal takes no escape sequences (a Windows console without
// virtual-terminal processing), the line is drawn over with blanks instead.
std::string Redrawn(std::string_view line, std::size_t drawnWidth) {
  std::string text;
  if (platform::TerminalTakesEscapes()) {
    text.append(kClearLine).append(line);
  } else {
    text.append(1, '\r').append(line);
    if (line.size() < drawnWidth) text.append(drawnWidth - line.size(), ' ').append(1, '\r').append(line);
  }
  return text;
}

std::string Duration(std::chrono::seconds time) {
  const auto s = time.count();
  char text[32];
  // 3725 seconds become "1:02:05", and 65 seconds become "1:05": the hour appears only once there
  // is one.
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                  static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
  }
  return text;
}

// Writes the progress line's own control sequence, which standard error's
// stream would show as text (main.cpp), straight to the terminal, after what
// that stream holds.
void WriteProgress(std::string_view text) {
  std::cerr.flush();
  platform::WriteAll(platform::StandardStream::kError, text.data(), text.size());
}

std::size_t TerminalColumns() {
  const int columns = platform::TerminalColumns();
  return columns > 0 ? static_cast<std::size_t>(columns) : 80;
}

// The end of `text` in at most `width` bytes, cut where a UTF-8 character
// starts and marked with "...".
std::string Tail(std::string_view text, std::size_t width) {
  if (text.size() <= width) return std::string(text);
  if (width <= 3) return std::string(width, '.');
  // With 26 bytes and a width of 10, from is 19: seven bytes after the three dots. Skipping
  // continuation bytes moves from forward, so the result can be shorter than the width but not
  // longer.
  std::size_t from = text.size() - (width - 3);
  while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
  return "..." + std::string(text.substr(from));
}

}  // namespace

ProgressLine::ProgressLine(std::size_t total) : total_(total) {}

void ProgressLine::Update(std::size_t done, std::size_t measured, std::size_t measuredLeft,
                          Clock::time_point measuredStart, std::string_view current) {
  const auto now = Clock::now();
  if (drawn_ != Clock::time_point{} && now - drawn_ < kRedrawInterval) return;
  const auto percent = total_ == 0 ? 100 : done * 100 / total_;
  std::string line = std::to_string(done) + "/" + std::to_string(total_) + " " + std::to_string(percent) + "%  " +
                     Duration(std::chrono::duration_cast<std::chrono::seconds>(now - start_)) + " elapsed";
  if (measured > 0) {
    const auto rest = (now - measuredStart) * static_cast<double>(measuredLeft) / static_cast<double>(measured);
    line += ", about " + Duration(std::chrono::duration_cast<std::chrono::seconds>(rest)) + " left";
  }
  const std::size_t columns = TerminalColumns() - 1;  // the last column would wrap on some terminals
  const std::string shown = EscapeControlCharacters(current);  // a layout's name, outside input
  if (!shown.empty() && line.size() + 2 < columns) line += "  " + Tail(shown, columns - line.size() - 2);
  if (line.size() > columns) line.resize(columns);
  WriteProgress(Redrawn(line, width_));
  width_ = line.size();
  drawn_ = now;
  shown_ = true;
}

void ProgressLine::Clear() {
  if (!shown_) return;
  WriteProgress(Redrawn("", width_));
  width_ = 0;
  shown_ = false;
}

}  // namespace qbd::cli
