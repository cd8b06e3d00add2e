#pragma once
// The counts of a run and the texts the faces make of reports: an outcome
// as a word, the summary line, the note on a layout with more problems, the
// head of the HTML report.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "batch/layout_report.hpp"

namespace qbd {

// The outcome as a word ("converted", "failed", "skipped", "interrupted", "copied").
std::string_view ResultName(LayoutResult result);
// The outcome in the words of a summary ("not converted (interrupted)" for
// an interrupted layout, "copied: already 7.0" for a 7.0 document copied).
std::string_view ResultText(LayoutResult result);

// After a failed picture: "PATH: the layout has 2 more problems; qbd check
// PATH lists every problem at once", the second PATH quoted for a shell where
// it needs to be, or "PATH: the layout has no other problem".
std::string MoreProblemsText(const DocumentReport& report);
// The same note without the leading "PATH: ", for a line that names the
// layout already (the summary of a batch).
std::string MoreProblemsNote(const DocumentReport& report);

struct BatchCounts {
  int converted = 0, failed = 0, skipped = 0, notConverted = 0, copied = 0;
  void Add(LayoutResult result);
  // "3 converted, 1 failed, 0 skipped", with "2 copied, " after the
  // converted where layouts 7.0 already were copied, and for a stopped run
  // ", 2 not converted (interrupted)".
  std::string Summary(bool stopped) const;
};

}  // namespace qbd
