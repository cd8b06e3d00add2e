// verify, render, extract and info on what a batch wrote; every command on
// files that are not layouts; the window's program without a display.

#include <gtest/gtest.h>

#include <QImage>

#include <nlohmann/json.hpp>
#include <regex>

#include "e2e/e2e.hpp"
#include "support/legacy_builder.hpp"

namespace qbd::e2e {
namespace {

// A file that can't be loaded gives a null image of size 0 x 0. Nothing fails here, so callers
// must check the size or isNull().
QImage Png(const fs::path& path) {
  QImage image;
  image.load(QString::fromStdString(path.string()), "PNG");
  return image;
}

// Every test gets its own temporary folder holding layouts/ and its conversion in converted/. Run
// starts qbd inside that folder, so the paths in arguments and in expected output are relative to
// it.
class E2eCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteEveryFormatLayouts(dir_ / "layouts");
    const auto r = Qbd(dir_.path(), {"convert", "layouts/", "--out-dir", "converted/"});
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to read a
    // converted/ that was not fully written.
    ASSERT_EQ(r.status, 0) << r.err;
  }
  test::CommandResult Run(const std::vector<std::string>& args) { return Qbd(dir_.path(), args); }
  test::TempDir dir_;
};

TEST_F(E2eCommands, VerifyFindsTheWrittenDocumentsSoundAndADamagedOneNot) {
  auto damaged = test::ReadFileBytes(dir_ / "converted" / "b-6.2.qbd");
  // The flip changes one bit and keeps the file's length, so the damage is in the content and not
  // a truncation.
  damaged[damaged.size() - 20] ^= 0x01;  // inside the last picture's last chunk
  test::WriteFileBytes(dir_ / "damaged.qbd", damaged);

  // One damaged file is enough for status 1, though the other is sound. The JSON output has one
  // object per line, in the order of the arguments here.
  const auto r = Run({"verify", "--json", "converted/a-2002.qbd", "damaged.qbd"});
  EXPECT_EQ(r.status, 1);
  const auto lines = Lines(r.out);
  // This has to be fatal, because lines[0] and lines[1] are read next without a bounds check.
  ASSERT_EQ(lines.size(), 2u) << r.out << r.err;
  const auto sound = nlohmann::json::parse(lines[0]), broken = nlohmann::json::parse(lines[1]);
  EXPECT_EQ(sound["path"], "converted/a-2002.qbd");
  EXPECT_EQ(sound["sound"], true);
  EXPECT_EQ(sound["pictures"], 6);
  EXPECT_TRUE(sound["problem"].is_null());
  EXPECT_EQ(broken["sound"], false);
  EXPECT_GT(broken["offset"].get<std::int64_t>(), 291564) << "in the picture data";

  const auto text = Run({"verify", "damaged.qbd"});
  EXPECT_EQ(text.status, 1);
  // regex_match must cover the whole output, and a dot doesn't match a newline, so exactly one
  // line is allowed. Pictures are numbered from 0: the last of the six is picture 5.
  EXPECT_TRUE(std::regex_match(text.out, std::regex(R"(damaged\.qbd: picture 5 at offset \d+: .+\n)"))) << text.out;
}

