// How long the window's thread of "Convert layouts" is ever kept from its
// events, while the window lists a folder of layouts and converts them:
//
//   convert_layouts_latency [--sort-state] [--filter failed] FOLDER DESTINATION
//
// A timer of 5 ms ticks on the window's thread; each gap between two ticks
// beyond the interval is time in which the window could not have answered a
// click or repainted. Prints, for the listing and for the run, the wall time,
// the longest gap and the 99th percentile of the gaps, and the most processor
// time that the window's thread spent between two ticks: a long gap with
// little of it is the thread waiting for a processor (the run's own threads
// and other programs take them), not the window at work. --sort-state sorts the
// list by its State column first (the rows move as their states change);
// --filter failed shows only the failed rows during the run. After the run it
// prints what the process holds (VmRSS) and the most it held (VmHWM), then
// what it holds once glibc's allocator gave back the freed blocks it kept.
//
// Runs on any Qt platform: QT_QPA_PLATFORM=offscreen paints into memory,
// under Xvfb the window is a real one.

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <ctime>
#include <malloc.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "conversion/mappings.hpp"
#include "ui/changes_dialog.hpp"
#include "ui/convert_layouts_window.hpp"

namespace {

// Answers the destination folder, and nothing else.
class NoDialogs final : public qbd::ui::Dialogs {
 public:
  QString folder;
  QString AskFolder(QWidget*, const QString&) override { return folder; }
  qbd::ui::ChosenFile AskOpenPath(QWidget*) override { return {}; }
  QString AskSavePath(QWidget*, const QString&, const QString&) override { return {}; }
  bool AskYesNo(QWidget*, const QString&) override { return true; }
  void ShowMessageBox(QWidget*, const QString& text, qbd::MessageIcon) override {
    std::fprintf(stderr, "message: %s\n", qPrintable(text));
  }
  void ShowChanges(QWidget*, const qbd::ui::ReviewedRun&) override {}
};

constexpr int kInterval = 5;  // ms

// The gaps between the ticks of a timer on this thread.
class LatencyProbe {
 public:
  LatencyProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kInterval);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      const double cpu = ThreadCpuMs();
      if (cpu - lastCpu_ > busiest_) {
        busiest_ = cpu - lastCpu_;
        busiestAt_ = static_cast<double>(now) / 1e9;
      }
      lastCpu_ = cpu;
      gaps_.push_back(static_cast<double>(now - last_) / 1e6);
      if (gaps_.back() > longest_) {
        longest_ = gaps_.back();
        longestAt_ = static_cast<double>(now) / 1e9;
      }
      last_ = now;
    });
  }
  void Start() {
    gaps_.clear();
    longest_ = 0;
    busiest_ = 0;
    lastCpu_ = ThreadCpuMs();
    clock_.start();
    last_ = 0;
    timer_.start();
  }
  // Prints the phase and stops.
  void Report(const char* phase) {
    timer_.stop();
    const double seconds = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
    std::vector<double> sorted = gaps_;
    std::sort(sorted.begin(), sorted.end());
    const double longest = sorted.empty() ? 0 : sorted.back();
    const double p99 = sorted.empty() ? 0 : sorted[sorted.size() * 99 / 100];
    std::printf(
        "%-5s %8.2f s   longest gap %7.1f ms (ending at %.2f s)   99th percentile %6.1f ms   most CPU between "
        "ticks %6.1f ms (at %.2f s)   ticks %zu\n",
        phase, seconds, longest, longestAt_, p99, busiest_, busiestAt_, gaps_.size());
    std::fflush(stdout);
  }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = 0;
  std::vector<double> gaps_;
  static double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
  }
  double longest_ = 0;
  double busiest_ = 0;
  double busiestAt_ = 0;
  double lastCpu_ = 0;
  double longestAt_ = 0;
};

// The memory the process holds now and the most it held, from Linux's
// /proc/self/status.
void PrintMemory() {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmRSS:", 6) == 0 || std::strncmp(line, "VmHWM:", 6) == 0) std::fputs(line, stdout);
  }
  std::fclose(status);
  const struct mallinfo2 heap = mallinfo2();
  std::printf("heap in use: %zu kB\n", (heap.uordblks + heap.hblkhd) / 1024);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  bool sortState = false;
  int filter = 0;
  QStringList paths;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--sort-state") == 0) {
      sortState = true;
    } else if (std::strcmp(argv[i], "--filter") == 0 && i + 1 < argc && std::strcmp(argv[i + 1], "failed") == 0) {
      filter = 3;
      ++i;
    } else {
      paths << QString::fromLocal8Bit(argv[i]);
    }
  }
  if (paths.size() != 2) {
    std::fputs("usage: convert_layouts_latency [--sort-state] [--filter failed] FOLDER DESTINATION\n", stderr);
    return 2;
  }

  NoDialogs dialogs;
  dialogs.folder = paths[1];
  LatencyProbe probe;
  probe.Start();
  qbd::ui::ConvertLayoutsWindow window(dialogs, {paths[0]}, qbd::PixelSizeFromDpi(96));
  window.resize(1000, 700);
  window.show();
  QObject::connect(&window, &qbd::ui::ConvertLayoutsWindow::ListReady, [&] {
    probe.Report("list");
    PrintMemory();
    std::printf("rows  %d\n", window.findChild<QTableView*>(QStringLiteral("Layouts"))->model()->rowCount());
    if (sortState) {
      window.findChild<QTableView*>(QStringLiteral("Layouts"))->sortByColumn(qbd::ui::kStateColumn, Qt::AscendingOrder);
    }
    if (filter != 0) {
      if (auto* box = window.findChild<QComboBox*>(QStringLiteral("Filter"))) box->setCurrentIndex(filter);
    }
    window.findChild<QLineEdit*>(QStringLiteral("Destination"))->setText(paths[1]);
    QTimer::singleShot(200, &window, [&] {
      probe.Start();
      QElapsedTimer convert;
      convert.start();
      window.Convert();
      std::printf("Convert() returned after %.1f ms\n", static_cast<double>(convert.nsecsElapsed()) / 1e6);
    });
  });
  QObject::connect(&window, &qbd::ui::ConvertLayoutsWindow::RunEnded, [&] {
    probe.Report("run");
    PrintMemory();
    // What the window holds, without what the allocator keeps of freed blocks.
    malloc_trim(0);
    std::printf("after malloc_trim:\n");
    PrintMemory();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
  });
  const int status = app.exec();
  qbd::ui::FinishDrawings();
  return status;
}
