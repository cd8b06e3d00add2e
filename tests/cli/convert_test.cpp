// qbd convert as a user runs it, on real pictures and real files.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "conversion/conversion.hpp"
#include "cli/cli_pictures.hpp"
#include "platform/files.hpp"
#include "support/files.hpp"
#include "support/legacy_builder.hpp"
#include "support/run_command.hpp"

namespace qbd {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteNoise;
using test::WritePicture;

// The first eight bytes of a converted document are compared with this value, both for a built
// layout and for the samples.
const Bytes kTag = {0x37, 0x2E, 0x30, 0x2E, 0x30, 0xDF, 0x31, 0x35};

// Runs the built program as a user would, so the tests see just its exit status, its two output
// streams and the files it leaves. `args` starts with the subcommand, not with the program name.
test::CommandResult Qbd(const std::vector<std::string>& args) { return test::RunCommand(QBD_CLI_PATH, args); }

// The length that the picture directory of a 7.0 file says the file has.
std::size_t LengthByDirectory(const Bytes& b) {
  // The count is a 16-bit number behind the table of 32-bit spans: from 2389 to 2593 there is room
  // for 51 of them. Without pictures the length is fixed. Otherwise the pictures start at offset
  // 291564, and the spans add up to one more than the bytes they take, hence the - 1: spans of 100
  // and 50 give 291564 + 150 - 1 = 291713.
  const int count = test::Int16At(b, 2593);
  if (count == 0) return 198412;
  std::size_t spans = 0;
  for (int k = 0; k < count; ++k) spans += static_cast<std::size_t>(test::Int32At(b, 2389 + 4 * k));
  return 291564 + spans - 1;
}

// A 6.5 layout with a PNG and a JPEG (named in another letter case), in `dir`.
fs::path WriteLayout(const fs::path& dir, const std::string& name = "badge.qbd") {
  WritePicture(dir / "graphics" / "logo.png", "PNG");
  WritePicture(dir / "graphics" / "photo.jpg", "JPEG");
  test::Legacy65 doc;
  // The count given to the builder is one above the highest object number used, here 3 for objects
  // 1 and 2. The second object asks for PHOTO.JPG while the file is photo.jpg, so a conversion
  // succeeds only if the lookup ignores case. Its font size of 9 brings up the FontSize warning
  // that several tests expect.
  doc.objectCount(3);
  doc.object(1).kind(2).text("logo.png").width(1000).height(500);
  doc.object(2).kind(3).blankPictureFiles().pictureFile(0, "PHOTO.JPG").fontSize(9);
  return doc.WriteTo(dir / name);
}
fs::path WriteLayout(const TempDir& dir, const std::string& name = "badge.qbd") { return WriteLayout(dir.path(), name); }

// "<prefix><n><suffix>" (built by append: + trips a false -Wrestrict in g++ 12).
std::string Named(std::string prefix, int n, std::string_view suffix) {
  return prefix.append(std::to_string(n)).append(suffix);
}

// The files below `root` (relative path -> bytes).
std::map<std::string, Bytes> Tree(const fs::path& root) {
  // The map sorts by path, so two trees compare equal whatever order the file system lists them
  // in. Folders get no entry, which means that an empty one does not show in a comparison.
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), root).string()] = ReadFileBytes(entry.path());
  }
  return files;
}

// Every occurrence of `from` in `text` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // The search goes on behind the inserted text, so a `to` that contains `from` is not replaced
  // again: "a-a" with "a" to "aa" becomes "aa-a", then "aa-aa", and ends. `from` must not be
  // empty, since it would match everywhere and the loop would not end.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

