#pragma once
// Planning a batch: the rules that decide, before a layout's turn, what the
// batch cannot convert (a source given twice, a file that is no legacy
// layout, an output that is a source, has the name of an earlier output or
// exists already), and the folders the outputs need. Where names ignore
// letter case, outputs that differ only in it are one output. Both faces plan
// through here; qbd check applies the same rules.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "batch/layout_report.hpp"
#include "batch/layout_sources.hpp"
#include "conversion/conversion.hpp"

namespace qbd {

// One layout of a batch.
struct BatchItem {
  DocumentReport report;
  bool decided = false;  // the report is final before any conversion starts
  // The output folder the face chose (it may be a link of the user's): a
  // link at the output or at a folder on its way below it is refused.
  std::filesystem::path outputFolder;
  // Where a layout to convert is written: below the output folder, which
  // planning opened, looked below and made the way in, and holds (shared by
  // the items that go there) until the writer is done.
  HeldDestination held;
  // A 7.0 document, copied unchanged rather than converted (CopyLayout).
  bool copy = false;
};

// The items of the layouts gathered: those refused while gathering are decided.
std::vector<BatchItem> BatchItems(std::vector<GatheredLayout> layouts);

// The version of `report.source`, or an error that says why it cannot be
// converted; `report.result` tells whether that is a failure or a reason to
// skip. A 7.0 document is refused (skipped) unless `takes70`, for a batch,
// which copies it.
bool CheckConvertible(DocumentReport& report, bool takes70 = false);

// The one rule for outputs and sources: an output that is a source of the
// run, the layout itself or another, is never written over, since the
// original would be lost. Returns the error of `report` when its output is
// one of `sources`, or nothing.
std::optional<std::string> OutputIsASource(const DocumentReport& report, const std::set<FileId>& sources);

// The rules by which planning refuses a layout.
enum class PlanRule {
  kSourceGivenTwice,   // skipped: converted once
  kOutputUnreachable,  // failed: the output, or a folder on its way, cannot be looked at, or is no folder
  kOutputIsALink,      // failed: the output, or a folder on its way below the output folder, is a link
  kOutputIsASource,    // failed
  kSameOutput,         // failed: an earlier layout has the same output
  kOutputExists,       // skipped, unless outputs are replaced
  kFolderNotMade,      // failed: a folder the output needs cannot be made
};

// Why a layout is not converted: the rule, and the report's result and error
// (naming the path).
struct Refusal {
  PlanRule rule;
  LayoutResult result;
  std::string error;
};

// Decides, one item after the other, what the batch cannot convert: a source
// given twice, a file that is no legacy layout, an output that cannot be
// looked at, is a link or has one on its way, is one of the sources, has the
// name of an earlier output or exists already (unless replaced). A batch
// plans each item whole (Plan); qbd check applies the rules on sources and
// outputs around its own reading of the layout.
class Planner {
 public:
  Planner(const std::vector<BatchItem>& items, bool force, std::string replaceAdvice)
      : items_(items), force_(force), replaceAdvice_(std::move(replaceAdvice)) {}

  // Plans item `index` of the items given to the constructor, after those
  // before it, and makes the folders its output needs, noting those it made
  // in `createdFolders`.
  void Plan(BatchItem& item, std::size_t index, std::vector<std::filesystem::path>& createdFolders);

  // The rule on the source of `report`: given before.
  std::optional<Refusal> SourceRefusal(const DocumentReport& report);
  // The rules on the output of item `index`, a legacy layout; an output that
  // none refuses is claimed.
  std::optional<Refusal> OutputRefusal(const BatchItem& item, std::size_t index);

 private:
  const std::set<FileId>& SourceIds(std::size_t index);
  // platform::NamesIgnoreCase, asked once per folder.
  bool NamesIgnoreCase(const std::filesystem::path& folder);
  std::optional<Refusal> MakeFolders(BatchItem& item, std::vector<std::filesystem::path>& createdFolders);
  // Looks at the output of `item` below its output folder; sets `exists`.
  std::optional<Refusal> LookAtOutput(const BatchItem& item, bool& exists);
  // The output folder `folder` held open, opened once; none, with `error`,
  // while it cannot be opened (it may not be made yet).
  HeldFolder Root(const std::filesystem::path& folder, std::error_code& error);

  const std::vector<BatchItem>& items_;
  bool force_;
  std::string replaceAdvice_;
  std::optional<std::set<FileId>> sourceIds_;
  std::set<FileId> seen_;
  std::filesystem::path readyFolder_;  // the output folder made or found last
  // An output claimed, under its absolute path (in one letter case where
  // names ignore it).
  struct Claim {
    std::string source;
    std::string output;  // as the report shows it
    std::string name;    // the absolute path, letter case as given
  };
  std::map<std::string, Claim> outputs_;
  std::map<std::filesystem::path, bool> ignoresCase_;  // folder -> whether names there ignore letter case
  std::map<std::filesystem::path, HeldFolder> roots_;   // the output folders opened
};

// Creates `folder` and the folders above it that are missing, noting each
// folder it made in `created`, the upper ones first.
void CreateFolders(const std::filesystem::path& folder, std::vector<std::filesystem::path>& created,
                   std::error_code& error);

// Removes the folders of `created` that are empty, the lower ones first: a
// batch leaves no empty folder that it made.
void RemoveEmptyFolders(const std::vector<std::filesystem::path>& created);

}  // namespace qbd
