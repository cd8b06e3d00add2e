#pragma once
// What a batch tells of one layout: where it comes from, where it goes, how
// it ended and why, and what its conversion changed. The faces print and show
// these reports; the texts made of them are in summary.hpp.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "conversion/errors.hpp"
#include "conversion/identify.hpp"
#include "render/html_report.hpp"
#include "render/run_review.hpp"
#include "review/change_report.hpp"

namespace qbd {

// kCopied: a layout that is 7.0 already, copied unchanged into the output
// folder, so that it holds the whole collection.
enum class LayoutResult { kConverted, kFailed, kSkipped, kInterrupted, kCopied };

// What a run does beyond converting.
struct RunChecks {
  bool verify = false;      // check the new document before it replaces anything
  bool changes = false;     // make the change report
  bool html = false;        // draw the layout's row of the HTML report
  bool keepReview = false;  // keep the layout before and after (for "What changed…")
  // With `html`: the cards drawn so far in the run, so that identical
  // layouts with identical pictures are drawn once; may be null.
  ReportCards* cards = nullptr;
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
  std::unique_ptr<RunReview> review;     // with RunChecks::keepReview: the layout before and after
  std::optional<ReportRowHtml> htmlRow;  // with RunChecks::html: the row, drawn where the layout was converted
};

}  // namespace qbd