TEST(QbdConvert, OneLayoutBecomesA70Document) {
  TempDir dir;
  const auto source = WriteLayout(dir);
  const auto r = Qbd({"convert", source.string(), "-o", (dir / "new.qbd").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The whole output is compared: a single layout gets its result line and its warning, without
  // the summary line that a batch adds.
  EXPECT_EQ(r.out, source.string() + ": converted from Quorbi Plus 6.5 to " + (dir / "new.qbd").string() + "\n" +
                       source.string() + ": Warning: One or more Text/Field objects on the badge had a FontSize of "
                                         "9 or 11, it has been changed to 6 due to the new FontSize Engine. Your "
                                         "layout may have changed a little.\n");
  const Bytes b = ReadFileBytes(dir / "new.qbd");
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), kTag);
  // Both the PNG and the JPEG must be in the document, so this also proves that PHOTO.JPG was
  // found as photo.jpg. The length check after it then shows that the file ends exactly where its
  // directory says.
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
  // The offset, 97708 in all, of the double that holds the width of the first object, which
  // WriteLayout sets to 1000.
  constexpr std::size_t kWidth = 93964 + 2048 + 1696;
  // The first run has no --dpi, so this also fixes the default at 96. The width grows by 2 * 2540
  // / dpi: about 1052.92 at 96 and 1026.46 at 192. The comparison is exact, so the quotient has to
  // be rounded to float before it is widened; a quotient kept in double would differ in its last
  // digits.
  EXPECT_EQ(test::DoubleAt(ReadFileBytes(dir / "96.qbd"), kWidth), 2.0 * static_cast<double>(2540.0f / 96) + 1000);
  EXPECT_EQ(test::DoubleAt(ReadFileBytes(dir / "192.qbd"), kWidth),
            2.0 * static_cast<double>(static_cast<float>(2540.0 / 192)) + 1000);
}

TEST(QbdConvert, AFailedLayoutLeavesTheDestinationAndSaysWhy) {
  TempDir dir;
  const auto source = WriteLayout(dir);
  // The layout itself stays readable and only its picture is gone, so the failure comes while the
  // conversion is under way. The marker text in the destination then shows whether anything was
  // written before the conversion had succeeded.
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
  // Makes a real 7.0 document to serve as the first case below.
  ASSERT_EQ(Qbd({"convert", source.string(), "-o", (dir / "new.qbd").string()}).status, 0);
  test::WriteFileText(dir / "note.qbd", "hello");
  struct Case {
    fs::path source;
    std::string cause;
  };
  // With -o each of these is a failure with status 1. A batch treats some of them differently: it
  // skips a file it cannot identify, and copies a 7.0 document it finds in a folder.
  for (const auto& c : {Case{dir / "new.qbd", "already a 7.0 document; nothing to convert"},
                        Case{dir / "note.qbd", "not identified (5 bytes: no 7.0 tag, and no legacy layout has this length)"},
                        Case{dir / "none.qbd", "No such file or directory"}}) {
    const auto r = Qbd({"convert", c.source.string(), "-o", (dir / "out.qbd").string()});
    EXPECT_EQ(r.status, 1);
    // rfind from position 0 can match only at the very start, so this checks that the message
    // begins with the text and leaves its end open.
    EXPECT_EQ(r.err.rfind("qbd: " + c.source.string() + ": " + c.cause, 0), 0u) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.qbd"));
  }
}

