// Many layouts of many pictures, converted side by side by the built `qbd`
// with the usual limit of 1024 open files: each picture file is held open
// only while it is read, so every job count gives the same documents.

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "child_run.hpp"
#include "formats/records70.hpp"
#include "support/files.hpp"
#include "support/legacy_builder.hpp"

namespace qbd {
namespace {

namespace fs = std::filesystem;

// The built qbd with `args`, at most 1024 open descriptors (the usual limit).
test::ChildRun Qbd(const std::vector<std::string>& args, const fs::path& log) {
  std::vector<std::string> all{QBD_CLI_PATH};
  all.insert(all.end(), args.begin(), args.end());
  return test::RunChild(all, log, 1024);
}

// A 6.5 layout naming the pictures `names` (at most 10 an object).
test::Legacy65 LayoutNaming(const std::vector<std::string>& names) {
  test::Legacy65 doc;
  const int objects = static_cast<int>((names.size() + 9) / 10);
  doc.objectCount(static_cast<std::int16_t>(objects + 1));
  for (int o = 0; o < objects; ++o) {
    auto object = doc.object(o + 1).kind(3).blankPictureFiles().width(100).height(100);
    for (int h = 0; h < 10 && o * 10 + h < static_cast<int>(names.size()); ++h)
      object.pictureFile(h, names[static_cast<std::size_t>(o * 10 + h)]);
  }
  return doc;
}

std::map<std::string, Bytes> Documents(const fs::path& folder) {
  std::map<std::string, Bytes> documents;
  for (const auto& entry : fs::directory_iterator(folder)) documents[entry.path().filename()] = test::ReadFileBytes(entry.path());
  return documents;
}

TEST(ManyPictures, FortyLayoutsOf51PicturesConvertAtEveryJobCountToTheSameBytes) {
  test::TempDir dir;
  const fs::path layouts = dir / "layouts";
  fs::create_directories(layouts / "graphics");
  std::vector<std::string> names;
  for (int p = 0; p < kMaxPictures; ++p) {
    names.push_back("p" + std::to_string(p) + ".png");
    QImage picture(3 + p % 5, 2 + p % 3, QImage::Format_RGB32);
    picture.fill(qRgb(p * 5, 255 - p * 5, p));
    ASSERT_TRUE(picture.save(QString::fromStdString((layouts / "graphics" / names.back()).string())));
  }
  constexpr int kLayouts = 40;
  for (int l = 0; l < kLayouts; ++l) {
    std::rotate(names.begin(), names.begin() + 1, names.end());  // each layout in its own order
    LayoutNaming(names).WriteTo(layouts / ("layout" + std::to_string(l) + ".qbd"));
  }

  const auto convert = [&](const std::string& jobs) {
    const fs::path out = dir / ("out-" + jobs);
    const test::ChildRun run = Qbd({"convert", layouts.string(), "--out-dir", out.string(), "-j", jobs}, dir / "log.txt");
    EXPECT_EQ(run.status, 0) << "-j " << jobs << ": " << run.printed;
    return Documents(out);
  };
  const auto one = convert("1");
  ASSERT_EQ(one.size(), static_cast<std::size_t>(kLayouts));
  for (const char* jobs : {"20", "64"}) EXPECT_TRUE(convert(jobs) == one) << "-j " << jobs;
}

// The count is known from the layout alone: a layout of 52 names fails for
// that, before any picture is looked for (none of these exists).
TEST(ManyPictures, ALayoutOfMoreThan51PicturesFailsBeforeAnyIsOpened) {
  test::TempDir dir;
  std::vector<std::string> names;
  for (int p = 0; p <= kMaxPictures; ++p) names.push_back("missing" + std::to_string(p) + ".png");
  const fs::path layout = LayoutNaming(names).WriteTo(dir / "many.qbd");
  const test::ChildRun run = Qbd({"convert", layout.string(), "-o", (dir / "out.qbd").string()}, dir / "log.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.printed.find("the layout names 52 pictures; a 7.0 document holds at most 51"), std::string::npos)
      << run.printed;
  EXPECT_EQ(run.printed.find("does not exist"), std::string::npos) << run.printed;
  EXPECT_FALSE(fs::exists(dir / "out.qbd"));
}

}  // namespace
}  // namespace qbd
