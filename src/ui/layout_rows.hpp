#pragma once
// What a row of "Convert layouts" says of its layout, in words: before a run
// (whether the batch will take it, what planning refuses), after it (its
// outcome and notes), and the rows before a run counted.

#include <cstddef>
#include <filesystem>
#include <string>

#include "batch/batch.hpp"
#include "ui/layout_list_model.hpp"

namespace qbd::ui {

// What the list and a run tell of an output that exists already.
inline constexpr const char* kReplaceAdvice = "tick \"Replace existing files\" to replace it";

// What a row says of `layout` before a run: whether the batch will take it.
LayoutRow PreviewRow(const GatheredLayout& layout);

// `note` without the "PATH: " that the core puts before what it says of a file.
std::string WithoutSource(const std::string& note, const std::string& source);

// What a row says of the planning rule that refuses `layout` before a run
// into `folder`, without the path that the row names already.
std::string PlanNote(const Refusal& refusal, const GatheredLayout& layout, const std::filesystem::path& folder);

// After a failure on a picture: what else the layout's check found, with no
// command to type ("the layout has 2 more problems").
std::string RowMoreProblemsNote(int more);

// How a run's outcome marks its row.
RowMark MarkOf(const DocumentReport& report);

// What the rows say before a run, counted.
struct PreviewCounts {
  std::size_t ready = 0, willFail = 0, willBeSkipped = 0, willBeCopied = 0, noLayout = 0;
  // "3 ready, 1 will fail, 2 will be skipped, 1 will be copied, 1 file is no
  // layout": the parts that count none are left out, but the ready ones.
  std::string Text() const;
};

}  // namespace qbd::ui