TEST_F(E2eCommands, RenderExtractAndInfoReadWhatTheBatchWrote) {
  const auto legacy = Run({"render", "layouts/b-6.2.qbd", "-o", "legacy.png", "--dpi", "100"});
  const auto converted = Run({"render", "converted/b-6.2.qbd", "-o", "cards/converted.png", "--dpi", "100"});
  const auto compared = Run({"render", "--compare", "layouts/b-6.2.qbd", "converted/b-6.2.qbd", "-o", "compare.png"});
  // The run kept in converted is left out of this loop because it is meant to fail: render doesn't
  // create cards/ for its output, while extract below does create pictures/.
  for (const auto* r : {&legacy, &compared}) EXPECT_EQ(r->status, 0) << r->err;
  EXPECT_EQ(converted.status, 1) << "the folder cards/ does not exist";
  EXPECT_NE(converted.err.find("cards/converted.png"), std::string::npos) << converted.err;
  // 85.60 + 2 x 3 = 91.60 mm gives 360.6 dots and 53.98 + 6 = 59.98 mm gives 236.1 dots; both are
  // rounded up, to 361 and 237.
  EXPECT_EQ(Png(dir_ / "legacy.png").size(), QSize(361, 237)) << "an ID-1 card in a border of 3 mm at 100 dots per inch";
  EXPECT_FALSE(Png(dir_ / "compare.png").isNull());

  const auto extracted = Run({"extract", "converted/sub/c-6.5.qbd", "--out-dir", "pictures/"});
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  // The order is that of the pictures in the layout: the logo of object 1 first, then the five
  // files of object 2 from photo to icon. The sizes are those WriteGraphics draws, so a swapped or
  // rescaled picture shows up here.
  const std::vector<QSize> sizes = {{48, 24}, {480, 360}, {20, 20}, {1, 2}, {16, 32}, {32, 16}};
  std::string listed;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    const std::string name = "pictures/c-6.5-picture-" + std::to_string(k) + ".png";
    listed += name + "\n";
    EXPECT_EQ(Png(dir_ / name).size(), sizes[k]) << name;
  }
  // Comparing the whole output also rules out a seventh picture or any extra line.
  EXPECT_EQ(extracted.out, listed);

  const auto info = Run({"info", "--all", "converted/sub/c-6.5.qbd"});
  EXPECT_EQ(info.status, 0);
  EXPECT_NE(info.out.find("File = converted/sub/c-6.5.qbd\n"), std::string::npos);
  EXPECT_NE(info.out.find("Pictures[5] = "), std::string::npos);
}

// Files a user may hand qbd by mistake, in a folder of their own.
const std::vector<std::string> kNotLayouts = {"empty.qbd", "text.qbd", "cut.qbd", "photo.qbd"};

// The folder must sit beside layouts/, since the photo is copied by way of its parent. Names added
// here must also go into kNotLayouts and into the skipped count the batch test expects.
void WriteNotLayouts(const fs::path& folder) {
  test::WriteFileText(folder / "empty.qbd", "");
  test::WriteFileText(folder / "text.qbd", "name,company\nAda,Quorbi\n");
  const Bytes layout = test::Legacy62().bytes();
  // These are the first 1000 bytes of a real 6.2 layout, so the start is genuine and only the
  // length is wrong.
  test::WriteFileBytes(folder / "cut.qbd", Bytes(layout.begin(), layout.begin() + 1000));
  fs::copy_file(folder / ".." / "layouts" / "graphics" / "photo.jpg", folder / "photo.qbd");
}

TEST_F(E2eCommands, FilesThatAreNotLayoutsFailNamingTheFileAndWriteNothing) {
  WriteNotLayouts(dir_ / "junk");
  for (const auto& name : kNotLayouts) {
    SCOPED_TRACE(name);
    const std::string file = "junk/" + name;
    // Each command gets the same file by name. A file named directly that is no layout is an error
    // with status 1, unlike one met while a folder is converted, as below.
    for (const std::vector<std::string>& args : {
             std::vector<std::string>{"convert", file, "-o", "out.qbd"},
             std::vector<std::string>{"verify", file},
             std::vector<std::string>{"render", file, "-o", "out.png"},
             std::vector<std::string>{"extract", file, "--out-dir", "pictures/"},
         }) {
      const auto r = Run(args);
      EXPECT_EQ(r.status, 1) << args[0];
      // Both streams are joined because the test leaves open which of them carries the message.
      EXPECT_NE((r.out + r.err).find(file + ": "), std::string::npos) << args[0] << ": names the file\n" << r.out << r.err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "out.qbd"));
    EXPECT_FALSE(fs::exists(dir_ / "out.png"));
    // extract may create its folder before it finds the file unusable, but it must leave no
    // picture in it.
    EXPECT_TRUE(!fs::exists(dir_ / "pictures") || fs::is_empty(dir_ / "pictures"));
  }

  // The four files are now found through their folder, so they count as skipped, not failed, and
  // the status stays 0.
  const auto batch = Run({"convert", "junk/", "--out-dir", "out/"});
  EXPECT_EQ(batch.status, 0) << "a batch skips files that are not layouts";
  EXPECT_EQ(batch.out, "0 converted, 0 failed, 4 skipped\n");
  for (const auto& name : kNotLayouts) {
    EXPECT_NE(batch.err.find("qbd: skipped: junk/" + name + ": "), std::string::npos) << batch.err;
  }
  EXPECT_FALSE(fs::exists(dir_ / "out")) << "a folder the batch made and left empty is removed";
  EXPECT_TRUE(Temporaries(dir_.path()).empty());
}

