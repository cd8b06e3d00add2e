#include "batch/planning.hpp"

#include <unistd.h>

#include <utility>

#include "batch/layout_file.hpp"
#include "formats/record_file.hpp"

namespace qbd {
namespace fs = std::filesystem;

std::vector<BatchItem> BatchItems(std::vector<GatheredLayout> layouts) {
  std::vector<BatchItem> items;
  items.reserve(layouts.size());
  for (auto& layout : layouts) {
    BatchItem item;
    item.report.source = std::move(layout.source);
    if (!layout.refusal.empty()) {
      item.report.result = layout.refusalIsFailure ? LayoutResult::kFailed : LayoutResult::kSkipped;
      item.report.error = std::move(layout.refusal);
      item.decided = true;
    } else {
      item.report.output = std::move(layout.output);
    }
    items.push_back(std::move(item));
  }
  return items;
}

bool CheckConvertible(DocumentReport& report) {
  const FileVersion version = IdentifyFile(report.source);
  report.version = version.code;
  if (!version.Identified()) {
    report.error = version.error;
    // A file that is no layout is skipped in a batch; one that cannot be read fails.
    report.result = version.examined ? LayoutResult::kSkipped : LayoutResult::kFailed;
    return false;
  }
  if (report.version == kVersion70) {
    report.error = DescribeFileError(report.source, "already a 7.0 document; nothing to convert");
    report.result = LayoutResult::kSkipped;
    return false;
  }
  return true;
}

std::optional<std::string> OutputIsASource(const DocumentReport& report, const std::set<FileId>& sources) {
  const auto output = IdOf(report.output);
  if (!output || sources.count(*output) == 0) return std::nullopt;
  if (output == IdOf(report.source)) {
    return DescribeFileError(report.source, "its output " + report.output +
                                                " is this layout itself (the same file), which is never written "
                                                "over; not converted");
  }
  return DescribeFileError(report.source, "its output " + report.output +
                                              " is one of the sources of this batch, which are never written over; "
                                              "not converted");
}

void Planner::Plan(BatchItem& item, std::size_t index) {
  if (item.decided) return;
  item.decided = true;
  DocumentReport& report = item.report;
  if (const auto id = IdOf(report.source); id && !seen_.insert(*id).second) {
    report.result = LayoutResult::kSkipped;
    report.error = DescribeFileError(report.source, "is given more than once in this batch; converted once");
    return;
  }
  if (!CheckConvertible(report)) return;
  const fs::path output = report.output;
  report.result = LayoutResult::kFailed;
  std::error_code error;
  // Only an output that exists can be a source; most do not.
  const bool outputExists = fs::symlink_status(output, error).type() != fs::file_type::not_found;
  if (outputExists) {
    if (auto problem = OutputIsASource(report, SourceIds(index))) {
      report.error = *problem;
      return;
    }
  }
  const auto [claimed, isNew] =
      outputs_.emplace(fs::absolute(output, error).lexically_normal().string(), report.source);
  if (!isNew) {
    report.error = DescribeFileError(report.source, "has the same output " + report.output + " as " +
                                                        claimed->second + "; not converted");
    return;
  }
  if (!force_ && outputExists) {
    report.result = LayoutResult::kSkipped;
    report.error =
        DescribeFileError(output, replaceAdvice_.empty() ? "exists already" : "exists already; " + replaceAdvice_);
    return;
  }
  // Most layouts go to the folder of the one before: it is there already.
  if (output.has_parent_path() && output.parent_path() != readyFolder_) {
    CreateFolders(output.parent_path(), createdFolders_, error);
    if (error) {
      report.error = DescribeFileError(output.parent_path(), "cannot create the folder: " + error.message());
      return;
    }
    readyFolder_ = output.parent_path();
  }
  item.decided = false;  // to convert
}

// The files of every source of the run, taken when an output first exists
// (at item `index`): those planned already, and those still to come. The
// reports of the items before `index` may have been handed on, and moved
// from, by then.
const std::set<FileId>& Planner::SourceIds(std::size_t index) {
  if (!sourceIds_) {
    sourceIds_ = seen_;
    for (std::size_t k = index + 1; k < items_.size(); ++k) {
      if (items_[k].decided) continue;  // refused when gathered
      if (const auto id = IdOf(items_[k].report.source)) sourceIds_->insert(*id);
    }
  }
  return *sourceIds_;
}

void CreateFolders(const fs::path& folder, std::vector<fs::path>& created, std::error_code& error) {
  std::vector<fs::path> missing;
  for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
    if (fs::symlink_status(at, error).type() != fs::file_type::not_found) break;
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  error.clear();
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (fs::create_directory(*it, error)) created.push_back(*it);
    if (error) return;
  }
  if (!fs::is_directory(folder, error) && !error) error = std::make_error_code(std::errc::not_a_directory);
}

void RemoveEmptyFolders(const std::vector<fs::path>& created) {
  for (auto it = created.rbegin(); it != created.rend(); ++it) ::rmdir(it->c_str());
}

}  // namespace qbd