// An output that is the layout itself, by whatever path, would lose the
// original: the layout fails and nothing is written.
TEST(QbdConvert, ALayoutIsNeverConvertedOntoItself) {
  TempDir dir;
  const auto source = WriteLayout(dir);
  const Bytes original = ReadFileBytes(source);
  fs::create_directory(dir / "sub");
  fs::create_symlink(source, dir / "link.qbd");
  fs::create_hard_link(source, dir / "hard.qbd");
  // Four ways to name the same file. The ".." path and the symbolic link can be resolved to the
  // source, but a hard link is a second name of equal rank, so comparing resolved paths would miss
  // it; the identity of the file has to be compared.
  for (const fs::path& output : {source, dir / "sub" / ".." / "badge.qbd", dir / "link.qbd", dir / "hard.qbd"}) {
    SCOPED_TRACE(output);
    const auto r = Qbd({"convert", source.string(), "-o", output.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "qbd: " + source.string() + ": its output " + output.string() +
                         " is this layout itself (the same file), which is never written over; not converted\n");
    // The content alone would not reveal a file that was swapped for an equal one. The link must
    // still be a link, and the count of 2 shows that the source still shares its file with
    // hard.qbd, which a new file renamed into place would break.
    EXPECT_EQ(ReadFileBytes(source), original);
    EXPECT_TRUE(fs::is_symlink(dir / "link.qbd"));
    EXPECT_EQ(fs::hard_link_count(source), 2u);
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
  // A directory iterator gives no fixed order, so the names are sorted before they are compared
  // with the full list.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"badge.qbd", "graphics", "hard.qbd", "link.qbd", "sub"}))
      << "no temporary file";
}

// One batch with each outcome: a.qbd converts, b.qbd finds an output already there, c.qbd is no
// layout and d.qbd lacks its picture. That makes 1 converted, 1 failed and 2 skipped, and the
// failure of d.qbd must not keep the others from being handled. The status of 1 comes from that
// failure, as skipped files alone leave it at 0.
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
  EXPECT_NE(r.err.find("qbd: skipped: " + (dir / "c.qbd").string() + ": not identified"), std::string::npos);
  EXPECT_NE(r.err.find("qbd: " + d.string() + ": Cannot open the QBD 6.2: "), std::string::npos);
  const Bytes older = ReadFileBytes(dir / "out" / "b.qbd");
  EXPECT_EQ(std::string(older.begin(), older.end()), "older output");
  EXPECT_FALSE(fs::exists(dir / "out" / "d.qbd"));

  const auto forced = Qbd({"convert", b.string(), "--out-dir", (dir / "out").string(), "--force"});
  EXPECT_EQ(forced.status, 0);
  // Legacy2002 as built here has no pictures, so the length is the fixed one that
  // LengthByDirectory gives for a count of 0. It also shows that the older output was replaced.
  EXPECT_EQ(ReadFileBytes(dir / "out" / "b.qbd").size(), 198412u);
}

TEST(QbdConvert, BatchNeverWritesOverItsSources) {
  TempDir dir;
  const auto a = test::Legacy65().WriteTo(dir / "a.qbd");
  const auto xa = test::Legacy65().WriteTo(dir / "x" / "a.qbd");
  const Bytes original = ReadFileBytes(a);
  // A file given by itself goes into the output folder under its bare name, so a.qbd and x/a.qbd
  // both aim at a.qbd, which is itself a source. --force is given on purpose: it allows replacing
  // older outputs, but not sources.
  const auto r = Qbd({"convert", xa.string(), a.string(), "--out-dir", dir.path().string(), "--force"});
  EXPECT_EQ(r.status, 1) << "the sources are not converted";
  EXPECT_EQ(ReadFileBytes(a), original);
  EXPECT_NE(r.err.find("qbd: " + a.string() + ": its output " + a.string() + " is this layout itself"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("qbd: " + xa.string() + ": its output " + a.string() + " is one of the sources of this batch"),
            std::string::npos)
      << r.err;

  // The output of the first layout is the second one, still to come.
  const auto ya = test::Legacy65().WriteTo(dir / "y" / "a.qbd");
  const Bytes yOriginal = ReadFileBytes(ya);
  // Here x/a.qbd is handled first and would destroy y/a.qbd before its turn came. The outputs
  // therefore have to be compared with the whole list of sources, not just with those already
  // done. The output of y/a.qbd is itself, so neither layout is converted.
  const auto later = Qbd({"convert", xa.string(), ya.string(), "--out-dir", (dir / "y").string(), "--force"});
  EXPECT_EQ(later.status, 1);
  EXPECT_EQ(ReadFileBytes(ya), yOriginal);
  EXPECT_NE(later.err.find("qbd: " + xa.string() + ": its output " + ya.string() + " is one of the sources"),
            std::string::npos)
      << later.err;
}

TEST(QbdConvert, FilesWhoseOutputsWouldHaveTheSameNameFail) {
  TempDir dir;
  const auto a = test::Legacy65().WriteTo(dir / "a.qbd");
  const auto xa = test::Legacy62().WriteTo(dir / "x" / "a.qbd");
  // The output folder is new, so neither file can be refused for an older output; the clash is
  // between the two sources alone. The first in order keeps the name and the second fails, instead
  // of replacing what was just written or being counted as skipped.
  const auto r = Qbd({"convert", a.string(), xa.string(), "--out-dir", (dir / "out").string()});
  EXPECT_EQ(r.status, 1) << "a script must not take the second for converted";
  EXPECT_EQ(r.err, "qbd: " + xa.string() + ": has the same output " + (dir / "out" / "a.qbd").string() + " as " +
                       a.string() + "; not converted\n");
  // Without --json the results and the summary go to standard output, and standard error holds
  // only the message of the failure. The summary repeats that failure below "Failed:", so a long
  // batch need not be searched for it.
  EXPECT_EQ(r.out, a.string() + ": converted from Quorbi Plus 6.5 to " + (dir / "out" / "a.qbd").string() +
                       "\n1 converted, 1 failed, 0 skipped\nFailed:\n  " + xa.string() + ": has the same output " +
                       (dir / "out" / "a.qbd").string() + " as " + a.string() + "; not converted\n");
}

// Layouts go in natural order, in folders and among the files given, and the
// summary ends with the layouts that failed and why.
TEST(QbdConvert, BatchesGoInNaturalOrderAndEndWithTheFailures) {
  TempDir dir;
  const fs::path in = dir / "in";
  // Plain text order would give d1, d10, d100, d2 and d20. Natural order compares the digits as
  // numbers: d1, d2, d10, d20, d100. The files are also created out of order, so the listing of
  // the folder cannot give the right result by chance.
  for (const char* name : {"d10.qbd", "d2.qbd", "d1.qbd", "d100.qbd"}) test::Legacy65().WriteTo(in / name);
  test::Legacy62 broken;
  broken.objectCount(2);
  broken.object(1).kind(2).text("missing.png");
  broken.WriteTo(in / "d20.qbd");
  const auto e10 = test::Legacy2002().WriteTo(dir / "e10.qbd");
  const auto e9 = test::Legacy2002().WriteTo(dir / "e9.qbd");
  test::WriteFileText(dir / "e1.qbd", "not a layout");

  // The arguments are out of order too: e10, the folder, e1, e9. The files given and the layouts
  // in the folder are sorted together by path, which puts e1, e9 and e10 before everything in
  // "in".
  const auto r = Qbd({"convert", "--json", e10.string(), in.string(), (dir / "e1.qbd").string(), e9.string(),
                      "--out-dir", (dir / "out").string()});
  EXPECT_EQ(r.status, 1);
  std::vector<std::string> paths;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) paths.push_back(nlohmann::json::parse(line)["path"]);
  EXPECT_EQ(paths, (std::vector<std::string>{(dir / "e1.qbd").string(), e9.string(), e10.string(),
                                             (in / "d1.qbd").string(), (in / "d2.qbd").string(),
                                             (in / "d10.qbd").string(), (in / "d20.qbd").string(),
                                             (in / "d100.qbd").string()}));
  // The six are e9, e10, d1, d2, d10 and d100; d20 fails and e1 is skipped. With --json the
  // summary goes to standard error, so that each line of standard output can be parsed as one
  // object.
  const std::string summary = "6 converted, 1 failed, 1 skipped\nFailed:\n  " + (in / "d20.qbd").string() +
                              ": Cannot open the QBD 6.2: ";
  const auto at = r.err.find(summary);
  ASSERT_NE(at, std::string::npos) << r.err;
  // What follows the start of the failure must hold the cause and exactly one line break, so
  // nothing is printed after the list of failures.
  const std::string last = r.err.substr(at + summary.size());
  EXPECT_NE(last.find("missing.png"), std::string::npos) << last;
  EXPECT_EQ(std::count(last.begin(), last.end(), '\n'), 1) << "the failure is the last line: " << last;
}

// The folders a batch makes for layouts that are then not converted go again.
TEST(QbdConvert, ABatchLeavesNoEmptyFolders) {
  TempDir dir;
  test::Legacy62 broken;
  broken.objectCount(2);
  broken.object(1).kind(2).text("missing.png");
  broken.WriteTo(dir / "in" / "a" / "b" / "broken.qbd");
  test::Legacy65().WriteTo(dir / "in" / "c" / "good.qbd");
  // The broken layout lies two folders deep, so both a/b and then a have to go, while c stays
  // because it holds a result.
  const auto r = Qbd({"convert", (dir / "in").string(), "--out-dir", (dir / "out" / "new").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(dir / "out" / "new" / "a")) << r.out << r.err;
  EXPECT_TRUE(fs::exists(dir / "out" / "new" / "c" / "good.qbd"));

  // Nothing converted at all: not even the output folder stays.
  fs::remove(dir / "in" / "c" / "good.qbd");
  // Only the broken layout is left. The run has to make both "other" and "other/new", and has to
  // remove both again, not just the innermost one.
  EXPECT_EQ(Qbd({"convert", (dir / "in").string(), "--out-dir", (dir / "other" / "new").string()}).status, 1);
  EXPECT_FALSE(fs::exists(dir / "other"));
  // A folder that was there before stays, empty or not.
  fs::create_directories(dir / "kept");
  EXPECT_EQ(Qbd({"convert", (dir / "in").string(), "--out-dir", (dir / "kept").string()}).status, 1);
  EXPECT_TRUE(fs::is_directory(dir / "kept"));
}

// What a killed run left in the output folder goes with the next run that
// writes a temporary file there; what a live run writes stays.
TEST(QbdConvert, ARunRemovesTheTemporaryFilesThatAKilledRunLeft) {
  TempDir dir;
  const auto a = test::Legacy65().WriteTo(dir / "a.qbd");
  const fs::path out = dir / "out";
  // Makes the output folder and a first result in it, which is why the second run needs --force.
  ASSERT_EQ(Qbd({"convert", a.string(), "--out-dir", out.string()}).status, 0);
  test::WriteFileText(out / ".qbd-Left0001", "half a document");
  std::error_code error;
  // Stands for the temporary file of a run still at work: `live` keeps it open until the test
  // ends, while the other leftover has no process behind it. Both names have the same form, so the
  // name alone cannot decide which one goes. If `live` were closed before the second run, the two
  // would no longer differ in this.
  platform::File live = platform::CreateNewFile(platform::OpenFolder(out, error), ".qbd-Live0002", error);
  ASSERT_TRUE(live) << error.message();

  const auto r = Qbd({"convert", a.string(), "--out-dir", out.string(), "--force"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(test::FolderNames(out), (std::vector<std::string>{".qbd-Live0002", "a.qbd"}));
}

TEST(QbdConvert, BatchJsonGivesOneObjectPerDocument) {
  TempDir dir;
  const auto a = WriteLayout(dir, "a.qbd");
  test::WriteFileText(dir / "c.qbd", "x");
  const auto r = Qbd({"convert", "--json", a.string(), (dir / "c.qbd").string(), "--out-dir",
                      (dir / "out").string()});
  // A file that is no layout is skipped and does not count as a failure, so a script still sees
  // success. The object for it carries the reason under "error" all the same.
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

TEST(QbdConvert, FoldersAreMirroredBelowTheOutputFolder) {
  TempDir dir;
  const fs::path in = dir / "in";
  const auto ax = WriteLayout(in / "a", "x.qbd");
  // Same file name as the layout in "a", but with one picture, whose file is written in another
  // letter case. If the lookup went to the graphics folder of the other layout, or the outputs
  // were mixed up, the picture count at the end would not be 1.
  test::Legacy65 other;
  other.objectCount(2);
  other.object(1).kind(2).text("logo.png");
  WritePicture(in / "b" / "graphics" / "LOGO.png", "PNG");
  other.WriteTo(in / "b" / "x.qbd");
  test::Legacy2002().WriteTo(in / "b" / "deep" / "Y.QBD");
  test::Legacy62().WriteTo(in / "a" / "graphics" / "stray.qbd");  // a layout wherever it is
  test::WriteFileText(in / "notes.txt", "not a layout");
  test::Legacy65().WriteTo(dir / "elsewhere" / "z.qbd");
  // The two links are treated differently in the report: a linked folder is passed over without a
  // word, while a link to a layout is listed as skipped. notes.txt is not mentioned either, so the
  // summary counts just one skipped file.
  fs::create_directory_symlink(dir / "elsewhere", in / "linked");
  fs::create_symlink(ax, in / "link.qbd");
  const auto single = test::Legacy62().WriteTo(dir / "single.qbd");

  const fs::path out = dir / "out";
  const auto r = Qbd({"convert", in.string(), single.string(), "--out-dir", out.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto converted = [&](const std::string& from, const std::string& version, const std::string& to) {
    return from + ": converted from " + version + " to " + (out / to).string() + "\n";
  };
  // The order is by path below the folder, so a/graphics/stray.qbd comes before a/x.qbd, and
  // b/deep before b/x.qbd. With a single folder given, its content goes straight below the output
  // folder, without a folder "in"; single.qbd lands beside it. Y.QBD shows that the ending is
  // recognised in capitals and kept.
  EXPECT_EQ(r.out, converted((in / "a" / "graphics" / "stray.qbd").string(), "Quorbi Plus 6.2", "a/graphics/stray.qbd") +
                       converted(ax.string(), "Quorbi Plus 6.5", "a/x.qbd") +
                       ax.string() + ": " + std::string(kFontSizeWarningText) + "\n" +
                       converted((in / "b" / "deep" / "Y.QBD").string(), "Quorbi 2002 Plus", "b/deep/Y.QBD") +
                       converted((in / "b" / "x.qbd").string(), "Quorbi Plus 6.5", "b/x.qbd") +
                       converted(single.string(), "Quorbi Plus 6.2", "single.qbd") +
                       "5 converted, 0 failed, 1 skipped\n");
  EXPECT_EQ(r.err, "qbd: skipped: " + (in / "link.qbd").string() +
                       ": is a link; links inside a folder are not followed\n");
  EXPECT_FALSE(fs::exists(out / "linked"));

  // Converts the same layout by itself to show that a batch gives the very same bytes.
  ASSERT_EQ(Qbd({"convert", ax.string(), "-o", (dir / "ax.qbd").string()}).status, 0);
  EXPECT_EQ(ReadFileBytes(out / "a" / "x.qbd"), ReadFileBytes(dir / "ax.qbd"));
  EXPECT_EQ(test::Int16At(ReadFileBytes(out / "b" / "x.qbd"), 2593), 1) << "its picture, from its own graphics folder";
}

// Two folders of an office into one output folder: each keeps its own
// folder there, and the 7.0 document among them is copied as it is, a
// damaged one failing with its cause; the listing, --json and the page say so.
TEST(QbdConvert, SeveralFoldersKeepTheirFoldersAndThe70DocumentsAreCopied) {
  TempDir dir;
  const fs::path empfang = dir / "Empfang";
  const fs::path buero = dir / "Buero";
  WriteLayout(empfang, "Anna.qbd");
  WriteLayout(buero, "Anna.qbd");
  // A 7.0 document can only come from a conversion here, so one is made first and placed among the
  // legacy layouts.
  ASSERT_EQ(Qbd({"convert", (empfang / "Anna.qbd").string(), "-o", (buero / "Neu.qbd").string()}).status, 0);
  // Half of the file keeps the tag at its start, so it is still taken for a 7.0 document, but its
  // length no longer agrees with its content. It must fail, not be copied or be skipped as
  // unidentified.
  Bytes damaged = ReadFileBytes(buero / "Neu.qbd");
  damaged.resize(damaged.size() / 2);
  test::WriteFileBytes(empfang / "Kaputt.qbd", damaged);

  const fs::path out = dir / "out";
  const auto r = Qbd({"convert", "--json", empfang.string(), buero.string(), "--out-dir", out.string(), "--html",
                      (dir / "report.html").string()});
  EXPECT_EQ(r.status, 1) << r.err;
  std::map<std::string, nlohmann::json> byPath;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const auto object = nlohmann::json::parse(line);
    // Keyed by path, so the checks below do not depend on the order of the lines. The four
    // documents are the two named Anna.qbd, Neu.qbd and Kaputt.qbd.
    byPath[object["path"].get<std::string>()] = object;
  }
  ASSERT_EQ(byPath.size(), 4u) << r.out;
  EXPECT_EQ(byPath[(buero / "Neu.qbd").string()]["outcome"], "copied");
  EXPECT_EQ(byPath[(buero / "Neu.qbd").string()]["result"], "copied: already 7.0");
  EXPECT_EQ(byPath[(buero / "Neu.qbd").string()]["output"], (out / "Buero" / "Neu.qbd").string());
  EXPECT_EQ(byPath[(empfang / "Kaputt.qbd").string()]["outcome"], "failed");
  EXPECT_NE(byPath[(empfang / "Kaputt.qbd").string()]["error"].get<std::string>().find("failed its check"),
            std::string::npos);
  // The summary names copied documents only when there are some; the batches without any expect a
  // line that has no such part.
  EXPECT_NE(r.err.find("2 converted, 1 copied, 1 failed, 0 skipped"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFileBytes(out / "Buero" / "Neu.qbd"), ReadFileBytes(buero / "Neu.qbd"));
  EXPECT_TRUE(fs::exists(out / "Empfang" / "Anna.qbd"));
  EXPECT_TRUE(fs::exists(out / "Buero" / "Anna.qbd"));
  EXPECT_FALSE(fs::exists(out / "Empfang" / "Kaputt.qbd"));
  // Both folders hold an Anna.qbd. Without a folder of their own in the output, the two would
  // claim this one name.
  EXPECT_FALSE(fs::exists(out / "Anna.qbd"));
  const Bytes page = ReadFileBytes(dir / "report.html");
  const std::string html(page.begin(), page.end());
  EXPECT_NE(html.find("copied: already 7.0"), std::string::npos);
  EXPECT_NE(html.find((fs::path("Buero") / "Neu.qbd").string()), std::string::npos) << "the row is headed below what was given, folder first";
}

TEST(QbdConvert, TheSameBytesAndReportsForAnyNumberOfJobs) {
  TempDir dir;
  const fs::path in = dir / "in";
  // The first layout takes longest, so that with several jobs the later ones end first.
  test::Legacy65 slow;
  slow.objectCount(2);
  slow.object(1).kind(3).blankPictureFiles();
  for (int h = 0; h < 10; ++h) {
    WriteNoise(in / "graphics" / Named("n", h, ".bmp"), 300, static_cast<std::uint32_t>(h));
    slow.object(1).pictureFile(h, Named("n", h, ".bmp"));
  }
  slow.WriteTo(in / "a-slow.qbd");
  WriteLayout(in, "b.qbd");
  test::Legacy2002().WriteTo(in / "c.qbd");
  test::Legacy62 broken;
  broken.objectCount(2);
  broken.object(1).kind(2).text("missing.png");
  broken.WriteTo(in / "d.qbd");
  test::WriteFileText(in / "e.qbd", "not a layout");
  // The font sizes run from 8 to 13, so f1 and f3 get 9 and 11, the two sizes the warning names.
  // Warnings thus come from several jobs and must still stand with their own layout.
  for (int k = 0; k < 6; ++k) {
    test::Legacy62 doc;
    doc.objectCount(2);
    doc.object(1).kind(2).text(Named("n", k, ".bmp")).fontSize(static_cast<std::int16_t>(8 + k));
    doc.WriteTo(in / "sub" / Named("f", k, ".qbd"));
    WriteNoise(in / "sub" / "graphics" / Named("n", k, ".bmp"), 40, static_cast<std::uint32_t>(k));
  }

  const auto one = Qbd({"convert", "--json", in.string(), "--out-dir", (dir / "one").string(), "-j", "1"});
  const auto four = Qbd({"convert", "--json", in.string(), "--out-dir", (dir / "four").string(), "-j", "4"});
  EXPECT_EQ(one.status, 1) << one.err;
  EXPECT_EQ(four.status, one.status);
  // The two runs differ only in their output folder, so its path is put in place of the other
  // before the texts are compared in full. Results must therefore be reported in the order of the
  // sources, not in the order in which jobs finish.
  EXPECT_EQ(Replaced(four.out, (dir / "four").string(), (dir / "one").string()), one.out);
  EXPECT_EQ(Replaced(four.err, (dir / "four").string(), (dir / "one").string()), one.err);
  EXPECT_NE(one.err.find("9 converted, 1 failed, 1 skipped"), std::string::npos) << one.err;
  std::istringstream lines(one.out);
  std::vector<std::string> paths;
  for (std::string line; std::getline(lines, line);) paths.push_back(nlohmann::json::parse(line)["path"]);
  ASSERT_EQ(paths.size(), 11u);
  // Plain sorting serves as the check because each number in these names has one digit, where
  // natural and text order agree. The 11 paths are 9 converted, d.qbd failed and e.qbd skipped.
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end())) << one.out;
  const auto files = Tree(dir / "one");
  EXPECT_EQ(files.size(), 9u);
  // Compares names and bytes. The count of 9 before it rules out that the failed or the skipped
  // layout left a file in both trees.
  EXPECT_EQ(Tree(dir / "four"), files);
}

// Without -o, one layout goes beside itself as NAME-7.0.qbd, the name the
// window proposes; a file of that name is replaced only with --force, and a
// link of that name never written through.
TEST(QbdConvert, OneLayoutWithoutDestinationGoesBesideIt) {
  TempDir dir;
  const auto source = WriteLayout(dir, "Staff.QBD");
  // The addition goes before the ending, and the ending keeps its capitals.
  const fs::path proposed = dir / "Staff-7.0.QBD";
  const auto r = Qbd({"convert", source.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind(source.string() + ": converted from Quorbi Plus 6.5 to " + proposed.string() + "\n", 0), 0u)
      << r.out;
  const Bytes converted = ReadFileBytes(proposed);

  test::WriteFileText(proposed, "older");
  const auto again = Qbd({"convert", source.string()});
  // For one layout an existing file is a failure with status 1, whereas a batch skips it.
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find(proposed.string() + ": exists already; use --force to replace it\n"), std::string::npos)
      << again.err;
  EXPECT_EQ(ReadFileBytes(proposed), (Bytes{'o', 'l', 'd', 'e', 'r'}));
  EXPECT_EQ(Qbd({"convert", "--force", source.string()}).status, 0);
  EXPECT_EQ(ReadFileBytes(proposed), converted);

  fs::remove(proposed);
  test::WriteFileText(dir / "elsewhere", "keep");
  fs::create_symlink(dir / "elsewhere", proposed);
  // Even --force does not help here: writing through the link would change a file outside the
  // proposed name. Both the file behind the link and the link itself must be as before.
  EXPECT_EQ(Qbd({"convert", "--force", source.string()}).status, 1);
  EXPECT_EQ(ReadFileBytes(dir / "elsewhere"), (Bytes{'k', 'e', 'e', 'p'}));
  EXPECT_TRUE(fs::is_symlink(proposed));
}

// Status 2 marks a wrong command line, apart from the 1 of a layout that failed. Several files or
// a folder need --out-dir, which cannot go with -o. --force and -j do not go with -o either, and
// --dpi and -j must not be 0.
TEST(QbdConvert, UsageErrors) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"convert", "a.qbd", "b.qbd"},
           {"convert", "."},
           {"convert", "a.qbd", "b.qbd", "-o", "x.qbd"},
           {"convert", "a.qbd", "-o", "x.qbd", "--out-dir", "y"},
           {"convert", "a.qbd", "-o", "x.qbd", "--force"},
           {"convert", "a.qbd", "-o", "x.qbd", "--dpi", "0"},
           {"convert", "a.qbd", "-o", "x.qbd", "-j", "2"},
           {"convert", "a.qbd", "--out-dir", "y", "-j", "0"},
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
  // The subcommand and three samples make four. The check also keeps the test from passing on an
  // empty samples folder.
  ASSERT_EQ(args.size(), 4u) << "one sample of each legacy version";
  args.insert(args.end(), {"--out-dir", dir.path().string()});
  const auto r = Qbd(args);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    const Bytes b = ReadFileBytes(entry.path());
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), kTag) << entry.path();
    // More than zero pictures in each result means that LengthByDirectory adds up real spans in
    // the next check and does not fall back on its fixed length.
    EXPECT_GT(test::Int16At(b, 2593), 0) << entry.path();
    EXPECT_EQ(b.size(), LengthByDirectory(b)) << entry.path();
  }
}

}  // namespace
}  // namespace qbd
