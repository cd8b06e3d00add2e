#include "ui/layout_rows.hpp"

#include "batch/layout_file.hpp"
#include "conversion/identify.hpp"
#include "formats/utf8.hpp"

namespace qbd::ui {
namespace fs = std::filesystem;

// What a row says of its layout before a run: whether the batch will take it.
LayoutRow PreviewRow(const GatheredLayout& layout) {
  LayoutRow row;
  row.source = layout.source;
  row.output = layout.output;
  if (!layout.refusal.empty()) {
    row.state = "cannot convert";
    row.notes = {layout.refusal};
    row.mark = layout.refusalIsFailure ? RowMark::kFailed : RowMark::kProblem;
    return row;
  }
  const FileVersion version = IdentifyFile(layout.source);
  if (!version.Identified()) {
    row.version = "not identified";
    row.state = "not a layout";
    row.notes = {version.error};
    row.mark = RowMark::kProblem;
    return row;
  }
  row.version = VersionEntry(version.code);
  // A 7.0 document goes into the destination as it is, once it passes the container check.
  row.state = version.code == kVersion70 ? "will be copied" : "ready";
  return row;
}

// `note` without the "PATH: " that the core puts before what it says of a file.
std::string WithoutSource(const std::string& note, const std::string& source) {
  const std::string prefix = source + ": ";
  return note.starts_with(prefix) ? note.substr(prefix.size()) : note;
}

// What a row says of the planning rule that refuses its layout before the
// run, without the path that the row names already.
std::string PlanNote(const Refusal& refusal, const GatheredLayout& layout, const fs::path& folder) {
  if (refusal.rule == PlanRule::kOutputExists) return std::string("exists in the destination; ") + kReplaceAdvice;
  std::string note = WithoutSource(refusal.error, layout.source);
  return WithoutSource(note, Utf8FromPath(folder / PathFromUtf8(layout.output)));
}

// After a failure on a picture: what else the layout's check found.
std::string RowMoreProblemsNote(int more) {
  if (more == 0) return "the layout has no other problem";
  if (more == 1) return "the layout has 1 more problem";
  return "the layout has " + std::to_string(more) + " more problems";
}

// How a run's outcome marks its row: a 7.0 document copied is as good as one
// converted, one skipped is as it should be; any other layout not converted
// needs a look.
RowMark MarkOf(const DocumentReport& report) {
  switch (report.result) {
    case LayoutResult::kConverted: return RowMark::kConverted;
    case LayoutResult::kFailed: return RowMark::kFailed;
    case LayoutResult::kSkipped: return report.version == kVersion70 ? RowMark::kNone : RowMark::kProblem;
    case LayoutResult::kInterrupted: return RowMark::kProblem;
    case LayoutResult::kCopied: return RowMark::kConverted;
  }
  return RowMark::kNone;
}

std::string PreviewCounts::Text() const {
  std::string text = std::to_string(ready) + " ready";
  const auto add = [&text](std::size_t n, const std::string& words) {
    if (n > 0) text += ", " + std::to_string(n) + " " + words;
  };
  add(willFail, "will fail");
  add(willBeSkipped, "will be skipped");
  add(willBeCopied, "will be copied");
  add(noLayout, noLayout == 1 ? "file is no layout" : "files are no layout");
  return text;
}

}  // namespace qbd::ui
