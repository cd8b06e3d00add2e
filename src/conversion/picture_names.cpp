#include "conversion/picture_names.hpp"

#include <string>
#include <system_error>
#include <vector>

#include "conversion/picture_list.hpp"
#include "formats/win1252.hpp"

namespace qbd {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kGraphicsFolderName = "graphics";

// Folds a UTF-8 name for comparison without regard to letter case: ASCII and
// the letters of Windows-1252 (whose capitals lie in U+00C0 to U+00DE, plus
// Š, Œ, Ž and Ÿ).
std::string FoldCase(std::string_view utf8) {
  std::string latin = EncodeWin1252(utf8);
  // A name with characters beyond Windows-1252 folds its ASCII letters only.
  const bool lossless = DecodeWin1252(latin) == utf8;
  if (!lossless) latin.assign(utf8);
  for (char& c : latin) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 'A' && b <= 'Z') {
      c = static_cast<char>(b + 32);
    } else if (lossless && b >= 0xC0 && b <= 0xDE && b != 0xD7) {
      c = static_cast<char>(b + 32);
    } else if (lossless && (b == 0x8A || b == 0x8C || b == 0x8E)) {
      c = static_cast<char>(b + 16);  // Š Œ Ž to š œ ž
    } else if (lossless && b == 0x9F) {
      c = static_cast<char>(0xFF);  // Ÿ to ÿ
    }
  }
  return latin;
}

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// The entry of `folder` named `component`: the exact name when it exists,
// otherwise the one entry whose name matches without regard to letter case.
fs::path FindEntry(const fs::path& folder, const std::string& component, std::string_view pictureName) {
  std::error_code error;
  const fs::path exact = folder / component;
  if (fs::symlink_status(exact, error).type() != fs::file_type::not_found && !error) return exact;

  const std::string wanted = FoldCase(component);
  std::vector<fs::path> matches;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (FoldCase(it->path().filename().string()) == wanted) matches.push_back(it->path());
  }
  if (matches.size() > 1) {
    throw PictureError("picture " + Quoted(pictureName) + ": " + matches[0].string() + " and " +
                       matches[1].string() + " both match the name; rename one of them");
  }
  // Not found: the exact path carries the cause in the later load.
  return matches.empty() ? exact : matches.front();
}

bool IsInside(const fs::path& path, const fs::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace

fs::path ResolvePictureName(const fs::path& sourceFolder, std::string_view storedName) {
  const std::string name = DecodeWin1252(storedName.substr(0, storedName.find('\0')));
  const fs::path graphics =
      FindEntry(sourceFolder.empty() ? fs::path(".") : sourceFolder, std::string(kGraphicsFolderName), name);
  const auto refuse = [&](std::string_view why) {
    return PictureError("picture " + Quoted(name) + " " + std::string(why) + "; pictures are only taken from " +
                        graphics.string());
  };

  if (!name.empty() && (name.front() == '\\' || name.front() == '/')) throw refuse("is an absolute name");
  if (name.size() >= 2 && name[1] == ':') throw refuse("names a drive");

  fs::path resolved = graphics;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find_first_of("\\/", start), name.size());
    const std::string component = name.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") throw refuse("leaves the graphics folder");
    resolved = FindEntry(resolved, component, name);
  }

  // A symbolic link inside the folder may not lead outside it.
  std::error_code error;
  const fs::path folder = fs::weakly_canonical(graphics, error);
  const fs::path target = fs::weakly_canonical(resolved, error);
  if (!error && !IsInside(target, folder)) throw refuse("is a link that leads out of the graphics folder");
  return resolved;
}

}  // namespace qbd
