// qbd convert as a user runs it, on real pictures and real files.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <nlohmann/json.hpp>

#include "support/files.hpp"
#include "support/legacy_builder.hpp"
#include "support/run_command.hpp"

namespace qbd {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;

const Bytes kTag = {0x37, 0x2E, 0x30, 0x2E, 0x30, 0xDF, 0x31, 0x35};

test::CommandResult Qbd(const std::vector<std::string>& args) { return test::RunCommand(QBD_CLI_PATH, args); }

void WritePicture(const fs::path& path, const char* format) {
  fs::create_directories(path.parent_path());
  QImage image(12, 8, QImage::Format_RGB32);
  image.fill(QColor(10, 200, 30));
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), format));
}

// The length that the picture directory of a 7.0 file says the file has.
std::size_t LengthByDirectory(const Bytes& b) {
  const int count = test::Int16At(b, 2593);
  if (count == 0) return 198412;
  std::size_t spans = 0;
  for (int k = 0; k < count; ++k) spans += static_cast<std::size_t>(test::Int32At(b, 2389 + 4 * k));
  return 291564 + spans - 1;
}

// A 6.5 layout with a PNG and a JPEG (named in another letter case).
fs::path WriteLayout(const TempDir& dir, const std::string& name = "badge.qbd") {
  WritePicture(dir / "graphics" / "logo.png", "PNG");
  WritePicture(dir / "graphics" / "photo.jpg", "JPEG");
  test::Legacy65 doc;
  doc.objectCount(3);
  doc.object(1).kind(2).text("logo.png").width(1000).height(500);
  doc.object(2).kind(3).blankPictureFiles().pictureFile(0, "PHOTO.JPG").fontSize(9);
  return doc.WriteTo(dir / name);
}

TEST(QbdConvert, OneLayoutBecomesA70Document) {
  TempDir dir;
  const auto source = WriteLayout(dir);
  const auto r = Qbd({"convert", source.string(), "-o", (dir / "new.qbd").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, source.string() + ": converted from Quorbi Plus 6.5 to " + (dir / "new.qbd").string() + "\n" +
                       source.string() + ": Warning: One or more Text/Field objects on the badge had a FontSize of "
                                         "9 or 11, it has been changed to 6 due to the new FontSize Engine. Your "
                                         "layout may have changed a little.\n");
  const Bytes b = ReadFileBytes(dir / "new.qbd");
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), kTag);
  EXPECT_EQ(test::Int16At(b, 2593), 2);
  EXPECT_EQ(b.size(), LengthByDirectory(b));
  EXPECT_EQ(Bytes(b.begin() + 291564, b.begin() + 291572),
            (Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) << "pictures are embedded as PNG";
}

TEST(QbdConvert, DpiSetsThePictureEnlargement) {
  TempDir dir;
  const auto source = WriteLayout(dir);
  ASSERT_EQ(Qbd({"convert", source.string(), "-o", (dir / "96.qbd").string()}).status, 0);
  ASSERT_EQ(Qbd({"convert", source.string(), "-o", (dir / "192.qbd").string(), "--dpi", "192"}).status, 0);
  constexpr std::size_t kWidth = 93964 + 2048 + 1696;
  EXPECT_EQ(test::DoubleAt(ReadFileBytes(dir / "96.qbd"), kWidth), 2.0 * static_cast<double>(2540.0f / 96) + 1000);
  EXPECT_EQ(test::DoubleAt(ReadFileBytes(dir / "192.qbd"), kWidth),
            2.0 * static_cast<double>(static_cast<float>(2540.0 / 192)) + 1000);
}

