#include "batch/planning.hpp"

#include <iterator>
#include <utility>

#include "batch/layout_file.hpp"
#include "conversion/writer.hpp"
#include "formats/record_file.hpp"
#include "formats/utf8.hpp"
#include "platform/files.hpp"

namespace qbd {
namespace fs = std::filesystem;

namespace {

// Whether `c` separates the folders of a path's text: `/` everywhere, and the
// system's own separator, which Utf8FromPath writes.
bool IsSeparator(char c) { return c == '/' || c == static_cast<char>(fs::path::preferred_separator); }

// The folder above `output` that `below` leads down from; the output's own
// folder when `below` is not how the output ends.
fs::path FolderAbove(const std::string& output, const std::string& below) {
  if (!below.empty() && output.size() > below.size() && output.ends_with(below) &&
      IsSeparator(output[output.size() - below.size() - 1])) {
    return PathFromUtf8(output.substr(0, output.size() - below.size()));
  }
  if (!below.empty() && output == below) return {};
  return PathFromUtf8(output).parent_path();
}

// The output folder of `item`, and the way from it to the output.
std::pair<fs::path, fs::path> OutputWay(const BatchItem& item) {
  const std::string& output = item.report.output;
  const std::string folder = Utf8FromPath(item.outputFolder);
  if (output.size() > folder.size() && output.starts_with(folder) &&
      (folder.empty() || IsSeparator(folder.back()) || IsSeparator(output[folder.size()]))) {
    std::string below = output.substr(folder.size());
    if (!below.empty() && IsSeparator(below.front())) below.erase(0, 1);
    return {item.outputFolder, PathFromUtf8(below)};
  }
  return {PathFromUtf8(output).parent_path(), PathFromUtf8(output).filename()};
}

Refusal Failure(PlanRule rule, std::string error) { return {rule, LayoutResult::kFailed, std::move(error)}; }

}  // namespace

std::vector<BatchItem> BatchItems(std::vector<GatheredLayout> layouts) {
  std::vector<BatchItem> items;
  items.reserve(layouts.size());
  for (auto& layout : layouts) {
    BatchItem item;
    item.report.shownAs = layout.below;
    // As every message shows it, which names the source the same way.
    item.report.source = ShownPath(layout.source);
    if (!layout.refusal.empty()) {
      item.report.result = layout.refusalIsFailure ? LayoutResult::kFailed : LayoutResult::kSkipped;
      item.report.error = std::move(layout.refusal);
      item.decided = true;
    } else {
      item.outputFolder = FolderAbove(layout.output, layout.below);
      item.report.output = ShownPath(layout.output);
    }
    items.push_back(std::move(item));
  }
  return items;
}

bool CheckConvertible(DocumentReport& report, bool takes70) {
  const FileVersion version = IdentifyFile(report.source);
  report.version = version.code;
  if (!version.Identified()) {
    report.error = version.error;
    // A file that is no layout is skipped in a batch; one that cannot be read fails.
    report.result = version.examined ? LayoutResult::kSkipped : LayoutResult::kFailed;
    return false;
  }
  if (report.version == kVersion70 && !takes70) {
    report.error = DescribeFileError(PathFromUtf8(report.source), "already a 7.0 document; nothing to convert");
    report.result = LayoutResult::kSkipped;
    return false;
  }
  return true;
}

std::optional<std::string> OutputIsASource(const DocumentReport& report, const std::set<FileId>& sources) {
  const auto output = IdOf(PathFromUtf8(report.output));
  if (!output || sources.count(*output) == 0) return std::nullopt;
  if (output == IdOf(PathFromUtf8(report.source))) {
    return DescribeFileError(PathFromUtf8(report.source), "its output " + report.output +
                                                " is this layout itself (the same file), which is never written "
                                                "over; not converted");
  }
  return DescribeFileError(PathFromUtf8(report.source), "its output " + report.output +
                                              " is one of the sources of this batch, which are never written over; "
                                              "not converted");
}

void Planner::Plan(BatchItem& item, std::size_t index, std::vector<fs::path>& createdFolders) {
  if (item.decided) return;
  item.decided = true;
  DocumentReport& report = item.report;
  std::optional<Refusal> refusal = SourceRefusal(report);
  if (!refusal && !CheckConvertible(report, true)) return;
  item.copy = report.version == kVersion70;
  if (!refusal) refusal = OutputRefusal(item, index);
  if (!refusal) refusal = MakeFolders(item, createdFolders);
  if (refusal) {
    report.result = refusal->result;
    report.error = std::move(refusal->error);
    return;
  }
  item.decided = false;  // to convert, or to copy
}

std::optional<Refusal> Planner::SourceRefusal(const DocumentReport& report) {
  if (const auto id = IdOf(PathFromUtf8(report.source)); id && !seen_.insert(*id).second) {
    return Refusal{PlanRule::kSourceGivenTwice, LayoutResult::kSkipped,
                   DescribeFileError(PathFromUtf8(report.source), "is given more than once in this batch; converted once")};
  }
  return std::nullopt;
}

std::optional<Refusal> Planner::OutputRefusal(const BatchItem& item, std::size_t index) {
  const DocumentReport& report = item.report;
  bool exists = false;
  if (auto refusal = LookAtOutput(item, exists)) return refusal;
  // Only an output that exists can be a source; most do not.
  if (exists) {
    if (auto problem = OutputIsASource(report, SourceIds(index))) return Failure(PlanRule::kOutputIsASource, *problem);
  }
  std::error_code error;
  const fs::path absolute = fs::absolute(PathFromUtf8(report.output), error);
  const fs::path normal = (error ? PathFromUtf8(report.output) : absolute).lexically_normal();
  const std::string name = Utf8FromPath(normal);
  const auto [claimed, isNew] =
      outputs_.emplace(NamesIgnoreCase(normal.parent_path()) ? platform::CaseFolded(name) : name,
                       Claim{report.source, report.output, name});
  if (!isNew) {
    const Claim& earlier = claimed->second;
    if (earlier.name != name) {
      return Failure(PlanRule::kSameOutput,
                     DescribeFileError(PathFromUtf8(report.source),
                                       "its output " + report.output + " is the same file as " + earlier.output +
                                           ", the output of " + earlier.source +
                                           ": names that differ only in letter case name one file there; not "
                                           "converted"));
    }
    return Failure(PlanRule::kSameOutput, DescribeFileError(PathFromUtf8(report.source), "has the same output " + report.output +
                                                                               " as " + earlier.source +
                                                                               "; not converted"));
  }
  if (!force_ && exists) {
    return Refusal{PlanRule::kOutputExists, LayoutResult::kSkipped,
                   DescribeFileError(PathFromUtf8(report.output), replaceAdvice_.empty() ? "exists already"
                                                                           : "exists already; " + replaceAdvice_)};
  }
  return std::nullopt;
}

// Makes the folders on the way from the output folder to the output of
// `item`, by handle and never through a link, and holds the output folder
// for the writer; most layouts go to the folder of the one before, which is
// there already.
std::optional<Refusal> Planner::MakeFolders(BatchItem& item, std::vector<fs::path>& createdFolders) {
  const auto [folder, below] = OutputWay(item);
  std::error_code error;
  const fs::path output = PathFromUtf8(item.report.output);
  if (output.has_parent_path() && output.parent_path() != readyFolder_) {
    if (!folder.empty()) {
      CreateFolders(folder, createdFolders, error);
      if (error) return Failure(PlanRule::kFolderNotMade, DescribeFileError(folder, "cannot create the folder: " + error.message()));
    }
  }
  const HeldFolder root = Root(folder, error);
  if (error) return Failure(PlanRule::kFolderNotMade, DescribeFileError(folder, "cannot create the folder: " + error.message()));
  if (output.has_parent_path() && output.parent_path() != readyFolder_) {
    HeldFolder::Below way = root.FolderBelow(below.parent_path(), true);
    createdFolders.insert(createdFolders.end(), way.made.begin(), way.made.end());
    if (way.link) return Failure(PlanRule::kOutputIsALink, DescribeFileError(way.failedAt, std::string(kLinkRefused)));
    if (way.error == std::errc::not_a_directory) {
      return Failure(PlanRule::kFolderNotMade, DescribeFileError(way.failedAt, "is not a folder"));
    }
    if (way.error) {
      return Failure(PlanRule::kFolderNotMade,
                     DescribeFileError(way.failedAt, "cannot create the folder: " + way.error.message()));
    }
    readyFolder_ = output.parent_path();
  }
  item.held = HeldDestination{root, below};
  return std::nullopt;
}

HeldFolder Planner::Root(const fs::path& folder, std::error_code& error) {
  error.clear();
  if (const auto known = roots_.find(folder); known != roots_.end()) return known->second;
  platform::File handle = platform::OpenFolder(folder.empty() ? fs::path(".") : folder, error);
  if (error) return {};
  return roots_.emplace(folder, HeldFolder(std::move(handle), folder)).first->second;
}

// Looks at the output of `item` and at each folder on its way down from the
// output folder, by handle and never through a link: a link, an entry that
// cannot be looked at or something other than a folder on the way refuses
// it.
std::optional<Refusal> Planner::LookAtOutput(const BatchItem& item, bool& exists) {
  exists = false;
  const auto [folder, below] = OutputWay(item);
  std::error_code error;
  const HeldFolder root = Root(folder, error);
  if (error == std::errc::no_such_file_or_directory) return std::nullopt;  // to be made
  if (error) return Failure(PlanRule::kOutputUnreachable, DescribeFileError(folder / *below.begin(), error.message()));
  const HeldFolder::Below way = root.FolderBelow(below.parent_path(), false);
  if (way.link) return Failure(PlanRule::kOutputIsALink, DescribeFileError(way.failedAt, std::string(kLinkRefused)));
  if (way.error == std::errc::no_such_file_or_directory) return std::nullopt;  // the rest is to be made
  if (way.error == std::errc::not_a_directory) {
    return Failure(PlanRule::kOutputUnreachable, DescribeFileError(way.failedAt, "is not a folder"));
  }
  if (way.error) return Failure(PlanRule::kOutputUnreachable, DescribeFileError(way.failedAt, way.error.message()));
  const fs::path at = way.folder.Path() / below.filename();
  const platform::FileKind kind = platform::EntryKind(way.folder.Handle(), below.filename(), error);
  if (error == std::errc::no_such_file_or_directory) return std::nullopt;
  if (error) return Failure(PlanRule::kOutputUnreachable, DescribeFileError(at, error.message()));
  if (kind == platform::FileKind::kLink) return Failure(PlanRule::kOutputIsALink, DescribeFileError(at, std::string(kLinkRefused)));
  exists = true;
  return std::nullopt;
}

bool Planner::NamesIgnoreCase(const fs::path& folder) {
  const auto [known, isNew] = ignoresCase_.try_emplace(folder, false);
  if (isNew) known->second = platform::NamesIgnoreCase(folder);
  return known->second;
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
      if (const auto id = IdOf(PathFromUtf8(items_[k].report.source))) sourceIds_->insert(*id);
    }
  }
  return *sourceIds_;
}

void CreateFolders(const fs::path& folder, std::vector<fs::path>& created, std::error_code& error) {
  std::vector<fs::path> missing;
  for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
    if (platform::LinkStatus(at, error).type() != fs::file_type::not_found) break;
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
  for (auto it = created.rbegin(); it != created.rend(); ++it) platform::RemoveEmptyFolder(*it);
}

}  // namespace qbd
