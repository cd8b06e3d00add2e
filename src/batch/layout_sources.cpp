/*
 * Turns the paths of a command into one flat list of layouts, each carrying either an output path
 * or the reason it is refused. A folder is walked recursively; anything else is taken as a file,
 * whatever its extension and whether or not it exists. Trouble met on the walk becomes an entry of
 * the list, so one unreadable folder does not end the gathering. After a stop the list holds what
 * was found until then.
 */
#include "batch/layout_sources.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "formats/record_file.hpp"
#include "formats/utf8.hpp"

namespace qbd {
namespace fs = std::filesystem;

std::optional<FileId> IdOf(const fs::path& path) { return platform::IdentityOf(path); }

namespace {

std::string Lowered(std::string text) {
  // std::tolower is undefined for negative values, which UTF-8 bytes beyond ASCII are where char
  // is signed.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

fs::path ProposedDestination(const fs::path& source) {
  // The source's own extension where it is .qbd in any letter case.
  const std::string extension = Utf8FromPath(source.extension());
  const bool layoutName = Lowered(extension) == ".qbd";
  // Another extension stays in the name, so "a.bak" and "a.txt" get different destinations.
  const std::string base = Utf8FromPath(layoutName ? source.stem() : source.filename());
  return source.parent_path() / PathFromUtf8(base + "-7.0" + (layoutName ? extension : std::string(".qbd")));
}

namespace {

GatheredLayout Refused(std::string source, std::string why, bool failure) {
  GatheredLayout layout;
  layout.source = std::move(source);
  layout.refusal = std::move(why);
  layout.refusalIsFailure = failure;
  return layout;
}

bool IsLayoutName(const fs::path& name) { return Lowered(Utf8FromPath(name.extension())) == ".qbd"; }

// Adds the layouts under `folder`, depth first in the user's order of their names,
// each with its output at the same place below `outFolder`. Links are never
// followed, and the folder `skipped` (the batch's output folder) is left out.
void CollectLayouts(const fs::path& folder, const fs::path& outFolder, const fs::path& below,
                    const std::optional<FileId>& skipped, const StopRequest& stop, const UserOrder& order,
                    std::vector<GatheredLayout>& layouts) {
  std::error_code error;
  // Each entry with its name as the user's order compares it (UTF-8).
  std::vector<std::pair<std::string, fs::directory_entry>> entries;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.emplace_back(Utf8FromPath(it->path().filename()), *it);
  }
  // No return here: the entries read before the failure are still gathered, after this refusal.
  if (error) {
    layouts.push_back(
        Refused(Utf8FromPath(folder), DescribeFileError(folder, "cannot read the folder: " + error.message()), true));
  }
  // Files and folders are sorted together, so a folder's layouts come where its name falls.
  std::sort(entries.begin(), entries.end(), [&order](const auto& a, const auto& b) { return order(a.first, b.first); });
  for (const auto& [text, entry] : entries) {
    if (stop && stop()) return;
    const fs::path name = entry.path().filename();
    // The type is the link's own, not its target's, so a linked folder is not entered and cannot
    // lead the walk in circles.
    const auto type = platform::LinkStatus(entry.path(), error).type();
    if (type == fs::file_type::directory) {
      // Without an identity for the output folder, nothing is left out.
      if (!skipped || IdOf(entry.path()) != skipped) {
        // Both paths grow in step: for in/a/x.qbd with output folder "out", the output is
        // out/a/x.qbd and `below` is a/x.qbd.
        CollectLayouts(entry.path(), outFolder / name, below / name, skipped, stop, order, layouts);
      }
      continue;
    }
    if (!IsLayoutName(name)) continue;
    const std::string source = Utf8FromPath(entry.path());
    if (type == fs::file_type::symlink) {
      layouts.push_back(
          Refused(source, DescribeFileError(entry.path(), "is a link; links inside a folder are not followed"), false));
    } else if (type != fs::file_type::regular) {
      layouts.push_back(Refused(source, DescribeFileError(entry.path(), "is not a regular file"), false));
    } else {
      layouts.push_back({source, Utf8FromPath(outFolder / name), {}, false, Utf8FromPath(below / name)});
    }
  }
}

}  // namespace

std::vector<GatheredLayout> GatherLayouts(const std::vector<std::string>& paths, const fs::path& outDir,
                                          std::vector<std::string>& notes, const StopRequest& stop,
                                          const UserOrder& order) {
  const auto outId = outDir.empty() ? std::nullopt : IdOf(outDir);
  std::vector<std::string> sorted = paths;
  std::sort(sorted.begin(), sorted.end(), order);
  std::vector<GatheredLayout> layouts;
  for (const auto& path : sorted) {
    std::error_code error;
    const fs::path given = PathFromUtf8(path);
    // Follows links: a link to a folder is walked when given by name.
    if (fs::is_directory(given, error)) {
      const auto before = layouts.size();
      CollectLayouts(given, outDir, {}, outId, stop, order, layouts);
      // Refusals count too: a folder holding just a link named x.qbd gets no note.
      if (layouts.size() == before) notes.push_back(DescribeFileError(given, "holds no .qbd layouts"));
    } else {
      const fs::path name = given.filename();
      // Files of the same name from different folders get the same output here; the planner
      // settles that.
      layouts.push_back({path, Utf8FromPath(outDir / name), {}, false, Utf8FromPath(name)});
    }
  }
  return layouts;
}

}  // namespace qbd