TEST(QbdConvert, AFailedLayoutLeavesTheDestinationAndSaysWhy) {
  TempDir dir;
  const auto source = WriteLayout(dir);
  fs::remove(dir / "graphics" / "logo.png");
  test::WriteFileText(dir / "new.qbd", "keep me");
  const auto r = Qbd({"convert", source.string(), "-o", (dir / "new.qbd").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("qbd: " + source.string() + ": Cannot open the QBD 6.5: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("logo.png"), std::string::npos) << r.err;
  const Bytes kept = ReadFileBytes(dir / "new.qbd");
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me");
}

TEST(QbdConvert, FilesThatAreNoLegacyLayoutFailAndWriteNothing) {
  TempDir dir;
  const auto source = WriteLayout(dir);
  ASSERT_EQ(Qbd({"convert", source.string(), "-o", (dir / "new.qbd").string()}).status, 0);
  test::WriteFileText(dir / "note.qbd", "hello");
  struct Case {
    fs::path source;
    std::string cause;
  };
  for (const auto& c : {Case{dir / "new.qbd", "already a 7.0 document; nothing to convert"},
                        Case{dir / "note.qbd", "not a QBD layout of a known version"},
                        Case{dir / "none.qbd", "No such file or directory"}}) {
    const auto r = Qbd({"convert", c.source.string(), "-o", (dir / "out.qbd").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("qbd: " + c.source.string() + ": " + c.cause, 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.qbd"));
  }
}

TEST(QbdConvert, ALayoutConvertedOntoItself) {
  TempDir dir;
  const auto source = WriteLayout(dir);
  ASSERT_EQ(Qbd({"convert", source.string(), "-o", source.string()}).status, 0);
  EXPECT_EQ(Qbd({"identify", source.string()}).out, source.string() + ": Quorbi Plus 7.0 (4)\n");
}

TEST(QbdConvert, BatchGoesOnSkipsAndSummarises) {
  TempDir dir;
  const auto a = WriteLayout(dir, "a.qbd");
  const auto b = test::Legacy2002().WriteTo(dir / "b.qbd");
  test::WriteFileText(dir / "c.qbd", "not a layout");
  test::Legacy62 broken;
  broken.objectCount(2);
  broken.object(1).kind(2).text("missing.png");
  const auto d = broken.WriteTo(dir / "d.qbd");
  fs::create_directories(dir / "out");
  test::WriteFileText(dir / "out" / "b.qbd", "older output");

  const auto r = Qbd({"convert", a.string(), b.string(), (dir / "c.qbd").string(), d.string(), "--out-dir",
                      (dir / "out").string()});
  EXPECT_EQ(r.status, 1) << "a document failed";
  EXPECT_NE(r.out.find(a.string() + ": converted from Quorbi Plus 6.5 to " + (dir / "out" / "a.qbd").string()),
            std::string::npos);
  EXPECT_NE(r.out.find("1 converted, 1 failed, 2 skipped\n"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("qbd: skipped: " + (dir / "out" / "b.qbd").string() +
                       ": exists already; use --force to replace it"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("qbd: skipped: " + (dir / "c.qbd").string() + ": not a QBD layout"), std::string::npos);
  EXPECT_NE(r.err.find("qbd: " + d.string() + ": Cannot open the QBD 6.2: "), std::string::npos);
  const Bytes older = ReadFileBytes(dir / "out" / "b.qbd");
  EXPECT_EQ(std::string(older.begin(), older.end()), "older output");
  EXPECT_FALSE(fs::exists(dir / "out" / "d.qbd"));

  const auto forced = Qbd({"convert", b.string(), "--out-dir", (dir / "out").string(), "--force"});
  EXPECT_EQ(forced.status, 0);
  EXPECT_EQ(ReadFileBytes(dir / "out" / "b.qbd").size(), 198412u);
}

TEST(QbdConvert, BatchNeverWritesOverItsSources) {
  TempDir dir;
  const auto a = test::Legacy65().WriteTo(dir / "a.qbd");
  test::Legacy65().WriteTo(dir / "x" / "a.qbd");
  const Bytes original = ReadFileBytes(a);
  const auto r = Qbd({"convert", a.string(), "--out-dir", dir.path().string(), "--force"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFileBytes(a), original);
  EXPECT_NE(r.err.find("is one of the sources of this batch"), std::string::npos) << r.err;

  const auto twins = Qbd({"convert", a.string(), (dir / "x" / "a.qbd").string(), "--out-dir",
                          (dir / "out").string()});
  EXPECT_NE(twins.err.find("another source of this batch has the same name"), std::string::npos) << twins.err;
  EXPECT_NE(twins.out.find("1 converted, 0 failed, 1 skipped"), std::string::npos);
}

TEST(QbdConvert, BatchJsonGivesOneObjectPerDocument) {
  TempDir dir;
  const auto a = WriteLayout(dir, "a.qbd");
  test::WriteFileText(dir / "c.qbd", "x");
  const auto r = Qbd({"convert", "--json", a.string(), (dir / "c.qbd").string(), "--out-dir",
                      (dir / "out").string()});
  EXPECT_EQ(r.status, 0);
  std::istringstream lines(r.out);
  std::string line;
  std::vector<nlohmann::json> objects;
  while (std::getline(lines, line)) objects.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(objects.size(), 2u) << r.out;
  EXPECT_EQ(objects[0]["outcome"], "converted");
  EXPECT_EQ(objects[0]["path"], a.string());
  EXPECT_EQ(objects[0]["warnings"].size(), 1u);
  EXPECT_EQ(objects[1]["outcome"], "skipped");
  EXPECT_TRUE(objects[1].contains("error"));
  EXPECT_NE(r.err.find("1 converted, 0 failed, 1 skipped"), std::string::npos);
}

TEST(QbdConvert, UsageErrors) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"convert", "a.qbd"},
           {"convert", "a.qbd", "b.qbd", "-o", "x.qbd"},
           {"convert", "a.qbd", "-o", "x.qbd", "--out-dir", "y"},
           {"convert", "a.qbd", "-o", "x.qbd", "--force"},
           {"convert", "a.qbd", "-o", "x.qbd", "--dpi", "0"},
       }) {
    EXPECT_EQ(Qbd(args).status, 2) << args.size();
  }
}

TEST(QbdConvert, TheSamplesConvert) {
  TempDir dir;
  std::vector<std::string> args = {"convert"};
  for (const auto& entry : fs::directory_iterator(QBD_SAMPLES_DIR)) {
    if (entry.path().extension() == ".qbd") args.push_back(entry.path().string());
  }
  ASSERT_EQ(args.size(), 4u) << "one sample of each legacy version";
  args.insert(args.end(), {"--out-dir", dir.path().string()});
  const auto r = Qbd(args);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const Bytes b = ReadFileBytes(entry.path());
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), kTag) << entry.path();
    EXPECT_GT(test::Int16At(b, 2593), 0) << entry.path();
    EXPECT_EQ(b.size(), LengthByDirectory(b)) << entry.path();
  }
}

}  // namespace
}  // namespace qbd
