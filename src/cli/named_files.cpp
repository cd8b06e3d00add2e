/*
 * Sorts what the paths of a command lead to into documents to examine, which are returned, and
 * refusals and notes, which are printed as errors.
 */
#include "cli/named_files.hpp"

#include "cli/terminal.hpp"

namespace qbd::cli {

std::vector<GatheredLayout> NamedDocuments(const std::vector<std::string>& paths, bool& failed,
                                           const std::filesystem::path& outDir) {
  std::vector<std::string> notes;
  std::vector<GatheredLayout> documents;
  for (auto& layout : GatherLayouts(paths, outDir, notes)) {
    if (layout.refusal.empty()) {
      documents.push_back(std::move(layout));
    } else if (layout.refusalIsFailure) {
      PrintError(layout.refusal);
      // Set here but never cleared, so the caller has to start with false and can collect its own
      // failures in the same flag.
      failed = true;
    } else {
      PrintError("skipped: " + layout.refusal);
    }
  }
  for (const auto& note : notes) PrintError(note);
  return documents;
}

}  // namespace qbd::cli
