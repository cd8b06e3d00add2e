/*
 * Puts the outcomes of a batch into words for people to read. Results are tallied one at a time in
 * BatchCounts, and its summary line is built from those tallies. The counts are plain integers
 * without a lock, so threads that share one must take turns. Separately, a report's number of
 * further problems becomes a note with a qbd check command to paste into a shell, which is why the
 * path in it is quoted.
 */
#include "batch/summary.hpp"

#include <filesystem>

#include "formats/record_file.hpp"
#include "formats/utf8.hpp"

namespace qbd {

std::string_view ResultName(LayoutResult result) {
  switch (result) {
    case LayoutResult::kConverted: return "converted";
    case LayoutResult::kSkipped: return "skipped";
    case LayoutResult::kInterrupted: return "interrupted";
    case LayoutResult::kCopied: return "copied";
    // Leaves the switch for the return below it, which also gives a value outside the enumerators
    // a word.
    case LayoutResult::kFailed: break;
  }
  return "failed";
}

std::string_view ResultText(LayoutResult result) {
  if (result == LayoutResult::kCopied) return "copied: already 7.0";
  return result == LayoutResult::kInterrupted ? "not converted (interrupted)" : ResultName(result);
}

void BatchCounts::Add(LayoutResult result) {
  switch (result) {
    case LayoutResult::kConverted: ++converted; break;
    case LayoutResult::kFailed: ++failed; break;
    case LayoutResult::kSkipped: ++skipped; break;
    case LayoutResult::kInterrupted: ++notConverted; break;
    case LayoutResult::kCopied: ++copied; break;
  }
}

std::string BatchCounts::Summary(bool stopped) const {
  std::string summary = std::to_string(converted) + " converted, ";
  if (copied > 0) summary += std::to_string(copied) + " copied, ";
  summary += std::to_string(failed) + " failed, " + std::to_string(skipped) + " skipped";
  // Interrupted layouts are counted either way but show up only here, so without `stopped` the
  // numbers may not add up to the whole batch.
  if (stopped) summary += ", " + std::to_string(notConverted) + " not converted (interrupted)";
  return summary;
}

namespace {

// `path` as a word of a shell command line: as it is when it holds nothing a
// shell reads otherwise, else in single quotes; never taken for an option.
std::string ShellWord(std::string path) {
  const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
  // A relative "-a.qbd" becomes "./-a.qbd" where the separator is a slash: the same file, but no
  // longer read as an option.
  if (path.starts_with('-')) path.insert(0, {'.', separator});
  // An empty path is not plain, so it comes out as '' and still stands as one word.
  const bool plain = !path.empty() && path.find_first_not_of(std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                                          "0123456789@%+=:,./_-") +
                                                              separator) == std::string::npos;
  if (plain) return path;
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
  // opens them again: it's becomes 'it'\''s'.
  for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string MoreProblemsNote(const DocumentReport& report) {
  if (report.moreProblems == 0) return "the layout has no other problem";
  const std::string more =
      report.moreProblems == 1 ? "1 more problem" : std::to_string(report.moreProblems) + " more problems";
  return "the layout has " + more + "; qbd check " + ShellWord(report.source) + " lists every problem at once";
}

std::string MoreProblemsText(const DocumentReport& report) {
  return DescribeFileError(PathFromUtf8(report.source), MoreProblemsNote(report));
}

}  // namespace qbd
