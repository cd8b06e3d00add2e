#include "batch/layout_sources.hpp"

#include <algorithm>
#include <map>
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
  // The folder is listed through the platform's handle, which takes a path
  // of any length: std::filesystem's listing on Windows goes through the C
  // runtime's MAX_PATH-bound folder reader, which past 260 characters lists
  // the current folder instead, without a failure.
  std::error_code error;
  std::vector<std::string> names;
  if (const platform::File listed = platform::OpenFolder(folder, error)) names = platform::EntryNames(listed, error);
  if (error) {
    layouts.push_back(
        Refused(Utf8FromPath(folder), DescribeFileError(folder, "cannot read the folder: " + error.message()), true));
    return;
  }
  // Each name as the user's order compares it (UTF-8).
  std::sort(names.begin(), names.end(), order);
  for (const std::string& text : names) {
    if (stop && stop()) return;
    const fs::path name = PathFromUtf8(text);
    const fs::path path = folder / name;
    const auto type = platform::LinkStatus(path, error).type();
    if (type == fs::file_type::directory) {
      if (!skipped || IdOf(path) != skipped) {
        CollectLayouts(path, outFolder / name, below / name, skipped, stop, order, layouts);
      }
      continue;
    }
    if (!IsLayoutName(name)) continue;
    const std::string source = Utf8FromPath(path);
    if (type == fs::file_type::symlink) {
      layouts.push_back(
          Refused(source, DescribeFileError(path, "is a link; links inside a folder are not followed"), false));
    } else if (type != fs::file_type::regular) {
      layouts.push_back(Refused(source, DescribeFileError(path, "is not a regular file"), false));
    } else {
      layouts.push_back({source, Utf8FromPath(outFolder / name), {}, false, Utf8FromPath(below / name)});
    }
  }
}

// The name of the folder `given` as a user sees it: its last name, also when
// given as "Empfang/" or ".".
fs::path FolderName(const fs::path& given) {
  std::error_code error;
  const fs::path whole = fs::absolute(given, error).lexically_normal();
  fs::path name = (error ? given.lexically_normal() : whole).filename();
  if (name.empty()) name = (error ? given.lexically_normal() : whole).parent_path().filename();
  return name;
}

}  // namespace

std::vector<GatheredLayout> GatherLayouts(const std::vector<std::string>& paths, const fs::path& outDir,
                                          std::vector<std::string>& notes, const StopRequest& stop,
                                          const UserOrder& order) {
  const auto outId = outDir.empty() ? std::nullopt : IdOf(outDir);
  std::vector<std::string> sorted = paths;
  std::sort(sorted.begin(), sorted.end(), order);
  // With more than one folder, each keeps a folder of its own name below the
  // output folder, as copying them there would; two of the same name would
  // mix, so the layouts of the later one fail, naming the earlier.
  std::error_code error;
  const bool ownFolders =
      std::count_if(sorted.begin(), sorted.end(),
                    [&](const std::string& path) { return fs::is_directory(PathFromUtf8(path), error); }) > 1;
  std::map<std::string, std::string> folderNames;  // the name, letter case aside -> the folder given
  std::vector<GatheredLayout> layouts;
  for (const auto& path : sorted) {
    const fs::path given = PathFromUtf8(path);
    if (fs::is_directory(given, error)) {
      const auto before = layouts.size();
      const fs::path name = ownFolders ? FolderName(given) : fs::path();
      CollectLayouts(given, outDir / name, name, outId, stop, order, layouts);
      if (layouts.size() == before) notes.push_back(DescribeFileError(given, "holds no .qbd layouts"));
      if (!ownFolders) continue;
      const auto [earlier, isNew] = folderNames.emplace(platform::CaseFolded(Utf8FromPath(name)), path);
      if (isNew) continue;
      for (auto k = before; k < layouts.size(); ++k) {
        GatheredLayout& layout = layouts[k];
        layout.refusal = DescribeFileError(PathFromUtf8(layout.source),
                                           "its folder " + path + " has the same name as the folder " +
                                               earlier->second + " given before, whose layouts go to " +
                                               Utf8FromPath(outDir / name) + "; not converted");
        layout.refusalIsFailure = true;
      }
    } else {
      const fs::path name = given.filename();
      layouts.push_back({path, Utf8FromPath(outDir / name), {}, false, Utf8FromPath(name)});
    }
  }
  return layouts;
}

}  // namespace qbd
