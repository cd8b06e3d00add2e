#pragma once
// Planning a batch: the rules that decide, before a layout's turn, what the
// batch cannot convert (a source given twice, a file that is no legacy
// layout, an output that is a source, has the name of an earlier output or
// exists already), and the folders the outputs need. Both faces plan
// through here; qbd check applies the same rules.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "batch/layout_report.hpp"
#include "batch/layout_sources.hpp"

namespace qbd {

// One layout of a batch.
struct BatchItem {
  DocumentReport report;
  bool decided = false;  // the report is final before any conversion starts
};

// The items of the layouts gathered: those refused while gathering are decided.
std::vector<BatchItem> BatchItems(std::vector<GatheredLayout> layouts);

// The version of `report.source`, or an error that says why it cannot be
// converted; `report.result` tells whether that is a failure or a reason to
// skip.
bool CheckConvertible(DocumentReport& report);

// The one rule for outputs and sources: an output that is a source of the
// run, the layout itself or another, is never written over, since the
// original would be lost. Returns the error of `report` when its output is
// one of `sources`, or nothing.
std::optional<std::string> OutputIsASource(const DocumentReport& report, const std::set<FileId>& sources);

// Decides, one item after the other, what the batch cannot convert: a source
// given twice, a file that is no legacy layout, an output that is one of the
// sources, has the name of an earlier output or exists already (unless
// forced); makes the folders of the others.
class Planner {
 public:
  Planner(const std::vector<BatchItem>& items, bool force, std::string replaceAdvice,
          std::vector<std::filesystem::path>& createdFolders)
      : items_(items), force_(force), replaceAdvice_(std::move(replaceAdvice)), createdFolders_(createdFolders) {}

  // Plans item `index` of the items given to the constructor, after those
  // before it.
  void Plan(BatchItem& item, std::size_t index);

 private:
  const std::set<FileId>& SourceIds(std::size_t index);

  const std::vector<BatchItem>& items_;
  bool force_;
  std::string replaceAdvice_;
  std::vector<std::filesystem::path>& createdFolders_;
  std::optional<std::set<FileId>> sourceIds_;
  std::set<FileId> seen_;
  std::filesystem::path readyFolder_;  // the output folder made or found last
  std::map<std::string, std::string> outputs_;  // output -> the source that claimed it
};

// Creates `folder` and the folders above it that are missing, noting each
// folder it made in `created`, the upper ones first.
void CreateFolders(const std::filesystem::path& folder, std::vector<std::filesystem::path>& created,
                   std::error_code& error);

// Removes the folders of `created` that are empty, the lower ones first: a
// batch leaves no empty folder that it made.
void RemoveEmptyFolders(const std::vector<std::filesystem::path>& created);

}  // namespace qbd
