// Any stored picture name, resolved against a small fixed tree:
//
//   root/outside.png, root/secret/inside-secret.png    (outside graphics/)
//   root/graphics/logo.png, Photo.JPG, Ärger.bmp, dup.png, DUP.png
//   root/graphics/sub/badge.gif, sub/deeper/stamp.png
//   root/graphics/link_in -> logo.png, link_sub -> sub
//   root/graphics/link_out -> ../outside.png, link_abs -> root/outside.png,
//   link_out_dir -> ../secret, link_up -> .., sub/link_back -> ../../outside.png
//   root/graphics/dangling -> missing.png, dangling_out -> ../missing.png
//
// Promises checked: no crash, no undefined behaviour; a refusal is a
// PictureError; whatever the name resolves to, opening it never reaches a
// file or folder that does not lie inside graphics/ (told apart by device and
// inode, and by the real path).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>

#include "conversion/picture_list.hpp"
#include "conversion/picture_names.hpp"
#include "formats/win1252.hpp"
#include "fuzz_support.hpp"
#include "fuzz_targets.hpp"

namespace qbd::fuzz {
namespace {

using FileId = std::pair<dev_t, ino_t>;

struct Tree {
  fs::path root;
  std::string graphicsReal;  // real path of graphics/, ending with '/'
  std::set<FileId> inside;   // everything that lies in graphics/, itself included
};

std::string RealPath(const fs::path& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
}

const Tree& TheTree() {
  static const Scratch scratch("picture-name");
  static const Tree tree = [] {
    const fs::path root = scratch.path();
    const fs::path g = root / "graphics";
    fs::create_directories(g / "sub" / "deeper");
    fs::create_directories(root / "secret");
    const auto file = [](const fs::path& path) {
      const std::string text = path.filename().string();
      WriteFile(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    };
    file(root / "outside.png");
    file(root / "secret" / "inside-secret.png");
    for (const char* name : {"logo.png", "Photo.JPG", "\xC3\x84rger.bmp", "dup.png", "DUP.png"}) file(g / name);
    file(g / "sub" / "badge.gif");
    file(g / "sub" / "deeper" / "stamp.png");
    fs::create_symlink("logo.png", g / "link_in");
    fs::create_directory_symlink("sub", g / "link_sub");
    fs::create_symlink("../outside.png", g / "link_out");
    fs::create_symlink(root / "outside.png", g / "link_abs");
    fs::create_directory_symlink("../secret", g / "link_out_dir");
    fs::create_directory_symlink("..", g / "link_up");
    fs::create_symlink("../../outside.png", g / "sub" / "link_back");
    fs::create_symlink("missing.png", g / "dangling");
    fs::create_symlink("../missing.png", g / "dangling_out");

    Tree t{root, RealPath(g) + "/", {}};
    struct stat s {};
    Require(::stat(g.c_str(), &s) == 0, "cannot stat graphics/");
    t.inside.insert({s.st_dev, s.st_ino});
    for (const auto& entry : fs::recursive_directory_iterator(g)) {  // does not follow links
      if (entry.is_symlink()) continue;
      Require(::lstat(entry.path().c_str(), &s) == 0, "cannot stat the tree");
      t.inside.insert({s.st_dev, s.st_ino});
    }
    return t;
  }();
  return tree;
}

// Resolves `storedName` as the loader does and opens what it names, following
// links, as a reader of the picture would: a descriptor, or -1 when nothing
// can be opened there. Throws PictureError when the name is refused. This is
// the one place that knows the shape of ResolvePictureName's answer.
int OpenResolved(const fs::path& sourceFolder, std::string_view storedName, std::string& resolvedPath) {
  PictureFile resolved = ResolvePictureName(sourceFolder, storedName);
  resolvedPath = resolved.path.string();
  return ::dup(resolved.handle.get());
}

}  // namespace

int PictureNameOneInput(const std::uint8_t* data, std::size_t size) {
  const Tree& tree = TheTree();
  // The stored names of a layout are fixed text fields of a few hundred bytes.
  const std::string stored(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 512));
  std::string resolved;
  int fd = -1;
  try {
    fd = OpenResolved(tree.root.string() + "/", TrimBlanks(stored), resolved);
  } catch (const PictureError&) {
    return 0;
  }
  if (fd < 0) return 0;  // names nothing that can be opened
  struct stat s {};
  const int statResult = ::fstat(fd, &s);
  ::close(fd);
  Require(statResult == 0, "fstat failed");
  Require(tree.inside.contains({s.st_dev, s.st_ino}), "the name reaches a file outside graphics/: " + resolved);
  const std::string real = RealPath(resolved);
  Require(real.empty() || real + "/" == tree.graphicsReal || real.starts_with(tree.graphicsReal),
          "the name resolves outside graphics/: " + resolved + " is " + real);
  return 0;
}

}  // namespace qbd::fuzz

#ifndef QBD_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return qbd::fuzz::PictureNameOneInput(data, size);
}
#endif
