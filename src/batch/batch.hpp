#pragma once
// A batch: many legacy layouts converted into one folder, several at a time,
// as `qbd convert --out-dir` and the window's "Convert layouts" run it. Each
// layout is converted by the same core as a single one; what the batch
// cannot convert (a source given twice, a file that is no legacy layout, an
// output that is a source or exists already) is decided before its turn, and
// the reports come back in the order of the layouts, whatever the number of
// jobs.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "batch/layout_sources.hpp"
#include "conversion/conversion.hpp"
#include "conversion/identify.hpp"
#include "render/html_report.hpp"
#include "render/run_review.hpp"
#include "review/change_report.hpp"

namespace qbd {

inline constexpr int kMaxJobs = 64;

// Polled while a run goes on; true stops it: the layout at hand finishes, or
// is abandoned whole when it is not yet in place, and the rest are left.
using StopRequest = std::function<bool()>;

enum class LayoutResult { kConverted, kFailed, kSkipped, kInterrupted };

// What a run does beyond converting.
struct RunChecks {
  bool verify = false;      // check the new document before it replaces anything
  bool changes = false;     // make the change report
  bool html = false;        // draw the layout's row of the HTML report
  bool keepReview = false;  // keep the layout before and after (for "What changed…")
};

// One layout of a run: where it comes from, where it goes, and how it ended.
struct DocumentReport {
  std::string source;
  std::string output;
  int version = kNotIdentified;
  LayoutResult result = LayoutResult::kFailed;
  std::vector<std::string> warnings;
  std::string error;      // the cause of a failure, or the reason for a skip, naming the file
  bool started = true;    // false: a stop came before its conversion started
  ChangeReport changes;   // what the conversion changed; empty unless converted
  int moreProblems = -1;  // a picture failure: how many more problems the layout has; -1 otherwise
  std::unique_ptr<RunReview> review;     // with RunChecks::keepReview: the layout before and after
  std::optional<ReportRowHtml> htmlRow;  // with RunChecks::html: the row, drawn where the layout was converted
};

// The outcome as a word ("converted", "failed", "skipped", "interrupted").
std::string_view ResultName(LayoutResult result);
// The outcome in the words of a summary ("not converted (interrupted)" for
// an interrupted layout).
std::string_view ResultText(LayoutResult result);

// "PATH: the layout has 2 more problems; qbd check PATH lists every problem at once".
std::string MoreProblemsText(const DocumentReport& report);

// The row of the HTML report of a layout: its card before and after (as it
// is, when it was not converted), what changed, and why it failed. Needs a
// QGuiApplication for the card.
ReportLayout ReportOf(const DocumentReport& report);

// A single layout to a named destination, replacing it: identified, refused
// when the destination is the layout itself, converted. `report.source` and
// `report.output` are set by the caller.
void ConvertSingleLayout(DocumentReport& report, float pixelSize, RunChecks checks);

// The title of the HTML report of a conversion: "Conversion of 300 layouts".
std::string ConversionReportTitle(std::size_t layouts);

// One layout of a batch.
struct BatchItem {
  DocumentReport report;
  bool decided = false;  // the report is final before any conversion starts
};

// The items of the layouts gathered: those refused while gathering are decided.
std::vector<BatchItem> BatchItems(std::vector<GatheredLayout> layouts);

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

struct BatchCounts {
  int converted = 0, failed = 0, skipped = 0, notConverted = 0;
  void Add(LayoutResult result);
  // "3 converted, 1 failed, 0 skipped", and for a stopped run ", 2 not
  // converted (interrupted)".
  std::string Summary(bool stopped) const;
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
// never started is kInterrupted with `started` false. Returns the counts of
// the run.
BatchCounts RunBatch(std::vector<BatchItem>& items, const BatchSettings& settings, BatchObserver& observer,
                     std::vector<std::filesystem::path>& createdFolders);

// Creates `folder` and the folders above it that are missing, noting each
// folder it made in `created`, the upper ones first.
void CreateFolders(const std::filesystem::path& folder, std::vector<std::filesystem::path>& created,
                   std::error_code& error);

// Removes the folders of `created` that are empty, the lower ones first: a
// batch leaves no empty folder that it made.
void RemoveEmptyFolders(const std::vector<std::filesystem::path>& created);

// One job per processor that this program may run on.
int DefaultJobs();

}  // namespace qbd