TEST_F(E2eCommands, IdentifyAndInfoSayAFileIsNotIdentified) {
  WriteNotLayouts(dir_ / "junk");
  // 24 is the length of the two text lines, 13 + 11 bytes with their newlines. The photo's size is
  // read from the file because it depends on the JPEG encoder.
  const std::map<std::string, std::uintmax_t> sizes = {
      {"empty.qbd", 0}, {"text.qbd", 24}, {"cut.qbd", 1000}, {"photo.qbd", fs::file_size(dir_ / "junk/photo.qbd")}};
  for (const auto& [name, size] : sizes) {
    SCOPED_TRACE(name);
    const std::string file = "junk/" + name;
    const std::string said =
        "not identified (" + std::to_string(size) + " bytes: no 7.0 tag, and no legacy layout has this length)";
    for (const char* command : {"identify", "info", "convert"}) {
      std::vector<std::string> args = {command, file};
      if (std::string(command) == "convert") args.insert(args.end(), {"-o", "out.qbd"});
      const auto r = Run(args);
      EXPECT_EQ(r.status, 1) << command;
      EXPECT_NE((r.out + r.err).find(file), std::string::npos) << command;
      EXPECT_NE((r.out + r.err).find(said), std::string::npos) << command << ":\n" << r.out << r.err;
      // Here npos is the wanted result: the phrase must not appear in either stream.
      EXPECT_EQ((r.out + r.err).find("Open an QBD File"), std::string::npos) << command;
    }
    // With --json an unidentified file still yields a parsable line, with identified false and a
    // null version, and the status is still 1.
    const auto json = Run({"identify", "--json", file});
    EXPECT_EQ(json.status, 1);
    const auto line = nlohmann::json::parse(json.out);
    EXPECT_EQ(line["identified"], false);
    EXPECT_TRUE(line["version"].is_null());
  }
  const auto mixed = Run({"identify", "layouts/b-6.2.qbd", "junk/text.qbd"});
  EXPECT_EQ(mixed.status, 1) << "not every file was identified";
}

// A legacy layout is recognised by its version but refused, and the message tells the user what to
// do instead.
TEST_F(E2eCommands, VerifySaysALegacyLayoutIsNotA70Document) {
  const auto r = Run({"verify", "layouts/b-6.2.qbd"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE((r.out + r.err).find("layouts/b-6.2.qbd: a QBD 6.2 layout, not a 7.0 document: convert it first"),
            std::string::npos)
      << r.out << r.err;
}

TEST(E2eGui, AnswersWithoutADisplayAndRefusesAnUnknownOption) {
  // An empty path means the window was not built, which skips the test and doesn't fail it.
  if (GuiPath().empty()) GTEST_SKIP() << "qbd-gui is not part of this build";
  test::TempDir dir;
  test::RunOptions noDisplay;
  // Empty values leave Qt no display to connect to, so --version must be answered without one.
  noDisplay.env = {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="};
  const auto version = test::RunCommand(GuiPath(), {"--version"}, noDisplay);
  EXPECT_EQ(version.status, 0) << version.err;
  // rfind from position 0 matches only at the very start, so this means "begins with".
  EXPECT_EQ(version.out.rfind("qbd-gui ", 0), 0u) << version.out;
  // Several files are no mistake (they open "Convert layouts"); an option
  // that does not exist is, and no window opens.
  const auto unknown = test::RunCommand(GuiPath(), {"-platform", "offscreen", "--no-such-option", "a.qbd"},
                                        InFolder(dir.path()));
  // This run has the offscreen platform, so the lack of a display can't be the reason it ends with
  // an error. Any non-zero status will do, but the message must name the option.
  EXPECT_NE(unknown.status, 0);
  EXPECT_NE(unknown.err.find("no-such-option"), std::string::npos) << unknown.err;
}

}  // namespace
}  // namespace qbd::e2e
