// Writes the inputs of the whole-run benchmarks (run_whole.sh):
//
//   make_bench_layouts layouts DIR COUNT
//       COUNT layouts without pictures, DIR/layout0000.qbd and on; the versions
//       take turns (2002, 6.2, 6.5), each with a few text objects and data fields.
//   make_bench_layouts pictures FILE NAME...
//       one 6.5 layout at FILE that names the pictures NAME... (looked up in the
//       graphics folder beside FILE): ten to a picture-set object, in objects 1
//       and on, and the unused names of the last object blank.
//   make_bench_layouts shared DIR COUNT NAME...
//       COUNT 6.5 layouts of a few texts in DIR/with, each also naming the
//       pictures NAME... (at most ten; looked up in DIR/with/graphics) in one
//       picture-set object, and the same COUNT layouts without that object in
//       DIR/without.
//
// The pictures themselves are not made here; run_whole.sh makes them with
// ImageMagick.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "support/legacy_builder.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::int16_t kKindText = 1;
constexpr std::int16_t kKindPictureSet = 3;
constexpr int kNamesPerObject = 10;

// Appends the decimal `n` to `text` (a string built by + trips a false -Wrestrict in g++ 12).
std::string Numbered(std::string text, int n) { return text.append(std::to_string(n)); }

// A badge of a few texts, as a layout without pictures is in practice.
template <class Document>
void FillTexts(Document& doc, int serial) {
  constexpr int kTexts = 6;
  doc.layoutName(Numbered("Badge ", serial));
  doc.objectCount(kTexts + 1);
  for (int i = 1; i <= kTexts; ++i) {
    doc.object(i)
        .kind(kKindText)
        .text(Numbered(Numbered("Field ", i).append(" of layout "), serial))
        .fontSize(static_cast<std::int16_t>(8 + 2 * i))
        .left(static_cast<std::int16_t>(100 * i))
        .top(static_cast<std::int16_t>(150 * i))
        .width(1200)
        .height(300);
  }
  for (int k = 0; k < 4; ++k) doc.dataField(k, Numbered("Field", k), Numbered("C", serial), "D");
}

int MakeLayouts(const fs::path& dir, int count) {
  fs::create_directories(dir);
  for (int n = 0; n < count; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "layout%04d.qbd", n);
    const fs::path path = dir / name;
    switch (n % 3) {
      case 0: { qbd::test::Legacy2002 doc; FillTexts(doc, n); doc.WriteTo(path); break; }
      case 1: { qbd::test::Legacy62 doc; FillTexts(doc, n); doc.WriteTo(path); break; }
      default: { qbd::test::Legacy65 doc; FillTexts(doc, n); doc.WriteTo(path); break; }
    }
  }
  return 0;
}

int MakePictureLayout(const fs::path& file, const std::vector<std::string>& names) {
  qbd::test::Legacy65 doc;
  const int objects = (static_cast<int>(names.size()) + kNamesPerObject - 1) / kNamesPerObject;
  const int maxObjects = static_cast<int>(doc.raw().Objects.size()) - 1;  // object 0 is never visited
  if (objects > maxObjects) {
    std::fprintf(stderr, "make_bench_layouts: at most %d names\n", maxObjects * kNamesPerObject);
    return 2;
  }
  doc.layoutName("Pictures");
  doc.objectCount(static_cast<std::int16_t>(objects + 1));
  for (int o = 0; o < objects; ++o) {
    auto object = doc.object(o + 1);
    object.kind(kKindPictureSet).blankPictureFiles().left(100).top(100).width(2000).height(1500);
    for (int h = 0; h < kNamesPerObject; ++h) {
      const std::size_t k = static_cast<std::size_t>(o * kNamesPerObject + h);
      if (k < names.size()) object.pictureFile(h, names[k]);
    }
  }
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  doc.WriteTo(file);
  return 0;
}

int MakeSharedPictureLayouts(const fs::path& dir, int count, const std::vector<std::string>& names) {
  if (names.size() > static_cast<std::size_t>(kNamesPerObject)) {
    std::fprintf(stderr, "make_bench_layouts: at most %d names\n", kNamesPerObject);
    return 2;
  }
  fs::create_directories(dir / "with");
  fs::create_directories(dir / "without");
  for (int n = 0; n < count; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "layout%04d.qbd", n);
    qbd::test::Legacy65 doc;
    FillTexts(doc, n);
    doc.WriteTo(dir / "without" / name);
    const std::int16_t picture = doc.raw().ObjectCount;
    doc.objectCount(static_cast<std::int16_t>(picture + 1));
    auto object = doc.object(picture);
    object.kind(kKindPictureSet).blankPictureFiles().left(100).top(100).width(2000).height(1500);
    for (std::size_t h = 0; h < names.size(); ++h) object.pictureFile(static_cast<int>(h), names[h]);
    doc.WriteTo(dir / "with" / name);
  }
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: make_bench_layouts layouts DIR COUNT\n"
               "       make_bench_layouts pictures FILE NAME...\n"
               "       make_bench_layouts shared DIR COUNT NAME...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  try {
    if (command == "layouts" && argc == 4) return MakeLayouts(argv[2], std::stoi(argv[3]));
    if (command == "pictures" && argc >= 4) return MakePictureLayout(argv[2], {argv + 3, argv + argc});
    if (command == "shared" && argc >= 5) return MakeSharedPictureLayouts(argv[2], std::stoi(argv[3]), {argv + 4, argv + argc});
  } catch (const std::exception& error) {
    std::fprintf(stderr, "make_bench_layouts: %s\n", error.what());
    return 1;
  }
  return Usage();
}
