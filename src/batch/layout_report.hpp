#pragma once
// What a batch tells of one layout: where it comes from, where it goes, how
// it ended and why, and what its conversion changed. The faces print and show
// these reports; the texts made of them are in summary.hpp.

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion/errors.hpp"
#include "conversion/identify.hpp"
#include "conversion/picture_list.hpp"
#include "render/run_review.hpp"
#include "review/change_report.hpp"

namespace qbd {

// kCopied: a layout that is 7.0 already, copied unchanged into the output
// folder, so that it holds the whole collection.
enum class LayoutResult { kConverted, kFailed, kSkipped, kInterrupted, kCopied };

struct DocumentReport;

// Whoever reports a run's layouts beyond its summary (the HTML report). It is
// told of each layout on the thread that finished it, once the layout's
// report is final and while the pictures its conversion decoded are at hand,
// so that a card is drawn where its pictures are, once. What it makes goes
// with the layout's report (DocumentReport::reported) to the face. Called
// from many threads at once.
class LayoutReporter {
 public:
  // `pictures`: the list that converted the layout, which kept small copies
  // of its pictures; null when none were decoded (a skip, a copy, a stop).
  virtual std::any Made(const DocumentReport& report, const PictureList* pictures) = 0;

 protected:
  ~LayoutReporter() = default;
};

// What a run does beyond converting.
struct RunChecks {
  bool verify = false;      // check the new document before it replaces anything
  bool changes = false;     // make the change report
  bool keepReview = false;  // keep the layout before and after (for "What changed…")
  // Told of each layout; its conversion keeps small copies of the pictures
  // it decodes, and a failed layout its look as it is. May be null.
  LayoutReporter* reporter = nullptr;
};

// One layout of a run: where it comes from, where it goes, and how it ended.
struct DocumentReport {
  std::string source;
  std::string shownAs;  // its path below what was given, as the HTML report heads it; `source` when empty
  std::string output;
  int version = kNotIdentified;
  LayoutResult result = LayoutResult::kFailed;
  std::vector<std::string> warnings;
  std::string error;      // the cause of a failure, or the reason for a skip, naming the file
  bool started = true;    // false: a stop came before its conversion started
  ChangeReport changes;   // what the conversion changed; empty unless converted
  int moreProblems = -1;  // a picture failure: how many more problems the layout has; -1 otherwise
  std::optional<PictureFailure> picture;  // the picture the conversion failed on, if it failed on one
  std::unique_ptr<RunReview> review;      // with RunChecks::keepReview: the layout before and after
  // What RunChecks::reporter made of the layout, for the face to take; empty
  // when no reporter was told of it.
  std::any reported;
  bool toldReporter = false;
};

}  // namespace qbd
