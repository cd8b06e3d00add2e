#pragma once
// A batch: many legacy layouts converted into one folder, several at a time,
// as `qbd convert --out-dir` and the window's "Convert layouts" run it. Each
// layout is converted by the same core as a single one; what the batch
// cannot convert (a source given twice, a file that is no legacy layout, an
// output that is a source or exists already) is decided before its turn, and
// the reports come back in the order of the layouts, whatever the number of
// jobs.
//
// The rooms of src/batch: layout_sources (gathering), planning (the rules,
// which qbd check applies too, and the folders), pipeline.cpp and stages.hpp
// (the run, its stages and its stop; RunBatch below), layout_job (one layout's conversion and its
// report), summary (counts and texts), layout_check (the preflight) and
// layout_file (what a file is, and writing the files a command makes).

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/layout_job.hpp"
#include "batch/layout_report.hpp"
#include "batch/layout_sources.hpp"
#include "batch/planning.hpp"
#include "batch/summary.hpp"

namespace qbd {

inline constexpr int kMaxJobs = 64;

struct BatchSettings {
  bool force = false;  // replace outputs that exist already
  int jobs = 0;        // layouts converted at a time, and as many saved meanwhile; 0: one per processor
  float pixelSize = 0;
  RunChecks checks;
  StopRequest stopRequested;  // may be empty: never stops
  // How the face lets its user replace an output that exists already, for
  // the reason such a layout is skipped ("use --force to replace it").
  std::string replaceAdvice;
};

// How far a run is, for a progress bar or line.
struct BatchProgress {
  using Clock = std::chrono::steady_clock;
  std::size_t done = 0;   // items whose reports are final
  std::size_t total = 0;  // items in the run
  // `measured` conversions ended in the time since `measuredStart`, and
  // `measuredLeft` are still to go: the estimate of the rest.
  std::size_t measured = 0;
  std::size_t measuredLeft = 0;
  Clock::time_point measuredStart{};
  std::string current;  // the source converted last started
};

// What the caller of RunBatch hears, on the thread that called it.
class BatchObserver {
 public:
  virtual ~BatchObserver() = default;
  // The report of item `index` is final. Called once per item, in the order
  // of the items. The report may be moved from.
  virtual void Finished(std::size_t index, DocumentReport& report) = 0;
  // About ten times a second while the run goes on.
  virtual void Progress(const BatchProgress&) {}
};

// Decides what cannot be converted and converts the rest, `settings.jobs` at
// a time, while as many converted before them are saved. Folders that
// outputs need are made, each one noted in `createdFolders` (remove the empty
// ones with RemoveEmptyFolders at the end). After a stop, every item that
// never started is kInterrupted with `started` false; those refused while
// gathering keep their refusal. Returns the counts of the run.
//
// A failure on the way (the observer or the planning throwing, memory
// running out) stops the run as a stop does: every report is final and
// handed on (as long as the observer takes them), what was not done is
// kInterrupted, and then the exception is thrown on to the caller.
BatchCounts RunBatch(std::vector<BatchItem>& items, const BatchSettings& settings, BatchObserver& observer,
                     std::vector<std::filesystem::path>& createdFolders);

// One job per processor that this program may run on.
int DefaultJobs();

}  // namespace qbd
