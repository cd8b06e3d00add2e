// Every example of the README's command-line block, run literally with sh
// from a folder that holds what it names: LAYOUT.qbd (the 6.2 sample) with
// its graphics folder, NEW.qbd (its conversion) and layouts/ (a copy of
// samples/). Each example runs in a fresh copy of that folder.

#include <gtest/gtest.h>

#include <QImage>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>

#include "e2e/e2e.hpp"
#include "support/files.hpp"

namespace qbd::e2e {
namespace {

// The command lines of the README's block under "## The command line",
// without their comments.
std::vector<std::string> ReadmeExamples() {
  // A README that cannot be opened gives no lines, so the list comes back empty, and
  // EveryExampleHasItsCheckHere fails on that instead of passing with nothing to compare.
  std::ifstream readme(SourceDir() / "README.md");
  std::vector<std::string> examples;
  bool inSection = false, inBlock = false;
  for (std::string line; std::getline(readme, line);) {
    // Each heading of this level decides anew whether the section is the wanted one, so the next
    // "## " heading ends it. A "### " heading does not match and leaves the section open.
    if (line.rfind("## ", 0) == 0) inSection = line == "## The command line";
    if (!inSection) continue;
    // The first fence opens the block, with or without a language after the backticks. The second
    // ends the reading, so later blocks of the same section are not examples.
    if (line.rfind("```", 0) == 0) {
      if (inBlock) break;
      inBlock = true;
      continue;
    }
    if (!inBlock) continue;
    // Without a "#", find gives npos and substr keeps the whole line. With one, everything from
    // the first "#" goes, even inside an argument.
    line = line.substr(0, line.find('#'));
    // For a line of blanks or a lone comment find_last_not_of gives npos, and npos + 1 is 0, so
    // the whole line is erased and then skipped below.
    line.erase(line.find_last_not_of(' ') + 1);
    if (!line.empty()) examples.push_back(line);
  }
  return examples;
}

// The bytes a document must start with to count as 7.0 in Is70Document.
const Bytes kTag70 = {0x37, 0x2E, 0x30, 0x2E, 0x30, 0xDF, 0x31, 0x35};

// Looks at the start of the file only. A missing path or a folder gives false before anything is
// read, and the size test comes before std::equal so that it never reads past the end. A file
// holding the tag and nothing more is not a document.
bool Is70Document(const fs::path& path) {
  if (!fs::is_regular_file(path)) return false;
  const Bytes b = test::ReadFileBytes(path);
  return b.size() > kTag70.size() && std::equal(kTag70.begin(), kTag70.end(), b.begin());
}

// The result of load is not passed on: a file that is missing or unreadable gives a null image,
// whose size is 0 x 0, and the callers test for that.
QImage Png(const fs::path& path) {
  QImage image;
  image.load(QString::fromStdString(path.string()), "PNG");
  return image;
}

// Stops before the output's name, which each example appends. These constants are ready before
// Examples() builds its table, because that happens on the first call from a test.
const std::string kConvertedLayout = "LAYOUT.qbd: converted from Quorbi Plus 6.2 to ";
// One text of two lines, so it matches only when they are printed in this order with nothing
// between them.
const std::string kConvertedFolder =
    "layouts/member-6.5.qbd: converted from Quorbi Plus 6.5 to converted/member-6.5.qbd\n"
    "layouts/staff-6.2.qbd: converted from Quorbi Plus 6.2 to converted/staff-6.2.qbd\n";
const std::vector<std::string> kFolderOutputs = {"converted/member-6.5.qbd", "converted/staff-6.2.qbd",
                                                 "converted/visitor-2002.qbd"};

// One README example and what its run must give. EveryExampleRunsAsDocumented applies the fields
// in turn: status, out, err, written, then check.
struct Example {
  std::string line;   // as the README gives it
  std::string files;  // what FILE... stands for
  int status;
  // Each text is searched for from the start of the output, so neither their order nor other
  // output around them matters. An empty list accepts any output.
  std::vector<std::string> out;     // each printed on standard output
  std::string err;                  // standard error, exactly
  std::vector<std::string> written; // documents that exist afterwards
  // May be null. An ASSERT inside returns from this function only, so the remaining examples still
  // run.
  std::function<void(const fs::path& dir, const test::CommandResult&)> check;  // anything more
};

// The table is built once and shared by both tests. `line` must equal the README's line without
// its comment, character for character, or EveryExampleHasItsCheckHere fails.
const std::vector<Example>& Examples() {
  static const std::vector<Example> examples = {
      {"qbd identify FILE...", "LAYOUT.qbd NEW.qbd layouts/visitor-2002.qbd", 0,
       // In the user's order, letter case aside: layouts/ between LAYOUT.qbd and NEW.qbd.
       {"LAYOUT.qbd: Quorbi Plus 6.2 (2)\nlayouts/visitor-2002.qbd: Quorbi 2002 Plus (1)\nNEW.qbd: Quorbi Plus 7.0 (4)\n"},
       "", {}, nullptr},
      {"qbd identify --json FILE...", "LAYOUT.qbd NEW.qbd", 0, {}, "", {},
       [](const fs::path&, const test::CommandResult& r) {
         // With --json each file gets one line that is a JSON value of its own, so the lines are
         // parsed singly, not the output as a whole.
         const auto lines = Lines(r.out);
         ASSERT_EQ(lines.size(), 2u) << r.out;
         const auto first = nlohmann::json::parse(lines[0]), second = nlohmann::json::parse(lines[1]);
         EXPECT_EQ(first["path"], "LAYOUT.qbd");
         EXPECT_EQ(first["code"], 2);
         EXPECT_EQ(first["version"], "Quorbi Plus 6.2");
         EXPECT_EQ(second["path"], "NEW.qbd");
         EXPECT_EQ(second["code"], 4);
       }},
      {"qbd check layouts/", "", 0, {"3 layouts ready\n"}, "", {},
       [](const fs::path& dir, const test::CommandResult&) {
         // MakeBase makes no converted/ folder, so one found here can only come from the run.
         EXPECT_FALSE(fs::exists(dir / "converted")) << "check writes nothing";
       }},
      {"qbd check layouts/ --out-dir converted/ --html check.html", "", 0, {"3 layouts ready\n"}, "", {},
       [](const fs::path& dir, const test::CommandResult&) {
         const Bytes page = test::ReadFileBytes(dir / "check.html");
         EXPECT_NE(std::string(page.begin(), page.end()).find("staff-6.2.qbd"), std::string::npos);
         EXPECT_FALSE(fs::exists(dir / "converted")) << "check writes nothing but its page";
       }},
      {"qbd convert LAYOUT.qbd", "", 0, {kConvertedLayout + "LAYOUT-7.0.qbd\n"}, "", {"LAYOUT-7.0.qbd"}, nullptr},
      {"qbd convert LAYOUT.qbd -o NEW.qbd", "", 0, {kConvertedLayout + "NEW.qbd\n"}, "", {"NEW.qbd"}, nullptr},
      {"qbd convert *.qbd --out-dir converted/", "", 0,
       {kConvertedLayout + "converted/LAYOUT.qbd\n", "NEW.qbd: copied: already 7.0, to converted/NEW.qbd\n",
        "1 converted, 1 copied, 0 failed, 0 skipped\n"},
       "", {"converted/LAYOUT.qbd", "converted/NEW.qbd"}, nullptr},
      {"qbd convert layouts/ --out-dir converted/", "", 0, {kConvertedFolder, "3 converted, 0 failed, 0 skipped\n"}, "",
       kFolderOutputs, nullptr},
      {"qbd convert layouts/ --out-dir converted/ -j 4", "", 0,
       {kConvertedFolder, "3 converted, 0 failed, 0 skipped\n"}, "", kFolderOutputs, nullptr},
      {"qbd convert LAYOUT.qbd -o NEW.qbd --report", "", 0,
       {kConvertedLayout + "NEW.qbd\n",
        "    object 3 (webcam picture): width 25 mm \u2192 29.1 mm (webcam picture widened to 2910 : 3600)\n",
        "    picture 0: \"stamp.bmp\" from graphics/stamp.bmp, bmp, 40 \u00d7 40 pixels, "},
       "", {"NEW.qbd"}, nullptr},
      {"qbd convert layouts/ --out-dir converted/ --verify", "", 0,
       {kConvertedFolder, "3 converted, 0 failed, 0 skipped\n"}, "", kFolderOutputs, nullptr},
      {"qbd convert layouts/ --out-dir converted/ --html report.html", "", 0,
       {kConvertedFolder, "3 converted, 0 failed, 0 skipped\n"}, "", kFolderOutputs,
       [](const fs::path& dir, const test::CommandResult&) {
         const Bytes page = test::ReadFileBytes(dir / "report.html");
         const std::string html(page.begin(), page.end());
         EXPECT_NE(html.find("visitor-2002.qbd"), std::string::npos);
         EXPECT_NE(html.find("data:image/"), std::string::npos) << "the cards are embedded";
       }},
      {"qbd verify FILE...", "NEW.qbd", 0, {"NEW.qbd: sound (1 picture)\n"}, "", {}, nullptr},
      {"qbd render LAYOUT.qbd -o card.png --dpi 150", "", 0, {}, "", {},
       [](const fs::path& dir, const test::CommandResult&) {
         const QImage card = Png(dir / "card.png");
         ASSERT_FALSE(card.isNull()) << "card.png is a PNG";
         // An ID-1 card, 85.60 x 53.98 mm, in a border of 3 mm, at 150 dots per inch.
         EXPECT_EQ(card.size(), QSize(541, 355));
       }},
      {"qbd render --compare LAYOUT.qbd NEW.qbd -o changes.png", "", 0, {}, "", {},
       [](const fs::path& dir, const test::CommandResult&) {
         const QImage changes = Png(dir / "changes.png");
         ASSERT_FALSE(changes.isNull()) << "changes.png is a PNG";
         // Two such cards one above the other would be at least 107.96 mm high and only about 86
         // mm wide, and would fail here.
         EXPECT_GT(changes.width(), changes.height()) << "two cards side by side";
       }},
      {"qbd info FILE...", "LAYOUT.qbd NEW.qbd", 0,
       {"File = LAYOUT.qbd\nVersion = Quorbi Plus 6.2 (2)\nLayoutName = Staff badge (6.2)\n", "File = NEW.qbd\n",
        "\nObject 1 (text)\n  Text = STAFF\n  Left = 36 mm\n", "  FontSize = 5.5 pt\n", "  FontSize = 6 pt\n"},
       "", {}, nullptr},
      {"qbd info --all FILE...", "LAYOUT.qbd NEW.qbd", 0,
       {"File = LAYOUT.qbd\nVersion = Quorbi Plus 6.2 (2)\nLayoutName = \"Staff badge (6.2)\"", "File = NEW.qbd\n",
        "Header.VersionTag = \"7.0.0\u00df" "15\"\n", "Pictures[0] = "},
       "", {}, nullptr},
      {"qbd extract NEW.qbd --out-dir pictures/", "", 0, {"pictures/NEW-picture-0.png\n"}, "", {},
       [](const fs::path& dir, const test::CommandResult&) {
         const QImage stamp = Png(dir / "pictures" / "NEW-picture-0.png");
         EXPECT_EQ(stamp.size(), QSize(40, 40)) << "the stamp of the 6.2 sample";
       }},
  };
  return examples;
}

// The folder every example starts from.
void MakeBase(const fs::path& base) {
  CopySamples(base / "layouts");
  // LAYOUT.qbd lies beside layouts/, not in it, and its pictures are looked up in the graphics
  // folder next to the layout, so it needs its own copy.
  fs::copy(SourceDir() / "samples" / "graphics", base / "graphics", fs::copy_options::recursive);
  fs::copy_file(SourceDir() / "samples" / "staff-6.2.qbd", base / "LAYOUT.qbd");
  // Comes last because the conversion reads LAYOUT.qbd and its graphics. A failed ASSERT leaves
  // only this function, so the caller wraps it in ASSERT_NO_FATAL_FAILURE to stop as well.
  const auto made = Qbd(base, {"convert", "LAYOUT.qbd", "-o", "NEW.qbd"});
  ASSERT_EQ(made.status, 0) << made.err;
}

TEST(E2eReadme, EveryExampleHasItsCheckHere) {
  const auto readme = ReadmeExamples();
  ASSERT_FALSE(readme.empty()) << "no command-line block in README.md";
  std::set<std::string> checked;
  for (const auto& example : Examples()) checked.insert(example.line);
  // Compared in both directions: a README line without a table entry fails here, and an entry
  // whose line has left the README fails in the loop below.
  for (const auto& line : readme) EXPECT_TRUE(checked.count(line)) << "an example without a check: " << line;
  for (const auto& line : checked) {
    EXPECT_NE(std::find(readme.begin(), readme.end(), line), readme.end()) << "no longer in the README: " << line;
  }
}

TEST(E2eReadme, EveryExampleRunsAsDocumented) {
  test::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(MakeBase(dir / "base"));
  int n = 0;
  for (const auto& example : Examples()) {
    SCOPED_TRACE(example.line);
    // A folder for each example keeps the outputs of one from satisfying the checks of another,
    // and keeps `*.qbd` to LAYOUT.qbd and NEW.qbd.
    const fs::path work = dir / ("example-" + std::to_string(++n));
    fs::copy(dir / "base", work, fs::copy_options::recursive);
    const std::string line = Replaced(example.line, "FILE...", example.files);
    // The shell expands the wildcard, as it would for a user; qbd gets the two names.
    const auto r = Shell(work, line);
    EXPECT_EQ(r.status, example.status) << r.out << r.err;
    for (const auto& text : example.out) EXPECT_NE(r.out.find(text), std::string::npos) << text << "\nin:\n" << r.out;
    EXPECT_EQ(r.err, example.err);
    for (const auto& document : example.written) EXPECT_TRUE(Is70Document(work / document)) << document;
    if (example.check) example.check(work, r);
  }
}

}  // namespace
}  // namespace qbd::e2e
