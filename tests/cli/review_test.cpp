// qbd verify, qbd render, and what convert reports of its changes, as a user
// runs them: on the samples and on small layouts made here.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/cli_pictures.hpp"
#include "formats/utf8.hpp"
#include "support/files.hpp"
#include "support/legacy_builder.hpp"
#include "support/run_command.hpp"

namespace qbd {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ReadFileBytes;
using test::TempDir;
using test::WritePicture;

// Runs the built qbd program as a separate process and compares its exit status, its two output
// streams and the files it writes with what is expected. WriteLayout and WriteQuietLayout make the
// legacy input, Converted turns it into a 7.0 document through the program itself, and several
// verify, render and extract checks work on the result. Each test has a temporary folder of its
// own, so they share no state. Status 1 stands for a file that failed, 2 for arguments that were
// refused.
test::CommandResult Qbd(const std::vector<std::string>& args) { return test::RunCommand(QBD_CLI_PATH, args); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Expects one JSON value on each line: json::parse throws on an empty line or on stray text, so
// anything else on standard output fails the test.
std::vector<json> JsonLines(const std::string& out) {
  std::vector<json> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

// A 6.5 layout with two pictures, a kind-9 object and a webcam object.
fs::path WriteLayout(const fs::path& dir) {
  WritePicture(dir / "graphics" / "logo.png", "PNG");
  WritePicture(dir / "graphics" / "photo.jpg", "JPEG");
  test::Legacy65 doc;
  // One more than the highest object number used below, 4.
  doc.objectCount(5);
  // Positions and sizes are in hundredths of a millimetre: the report tested below shows a width
  // of 1000 as 10 mm.
  doc.object(1).kind(2).text("logo.png").left(500).top(500).width(1000).height(500);
  doc.object(2).kind(3).blankPictureFiles().pictureFile(0, "photo.jpg").left(2000).top(500).width(800).height(1000);
  // Size 20 is 10 pt in half points, and 255 is red, which sits in the lowest byte; conversion
  // replaces both, so this object yields two changes.
  doc.object(3).kind(9).text("Name").fontSize(20).color1(255).left(500).top(2000).width(3000).height(500);
  // Too narrow for its height: 1800 high at 2910 : 3600 asks for 1800 × 2910 / 3600 = 1455 wide,
  // not 1000.
  doc.object(4).kind(8).left(5000).top(500).width(1000).height(1800);
  return doc.WriteTo(dir / "badge.qbd");
}

// A layout without objects: nothing changes, nothing is dropped, no pictures.
fs::path WriteQuietLayout(const fs::path& dir) {
  test::Legacy65 doc;
  doc.layoutName("Empty");
  return doc.WriteTo(dir / "quiet.qbd");
}

// EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void; after a
// failed conversion the caller still gets the path and goes on.
fs::path Converted(const fs::path& source, const fs::path& output) {
  const auto r = Qbd({"convert", source.string(), "-o", output.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  return output;
}

// ---------------------------------------------------------------------------
// verify

TEST(QbdVerify, WhatConvertWritesIsSound) {
  TempDir dir;
  const auto layout = WriteLayout(dir.path());
  const auto r = Qbd({"convert", fs::absolute(QBD_SAMPLES_DIR).string(), layout.string(), "--out-dir",
                      (dir / "out").string(), "-j", "2", "--verify"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Three samples and the badge make four; the folder and the single file go into the same output
  // folder.
  EXPECT_TRUE(Contains(r.out, "4 converted, 0 failed, 0 skipped")) << r.out;

  const auto v = Qbd({"verify", (dir / "out" / "badge.qbd").string(), (dir / "out" / "member-6.5.qbd").string(),
                      (dir / "out" / "staff-6.2.qbd").string(), (dir / "out" / "visitor-2002.qbd").string()});
  EXPECT_EQ(v.status, 0) << v.out << v.err;
  EXPECT_EQ(v.out, (dir / "out" / "badge.qbd").string() + ": sound (2 pictures)\n" + (dir / "out" / "member-6.5.qbd").string() +
                       ": sound (3 pictures)\n" + (dir / "out" / "staff-6.2.qbd").string() + ": sound (1 picture)\n" +
                       (dir / "out" / "visitor-2002.qbd").string() + ": sound (3 pictures)\n");

  // A sound file keeps both keys, problem and offset, with null as their value.
  const auto j = Qbd({"verify", "--json", (dir / "out" / "badge.qbd").string()});
  EXPECT_EQ(j.status, 0);
  EXPECT_EQ(json::parse(j.out), (json{{"path", (dir / "out" / "badge.qbd").string()},
                                      {"sound", true},
                                      {"pictures", 2},
                                      {"problem", nullptr},
                                      {"offset", nullptr}}));
}

TEST(QbdVerify, FindsAFlippedCrcByteWithItsOffset) {
  TempDir dir;
  const auto good = Converted(WriteLayout(dir.path()), dir / "good.qbd");
  // The last picture ends the file with the CRC of its IEND chunk.
  Bytes bytes = ReadFileBytes(good);
  // One bit in the very last byte, so the chunk type and the picture data before it stay as they
  // were.
  bytes.back() ^= 0x01;
  test::WriteFileBytes(dir / "bad.qbd", bytes);
  // The CRC takes the last four bytes, and the message gives its start, not the damaged byte: in a
  // file of 1000 bytes the flip is at 999 and the offset 996.
  const std::size_t crcOffset = bytes.size() - 4;

  const auto r = Qbd({"verify", good.string(), (dir / "bad.qbd").string()});
  // One bad file is enough for status 1, and the good one is still checked and printed.
  EXPECT_EQ(r.status, 1);
  // In the user's order, as every command goes: bad.qbd before good.qbd.
  EXPECT_EQ(r.out, (dir / "bad.qbd").string() + ": picture 1 at offset " + std::to_string(crcOffset) +
                       ": CRC mismatch in chunk IEND\n" + good.string() + ": sound (2 pictures)\n");

  const auto j = Qbd({"verify", "--json", (dir / "bad.qbd").string()});
  EXPECT_EQ(j.status, 1);
  const json line = json::parse(j.out);
  EXPECT_EQ(line["sound"], false);
  EXPECT_EQ(line["offset"], crcOffset);
  EXPECT_EQ(line["pictures"], 2);
  EXPECT_EQ(line["problem"], "picture 1 at offset " + std::to_string(crcOffset) + ": CRC mismatch in chunk IEND");
}

// A value that the records allow but that no conversion writes: sound by the
// container's promises, a problem with --strict. Damage is a problem for both.
TEST(QbdVerify, StrictAlsoChecksWhatAConversionWrites) {
  TempDir dir;
  const auto good = Converted(WriteLayout(dir.path()), dir / "good.qbd");
  Bytes grey = ReadFileBytes(good);
  // The sum is 97686, which is the offset that the strict check must print.
  const std::size_t color2 = 93964 + 2048 + 1674;  // object 1's Color2
  // Three equal bytes give 0x808080 = 8421504 in either byte order, against the 0xFFFFFF =
  // 16777215 that the strict check asks for.
  grey[color2] = 0x80, grey[color2 + 1] = 0x80, grey[color2 + 2] = 0x80;
  test::WriteFileBytes(dir / "grey.qbd", grey);
  Bytes damaged = ReadFileBytes(good);
  damaged.back() ^= 0x01;
  test::WriteFileBytes(dir / "damaged.qbd", damaged);
  // The same line is expected with and without --strict, and first in both, as damaged sorts
  // before good and grey.
  const std::string damage =
      (dir / "damaged.qbd").string() + ": picture 1 at offset " + std::to_string(damaged.size() - 4) +
      ": CRC mismatch in chunk IEND\n";

  const auto r = Qbd({"verify", good.string(), (dir / "grey.qbd").string(), (dir / "damaged.qbd").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, damage + good.string() + ": sound (2 pictures)\n" + (dir / "grey.qbd").string() +
                       ": sound (2 pictures)\n");
  // Checked alone, the grey file passes, so the status 1 above comes from the damaged one.
  EXPECT_EQ(Qbd({"verify", (dir / "grey.qbd").string()}).status, 0);

  const auto s =
      Qbd({"verify", "--strict", good.string(), (dir / "grey.qbd").string(), (dir / "damaged.qbd").string()});
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.out, damage + good.string() + ": sound (2 pictures)\n" + (dir / "grey.qbd").string() +
                       ": object 1 at offset " + std::to_string(color2) + ": Color2 is 8421504, not 16777215\n");

  const auto j = Qbd({"verify", "--strict", "--json", (dir / "grey.qbd").string()});
  EXPECT_EQ(j.status, 1);
  const json line = json::parse(j.out);
  EXPECT_EQ(line["sound"], false);
  EXPECT_EQ(line["offset"], color2);
  EXPECT_EQ(line["pictures"], 2);
}

TEST(QbdVerify, FilesThatCannotBeCheckedFailNamingTheFileAndTheCause) {
  TempDir dir;
  test::WriteFileText(dir / "short.qbd", "hello");
  struct Case {
    fs::path path;
    std::string cause;  // on standard error, or in the line
  };
  // The first file does not exist; the second is five bytes long, too short for the header.
  for (const auto& c :
       {Case{dir / "missing.qbd", "No such file or directory"}, Case{dir / "short.qbd", "header at offset 0"}}) {
    const auto r = Qbd({"verify", c.path.string()});
    EXPECT_EQ(r.status, 1) << c.path;
    // The two streams are joined because the causes may come by different ways, an error message
    // or a result line.
    EXPECT_TRUE(Contains(r.out + r.err, c.path.string() + ": ")) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out + r.err, c.cause)) << r.out << r.err;
    const auto j = Qbd({"verify", "--json", c.path.string()});
    EXPECT_EQ(j.status, 1);
    const json line = json::parse(j.out);
    EXPECT_EQ(line["sound"], false);
    EXPECT_TRUE(Contains(line["problem"].get<std::string>(), c.cause)) << line;
  }
  // No file at all is a mistake in the arguments, hence 2 rather than 1.
  EXPECT_EQ(Qbd({"verify"}).status, 2);
}

TEST(QbdVerify, ALegacyLayoutIsToBeConvertedFirst) {
  TempDir dir;
  struct Case {
    fs::path path;
    std::string version;
  };
  // The builders are used with their defaults: the version alone must lead to the refusal.
  for (const auto& c : {Case{test::Legacy2002().WriteTo(dir / "a.qbd"), "2002"},
                        Case{test::Legacy62().WriteTo(dir / "b.qbd"), "6.2"},
                        Case{test::Legacy65().WriteTo(dir / "c.qbd"), "6.5"}}) {
    const std::string said = c.path.string() + ": a QBD " + c.version + " layout, not a 7.0 document: convert it first";
    const auto r = Qbd({"verify", c.path.string()});
    EXPECT_EQ(r.status, 1);
    // Nothing on standard output: without --json the refusal is an error message; with --json the
    // same words, less the "qbd: " in front, become the problem of a normal line.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "qbd: " + said + "\n");
    const auto j = Qbd({"verify", "--json", c.path.string()});
    EXPECT_EQ(j.status, 1);
    // pictures is null here, unlike for the damaged 7.0 file above, which still reported 2.
    EXPECT_EQ(json::parse(j.out), (json{{"path", c.path.string()},
                                        {"sound", false},
                                        {"pictures", nullptr},
                                        {"problem", said},
                                        {"offset", nullptr}}));
  }
}

// ---------------------------------------------------------------------------
// convert --report and --json

TEST(QbdConvertReport, KindNineAndWebcamChangesAreReported) {
  TempDir dir;
  const auto layout = WriteLayout(dir.path());
  const auto r = Qbd({"convert", layout.string(), "-o", (dir / "new.qbd").string(), "--report", "--verify"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(Contains(r.out, layout.string() + ": converted from Quorbi Plus 6.5 to ")) << r.out;
  EXPECT_TRUE(Contains(r.out, "\n    object 3 (element with fixed settings): font size 10 pt → 8 pt (elements with "
                              "fixed settings take 8 pt and black)\n"))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "\n    object 4 (webcam picture): width 10 mm → 14.55 mm (webcam picture widened to "
                              "2910 : 3600)\n"))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "\n    3 font sizes carried to the 7.0 scale, same size on the card\n")) << r.out;
  // The leading space matters: without it, the "10 pt" expected above would match as well.
  EXPECT_FALSE(Contains(r.out, " 0 pt")) << "the font sizes of pictures are no change on the card\n" << r.out;
  // Pictures count from 0, so photo.jpg, the second, is picture 1.
  EXPECT_TRUE(Contains(r.out, "\n    picture 1: \"photo.jpg\" from " + ShownPath("graphics/photo.jpg") +
                                  ", jpeg, 12 × 8 pixels"))
      << r.out;

  const auto j = Qbd({"convert", layout.string(), "-o", (dir / "new.qbd").string(), "--json"});
  ASSERT_EQ(j.status, 0) << j.err;
  const json line = json::parse(j.out);
  EXPECT_EQ(line["dropped"], json::array());
  EXPECT_EQ(line["pictures"].size(), 2u);
  EXPECT_EQ(line["pictures"][0]["file"], "logo.png");
  EXPECT_EQ(line["pictures"][0]["width"], 12);
  // from and to are stored values on two scales: 20 half points before, 8 whole points after.
  // Compare from_text and to_text for the size on the card.
  const json kind9 = {{"object", 3}, {"kind", 9}, {"field", "FontSize"}, {"from", 20}, {"to", 8},
                      {"reason", "elements with fixed settings take 8 pt and black"}, {"visible", true},
                      {"noticeable", true}, {"from_text", "10 pt"}, {"to_text", "8 pt"}};
  const json kind9Colour = {{"object", 3}, {"kind", 9}, {"field", "Color1"}, {"from", 255}, {"to", 0},
                            {"reason", "elements with fixed settings take 8 pt and black"}, {"visible", true},
                            {"noticeable", true}, {"from_text", "#FF0000"}, {"to_text", "#000000"}};
  // The number type does not matter here: the library compares 1455 and 1455.0 as equal.
  const json webcam = {{"object", 4}, {"kind", 8}, {"field", "Width"}, {"from", 1000}, {"to", 1455.0},
                       {"reason", "webcam picture widened to 2910 : 3600"}, {"visible", true},
                       {"noticeable", true}, {"from_text", "10 mm"}, {"to_text", "14.55 mm"}};
  // This change is listed with visible false: the JSON line carries it, while the text report
  // above must not show it as a 0 pt line.
  const json webcamFont = {{"object", 4}, {"kind", 8}, {"field", "FontSize"}, {"from", 0}, {"to", 6},
                           {"reason", "7.0 font sizes are whole points, at least 6"}, {"visible", false},
                           {"noticeable", false}, {"from_text", "0 pt"}, {"to_text", "6 pt"}};
  const auto& changes = line["changes"];
  for (const auto& expected : {kind9, kind9Colour, webcam, webcamFont}) {
    // Looks for the whole object, every key and value, but leaves room for other changes in the
    // list.
    EXPECT_NE(std::find(changes.begin(), changes.end(), expected), changes.end()) << expected << "\n" << changes;
  }
}

TEST(QbdConvertReport, NothingToReportGivesEmptyListsNeverMissingKeys) {
  TempDir dir;
  const auto quiet = WriteQuietLayout(dir.path());
  const auto r = Qbd({"convert", quiet.string(), "-o", (dir / "new.qbd").string(), "--report"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, quiet.string() + ": converted from Quorbi Plus 6.5 to " + (dir / "new.qbd").string() +
                       "\n    No object changed.\n");

  // Converted with nothing to report, failed, skipped: the same three lists.
  test::WriteFileText(dir / "note.qbd", "hello");
  // Three inputs for three outcomes; the five bytes of note.qbd are no layout, which skips the
  // file, while a missing file fails.
  const auto j = Qbd({"convert", quiet.string(), (dir / "missing.qbd").string(), (dir / "note.qbd").string(),
                      "--out-dir", (dir / "out").string(), "--json", "--report"});
  EXPECT_EQ(j.status, 1);
  const auto lines = JsonLines(j.out);
  ASSERT_EQ(lines.size(), 3u) << j.out;
  // In natural order: missing.qbd, note.qbd, quiet.qbd.
  EXPECT_EQ(lines[0]["outcome"], "failed");
  EXPECT_EQ(lines[1]["outcome"], "skipped");
  EXPECT_EQ(lines[2]["outcome"], "converted");
  for (const auto& line : lines) {
    for (const char* key : {"changes", "dropped", "pictures"}) {
      // Must come before the lookup: operator[] on a const json has undefined behaviour when the
      // key is absent.
      ASSERT_TRUE(line.contains(key)) << line;
      EXPECT_EQ(line[key], json::array()) << line;
    }
  }
}

// ---------------------------------------------------------------------------
// render

struct PngFacts {
  int width = 0, height = 0, dpi = 0;
};

PngFacts ReadPng(const fs::path& path) {
  QImage image;
  // A picture that does not load reports size 0, so the size checks in the caller fail as well.
  EXPECT_TRUE(image.load(QString::fromStdString(path.string()), "PNG")) << path;
  // PNG keeps whole dots per metre: 100 dpi is stored as 3937, and 3937 × 0.0254 = 99.9998, which
  // a plain cast would cut to 99.
  return {image.width(), image.height(), static_cast<int>(std::lround(image.dotsPerMeterX() * 0.0254))};
}

TEST(QbdRender, DrawsLegacyAnd70CardsAtIdOneProportionsTheSameEachTime) {
  TempDir dir;
  const auto legacy = WriteLayout(dir.path());
  const auto converted = Converted(legacy, dir / "new.qbd");
  constexpr int kDpi = 100;
  // The card is ID-1, 85.60 x 53.98 mm, inside a margin as wide on every side.
  const double widthMinusHeight = (85.60 - 53.98) / 25.4 * kDpi;
  for (const auto& source : {legacy, converted}) {
    // --force is needed from the second source on, since both write the same card.png.
    const auto r = Qbd({"render", source.string(), "-o", (dir / "card.png").string(), "--dpi", std::to_string(kDpi),
                        "--force"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const PngFacts png = ReadPng(dir / "card.png");
    EXPECT_EQ(png.dpi, kDpi);
    // The margin drops out of the difference: 31.62 mm at 100 dpi is about 124.5 pixels, however
    // wide the margin is. Two pixels are left for rounding.
    EXPECT_NEAR(png.width - png.height, widthMinusHeight, 2.0) << source;
    // Keeps the margin small: the card alone is about 337 pixels wide, so the picture may be about
    // 281 to 421.
    EXPECT_NEAR(png.width, 85.60 / 25.4 * kDpi, 0.2 * png.width) << source;

    ASSERT_EQ(Qbd({"render", source.string(), "-o", (dir / "again.png").string(), "--dpi", std::to_string(kDpi), "--force"}).status,
              0);
    // Equal bytes, not just equal pixels, so nothing that changes from run to run, such as a time,
    // may go into the file.
    EXPECT_EQ(ReadFileBytes(dir / "card.png"), ReadFileBytes(dir / "again.png")) << source;
  }
}

TEST(QbdRender, ComparesTheSixTwoSampleWithItsConversion) {
  TempDir dir;
  const fs::path sample = fs::absolute(QBD_SAMPLES_DIR) / "staff-6.2.qbd";
  const auto converted = Converted(sample, dir / "staff-7.qbd");
  const auto r = Qbd({"render", "--compare", sample.string(), converted.string(), "-o", (dir / "changes.png").string(),
                      "--dpi", "100"});
  ASSERT_EQ(r.status, 0) << r.err;
  const PngFacts png = ReadPng(dir / "changes.png");
  // Twice 337 is 674 pixels; one card within the margin allowed above could not reach it.
  EXPECT_GT(png.width, 2 * 85.60 / 25.4 * 100) << "two cards side by side";

  // Before and after in the wrong order is an error naming the file.
  const auto swapped = Qbd({"render", "--compare", converted.string(), sample.string(), "-o",
                            (dir / "swapped.png").string()});
  // Refused with 1, not 2: the arguments are well formed, and it takes a look into the file to see
  // that it is 7.0 already.
  EXPECT_EQ(swapped.status, 1);
  EXPECT_TRUE(Contains(swapped.err, converted.string() + ": is a 7.0 document")) << swapped.err;
  EXPECT_FALSE(fs::exists(dir / "swapped.png"));
}

// -o names the format: PNG or JPEG by its extension, in any letter case.
TEST(QbdRender, WritesPngOrJpegByTheExtension) {
  TempDir dir;
  const auto layout = WriteLayout(dir.path());
  struct Case {
    std::string name;
    const char* format;  // nullptr: refused
  };
  // The last extension decides, so card.png.txt is refused; so is a name with none.
  for (const auto& c : {Case{"card.png", "PNG"}, Case{"card.PNG", "PNG"}, Case{"card.jpg", "JPEG"},
                        Case{"card.JPeG", "JPEG"}, Case{"card.gif", nullptr}, Case{"card", nullptr},
                        Case{"card.png.txt", nullptr}}) {
    SCOPED_TRACE(c.name);
    const fs::path output = dir / c.name;
    // --force: where names ignore letter case, card.png and card.PNG are one.
    const auto r = Qbd({"render", layout.string(), "-o", output.string(), "--dpi", "50", "--force"});
    if (c.format == nullptr) {
      EXPECT_EQ(r.status, 2);
      EXPECT_TRUE(Contains(r.err, output.string() + ": the picture is written as PNG or JPEG: give a name that ends "
                                                    "in .png, .jpg or .jpeg"))
          << r.err;
      EXPECT_FALSE(fs::exists(output));
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes bytes = ReadFileBytes(output);
    // The first bytes are checked apart from Qt, so a PNG under a .jpg name would be found.
    const Bytes signature = std::string_view(c.format) == "PNG" ? Bytes{0x89, 'P', 'N', 'G'} : Bytes{0xFF, 0xD8, 0xFF};
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(signature.size())), signature);
    QImage image;
    EXPECT_TRUE(image.loadFromData(bytes.data(), static_cast<int>(bytes.size()), c.format));
    EXPECT_GT(image.width(), image.height());
  }
}

// Two documents that are not one layout before and after its conversion are
// drawn all the same, with a warning that names both.
TEST(QbdRender, ComparingUnrelatedLayoutsWarns) {
  TempDir dir;
  const auto badge = WriteLayout(dir.path());
  const auto converted = Converted(badge, dir / "badge-7.qbd");
  test::Legacy65 other;
  other.layoutName("Visitor").objectCount(2);
  other.object(1).kind(9).text("VISITOR");
  other.object(6).kind(6).text("Guest");
  const auto visitor = other.WriteTo(dir / "visitor.qbd");
  const auto otherConverted = Converted(visitor, dir / "visitor-7.qbd");
  // Has no objects, like the quiet layout, so their names are the one difference.
  test::Legacy65 renamed;
  renamed.layoutName("Staff");
  const auto staff = renamed.WriteTo(dir / "staff.qbd");

  struct Case {
    fs::path before, after;
    std::string why;  // empty: no warning
  };
  // In the third case object 1 is in both but as kind 2 and kind 9, 2 to 4 are in the badge alone
  // and 6 in the visitor layout alone; 5 is in neither and goes unnamed. The first two are true
  // pairs, and the changes made by conversion must not raise the warning.
  for (const auto& c : {Case{badge, converted, ""}, Case{visitor, otherConverted, ""},
                        Case{badge, otherConverted,
                             "the layout names differ (\"\" and \"Visitor\"); objects 1, 2, 3, 4 and 6 are not the "
                             "same kinds of object"},
                        Case{staff, Converted(WriteQuietLayout(dir.path()), dir / "quiet-7.qbd"),
                             "the layout names differ (\"Staff\" and \"Empty\")"}}) {
    SCOPED_TRACE(c.before.string() + " " + c.after.string());
    const fs::path output = dir / "changes.png";
    // Takes away the picture of the case before, so that its presence below proves this run wrote
    // it, and no --force is needed.
    fs::remove(output);
    const auto r = Qbd({"render", "--compare", c.before.string(), c.after.string(), "-o", output.string(), "--dpi", "50"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(output)) << "drawn all the same";
    if (c.why.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err, "qbd: " + c.before.string() + " and " + c.after.string() +
                           " do not look like one layout before and after its conversion: " + c.why +
                           "; drawn side by side all the same\n");
    }
  }
}

// A missing picture is drawn as a placeholder, and said once: which picture
// and where it was looked for; the card is written all the same.
TEST(QbdRender, AMissingPictureIsDrawnAndSaid) {
  TempDir dir;
  const auto layout = WriteLayout(dir.path());
  // Removed after the layout was written, so the layout still names it.
  fs::remove(dir / "graphics" / "logo.png");
  const auto r = Qbd({"render", layout.string(), "-o", (dir / "card.png").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir / "card.png"));
  // Comparing the whole stream also proves that the message comes once, and that photo.jpg raises
  // none.
  EXPECT_EQ(r.err, "qbd: " + layout.string() + ": picture \"logo.png\" is drawn as a placeholder: " +
                       (fs::absolute(dir.path()) / "graphics" / "logo.png").string() + ": the file does not exist\n");

  // With the file back and the layout untouched, the same command must fall silent.
  WritePicture(dir / "graphics" / "logo.png", "PNG");
  const auto drawn = Qbd({"render", layout.string(), "-o", (dir / "drawn.png").string()});
  EXPECT_EQ(drawn.status, 0);
  EXPECT_EQ(drawn.err, "") << "nothing to say when every picture is there";
}

// render and extract replace a file only with --force, as convert does.
TEST(QbdRender, AnExistingPictureIsReplacedOnlyWithForce) {
  TempDir dir;
  const auto layout = WriteLayout(dir.path());
  const auto converted = Converted(layout, dir / "new.qbd");
  test::WriteFileText(dir / "card.png", "keep me");
  // Compares the content, as a file that was overwritten would still exist.
  const auto kept = [&](const fs::path& path) {
    const Bytes bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end()) == "keep me";
  };
  auto r = Qbd({"render", layout.string(), "-o", (dir / "card.png").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qbd: " + (dir / "card.png").string() + ": exists already; use --force to replace it\n");
  EXPECT_TRUE(kept(dir / "card.png"));
  r = Qbd({"render", layout.string(), "-o", (dir / "card.png").string(), "--force"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(kept(dir / "card.png"));

  // extract: a document with a picture there already writes none of its pictures.
  fs::create_directory(dir / "pics");
  // Takes the name of the second picture, not the first: if extract checked names one at a time as
  // it wrote, picture 0 would already be there when it stopped.
  test::WriteFileText(dir / "pics" / "new-picture-1.png", "keep me");
  r = Qbd({"extract", converted.string(), "--out-dir", (dir / "pics").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qbd: " + (dir / "pics" / "new-picture-1.png").string() +
                       ": exists already; use --force to replace it\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fs::exists(dir / "pics" / "new-picture-0.png"));
  EXPECT_TRUE(kept(dir / "pics" / "new-picture-1.png"));
  r = Qbd({"extract", converted.string(), "--out-dir", (dir / "pics").string(), "--force"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir / "pics" / "new-picture-0.png"));
  EXPECT_FALSE(kept(dir / "pics" / "new-picture-1.png"));
}

TEST(QbdRender, ErrorsNameTheFileAndWriteNothing) {
  TempDir dir;
  test::WriteFileText(dir / "note.qbd", "hello");
  test::WriteFileText(dir / "card.png", "keep me");
  struct Case {
    fs::path path;
    std::string cause;
  };
  // card.png exists and there is no --force, yet the message must be about the input. The 5 bytes
  // are the length of "hello".
  for (const auto& c : {Case{dir / "missing.qbd", "No such file or directory"},
                        Case{dir / "note.qbd", "not identified (5 bytes: no 7.0 tag, and no legacy layout has this length)"}}) {
    const auto r = Qbd({"render", c.path.string(), "-o", (dir / "card.png").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "qbd: " + c.path.string() + ": " + c.cause)) << r.err;
    const Bytes kept = ReadFileBytes(dir / "card.png");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me");
  }
  // The layout itself is valid, so the status 2 below comes from the arguments: no -o, two layouts
  // without --compare, one with it, and a dpi of 5.
  const auto layout = WriteQuietLayout(dir.path());
  EXPECT_EQ(Qbd({"render", layout.string()}).status, 2) << "no -o";
  EXPECT_EQ(Qbd({"render", layout.string(), layout.string(), "-o", (dir / "x.png").string()}).status, 2);
  EXPECT_EQ(Qbd({"render", "--compare", layout.string(), "-o", (dir / "x.png").string()}).status, 2);
  EXPECT_EQ(Qbd({"render", layout.string(), "-o", (dir / "x.png").string(), "--dpi", "5"}).status, 2);
}

}  // namespace
}  // namespace qbd
