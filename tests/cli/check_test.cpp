// qbd check, and what convert says of a layout with more problems, as a user
// runs them; --html of both.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/cli_pictures.hpp"
#include "support/files.hpp"
#include "support/legacy_builder.hpp"
#include "support/run_command.hpp"
#include "support/system.hpp"

namespace qbd {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WritePicture;

// Runs the built qbd program as a child process on layouts written into a temporary folder, then
// compares its exit status, its two output streams and the files it leaves behind. The test of a
// path that names nothing starts from an empty folder; the others build a fresh Collection, so no
// test sees the files of another. Inside a test the order of steps matters: what one run writes is
// often the input or the obstacle of the next. The tests of reports read the HTML page back and
// search it for exact pieces of markup, so a change to wording or markup has to be made here too.
test::CommandResult Qbd(const std::vector<std::string>& args) { return test::RunCommand(QBD_CLI_PATH, args); }

// Splits at newlines and drops them. The newline that ends the text adds no empty entry, so
// "a\nb\n" gives two lines, while a blank line in the middle is kept as an empty string; the tests
// that count lines rely on both.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A 6.5 layout naming logo.png (object 1) and, in a picture set (object 2),
// photo.jpg and stamp.png as names 0 and 2.
fs::path WriteLayout(const fs::path& path) {
  test::Legacy65 doc;
  // The count is one more than the number of the last object in use, so 3 takes in objects 1 and
  // 2.
  doc.objectCount(3);
  doc.object(1).kind(2).text("logo.png");
  // Slot 1 between the two names stays without a name, so a message that counted the names instead
  // of giving the slot would say 1 for stamp.png, where the tests expect 2.
  doc.object(2).kind(3).blankPictureFiles().pictureFile(0, "photo.jpg").pictureFile(2, "stamp.png");
  return doc.WriteTo(path);
}

// layouts/good.qbd with all its pictures; layouts/old/bad.qbd missing two
// of them, the third damaged; a file that is no layout; a 7.0 document.
struct Collection {
  // Comes before the paths because members are initialised in the order of their declaration and
  // each path below is built from one above it.
  TempDir dir;
  fs::path layouts = dir / "layouts";
  fs::path good = layouts / "good.qbd";
  fs::path bad = layouts / "old" / "bad.qbd";

  Collection() {
    WriteLayout(good);
    // Pictures are looked for in the graphics folder beside the layout, so these three serve
    // good.qbd and do nothing for bad.qbd one folder further down.
    for (const char* name : {"logo.png", "photo.jpg", "stamp.png"}) WritePicture(layouts / "graphics" / name, "PNG");
    WriteLayout(bad);
    // Text under a picture's name gives a file that exists but cannot be decoded, which is
    // reported as damaged and not as missing. With logo.png and photo.jpg absent from this folder,
    // bad.qbd has three problems in all; later tests count on that number.
    test::WriteFileText(layouts / "old" / "graphics" / "stamp.png", "damaged");
  }
};

// A sound 7.0 document is no problem for check: convert copies it. One that
// fails the container check is, and sets the exit status.
TEST(QbdCheck, A70DocumentWillBeCopiedUnlessItFailsTheContainerCheck) {
  Collection c;
  const fs::path seven = c.dir / "seven" / "done.qbd";
  fs::create_directories(seven.parent_path());
  // The document comes from a real conversion and lies in a folder of its own, so that checking
  // the folder meets this one file and nothing else.
  ASSERT_EQ(Qbd({"convert", c.good.string(), "-o", seven.string()}).status, 0);
  const auto sound = Qbd({"check", "--json", seven.parent_path().string()});
  EXPECT_EQ(sound.status, 0) << sound.out << sound.err;
  // The whole of standard output is parsed as one JSON value, which works because one layout gives
  // one line and the summary goes to standard error.
  const auto line = nlohmann::json::parse(sound.out);
  EXPECT_EQ(line["ready"], true);
  EXPECT_EQ(line["copy"], true);
  EXPECT_NE(sound.err.find("0 layouts ready, 1 will be copied (already 7.0)"), std::string::npos) << sound.err;

  Bytes bytes = test::ReadFileBytes(seven);
  // Half of the file is cut off at the end. The version tag stands at the start and survives, so
  // the file still counts as a 7.0 document and is reported as damaged, not as a file that is no
  // layout.
  bytes.resize(bytes.size() / 2);
  test::WriteFileBytes(seven, bytes);
  const auto damaged = Qbd({"check", seven.string()});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.out.find(seven.string() + ": a 7.0 document that fails its check: "), std::string::npos)
      << damaged.out;
  EXPECT_NE(damaged.out.find("1 with problems: 1 damaged 7.0 document"), std::string::npos) << damaged.out;
}

TEST(QbdCheck, ListsEveryProblemOfEveryLayoutAndWritesNothing) {
  Collection c;
  test::WriteFileText(c.layouts / "notes.qbd", "not a layout");
  // Puts a 7.0 document among the layouts before the check. It gives no line of its own in the
  // text output and shows up just in the summary, as the one that will be copied.
  ASSERT_EQ(Qbd({"convert", c.good.string(), "-o", (c.layouts / "done.qbd").string()}).status, 0);
  // Taken before the check runs, so that the comparison at the end shows the source was left byte
  // for byte as it was.
  const auto before = test::ReadFileBytes(c.good);

  const auto r = Qbd({"check", c.layouts.string()});
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string bad = c.bad.string();
  const fs::path graphics = c.layouts / "old" / "graphics";
  const std::vector<std::string> expected = {
      // The 7.0 document is no problem: convert copies it.
      (c.layouts / "notes.qbd").string() +
          ": not a QBD layout of a known version (by its length it is neither 2002, 6.2 nor 6.5, and it has no "
          "7.0 tag)",
      bad + ": object 1, picture \"logo.png\": " + (graphics / "logo.png").string() + ": the file does not exist",
      bad + ": object 2, picture name 0 \"photo.jpg\": " + (graphics / "photo.jpg").string() + ": the file does not exist",
      "1 layout ready, 1 will be copied (already 7.0), 2 with problems: 1 file that is no layout, 2 missing "
      "pictures, 1 damaged picture",
  };
  const auto lines = Lines(r.out);
  // The expected list leaves out the line for the damaged picture, hence one more: four entries
  // here, five lines in the output.
  ASSERT_EQ(lines.size(), expected.size() + 1) << r.out;
  // i walks over the printed lines and j over the expected ones; j stands still on the line of the
  // damaged picture. Were that line missing or worded differently at its start, j would run past
  // the list and at() would throw, which fails the test instead of reading out of bounds.
  for (std::size_t i = 0, j = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(bad + ": object 2, picture name 2 \"stamp.png\": " + (graphics / "stamp.png").string() + ": ", 0) == 0) {
      continue;  // the damaged picture; the decoder words its cause
    }
    EXPECT_EQ(lines[i], expected.at(j++));
  }
  EXPECT_EQ(test::ReadFileBytes(c.good), before);
  EXPECT_FALSE(fs::exists(c.layouts / "good-7.qbd"));
}

TEST(QbdCheck, ReadyLayoutsExitZeroAndExistingOutputsAreProblems) {
  Collection c;
  // Without bad.qbd the folder holds one layout, and that one has all its pictures, so the first
  // check can end with status 0.
  fs::remove_all(c.layouts / "old");
  const auto ready = Qbd({"check", c.layouts.string(), "--out-dir", (c.dir / "out").string()});
  EXPECT_EQ(ready.status, 0) << ready.out << ready.err;
  EXPECT_EQ(ready.out, "1 layout ready\n");

  // A file at the place where the output would go is the one thing that changes between the two
  // runs; the same command then ends with 1.
  test::WriteFileText(c.dir / "out" / "good.qbd", "an earlier conversion");
  const auto exists = Qbd({"check", c.layouts.string(), "--out-dir", (c.dir / "out").string()});
  EXPECT_EQ(exists.status, 1);
  EXPECT_NE(exists.out.find(c.good.string() + ": its output " + (c.dir / "out" / "good.qbd").string() +
                            " exists already"),
            std::string::npos)
      << exists.out;
  EXPECT_NE(exists.out.find("0 layouts ready, 1 with problems: 1 output that exists already\n"), std::string::npos);
}

TEST(QbdCheck, AppliesTheRulesOfConvertToSourcesAndOutputs) {
  // An empty answer means that links can be made here; otherwise it is the reason shown for
  // skipping the test.
  if (const std::string why = test::WithoutSymlinks(); !why.empty()) GTEST_SKIP() << why;
  Collection c;
  fs::remove_all(c.layouts / "old");
  // Two layouts with the same file name in different folders, each with its own pictures, so that
  // the clash of their outputs is the only problem left to report.
  for (const char* folder : {"a", "b"}) {
    fs::create_directories(c.dir / "dup" / folder);
    fs::copy_file(c.good, c.dir / "dup" / folder / "x.qbd");
    fs::copy(c.layouts / "graphics", c.dir / "dup" / folder / "graphics");
  }
  const std::string a = (c.dir / "dup" / "a" / "x.qbd").string();
  const std::string b = (c.dir / "dup" / "b" / "x.qbd").string();
  // A link that leads to itself. Looking up a path below it fails in the system with an error,
  // which differs from finding nothing there.
  fs::create_symlink(c.dir / "loop", c.dir / "loop");
  fs::create_directory(c.dir / "links");
  // The file this link leads to is never created. A check that followed the link would find no
  // file and call the name free; the link itself has to be seen.
  fs::create_symlink(c.dir / "notes.txt", c.dir / "links" / "good.qbd");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;  // what check says, each line as convert refuses it
  };
  const std::string dupo = (c.dir / "dupo").string();
  // Of two layouts that clash, the earlier in the order of the arguments stays ready and the later
  // one gets the problem: with a and b both going to x.qbd, b is named and a counts as the 1
  // ready. The same holds for a layout given twice.
  const Case cases[] = {
      {{a, b, "--out-dir", dupo},
       {b + ": has the same output " + dupo + "/x.qbd as " + a + "; not converted",
        "1 layout ready, 1 with problems: 1 output shared with an earlier layout"}},
      {{a, a},
       {a + ": is given more than once in this batch; converted once",
        "1 layout ready, 1 with problems: 1 layout given more than once"}},
      {{c.good.string(), "--out-dir", (c.dir / "links").string()},
       {c.good.string() + ": " + (c.dir / "links" / "good.qbd").string() + ": is a link; a batch never writes through it",
        "0 layouts ready, 1 with problems: 1 output that is a link"}},
      {{c.good.string(), "--out-dir", (c.dir / "loop").string()},
       {c.good.string() + ": " + (c.dir / "loop" / "good.qbd").string() + ": Too many levels of symbolic links",
        "0 layouts ready, 1 with problems: 1 output that cannot be looked at"}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.args.front());
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), test.args.begin(), test.args.end());
    const auto r = Qbd(args);
    EXPECT_EQ(r.status, 1) << r.err;
    // Compares the whole output, so an extra line fails as surely as a wrong one.
    EXPECT_EQ(Lines(r.out), test.lines);
  }
  EXPECT_FALSE(fs::exists(c.dir / "dupo")) << "check writes nothing";
}

TEST(QbdCheck, JsonGivesOneLinePerLayoutWithItsProblems) {
  Collection c;
  // The two layouts are given as files, good.qbd first, and the lines are read below in that
  // order.
  const auto r = Qbd({"check", "--json", c.good.string(), c.bad.string()});
  EXPECT_EQ(r.status, 1);
  const auto lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  const auto good = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(good["path"], c.good.string());
  EXPECT_EQ(good["version"], "Quorbi Plus 6.5");
  EXPECT_EQ(good["ready"], true);
  EXPECT_EQ(good["problems"], nlohmann::json::array());
  const auto bad = nlohmann::json::parse(lines[1]);
  EXPECT_EQ(bad["ready"], false);
  // The problems come in the order of the objects and their slots: 0 is logo.png of object 1, 1 is
  // photo.jpg and 2 is stamp.png, both of object 2.
  ASSERT_EQ(bad["problems"].size(), 3u);
  const auto& photo = bad["problems"][1];
  EXPECT_EQ(photo["kind"], "missing picture");
  EXPECT_EQ(photo["object"], 2);
  // The element is the slot of the name within its picture set, counted from 0; a value of 0 is
  // therefore a real answer and has to be told apart from a missing key.
  EXPECT_EQ(photo["element"], 0);
  EXPECT_EQ(photo["name"], "photo.jpg");
  EXPECT_FALSE(bad["problems"][0].contains("element")) << "a single picture has no element";
  EXPECT_EQ(bad["problems"][2]["kind"], "damaged picture");
  // With --json the summary moves to standard error, so that standard output holds nothing but
  // JSON lines.
  EXPECT_EQ(r.err, "1 layout ready, 1 with problems: 2 missing pictures, 1 damaged picture\n");
}

TEST(QbdConvert, AFailedPictureTellsHowManyMoreProblemsTheLayoutHas) {
  Collection c;
  const std::string bad = c.bad.string();
  const auto r = Qbd({"convert", bad, "-o", (c.dir / "new.qbd").string()});
  EXPECT_EQ(r.status, 1);
  // Converting stops for this layout at its first bad picture. Of the three problems one is told
  // as the cause, which leaves 3 - 1 = 2 for the note.
  EXPECT_NE(r.err.find("qbd: " + bad + ": the layout has 2 more problems; qbd check " + bad +
                       " lists every problem at once\n"),
            std::string::npos)
      << r.err;

  // bad.qbd is given first on purpose: the lines below come in the order of the batch, not in that
  // of the arguments.
  const auto json = Qbd({"convert", "--json", bad, c.good.string(), "--out-dir", (c.dir / "out").string()});
  const auto lines = Lines(json.out);
  ASSERT_EQ(lines.size(), 2u) << json.out;
  // A batch goes in natural order of the paths: good.qbd, then old/bad.qbd.
  EXPECT_FALSE(nlohmann::json::parse(lines[0]).contains("more_problems"));
  EXPECT_EQ(nlohmann::json::parse(lines[1])["path"], bad);
  EXPECT_EQ(nlohmann::json::parse(lines[1])["more_problems"], 2);
}

// In a batch each failure is told once as it happens, with its cause, and
// once in the summary, with the note on more problems; with --json the
// summary on standard error is the one place.
TEST(QbdConvert, ABatchSaysEachFailureAndItsNoteOnMoreProblemsOnceInTheSummary) {
  Collection c;
  const std::string bad = c.bad.string();
  const std::string out = (c.dir / "out").string();
  // Counts how often a part occurs. The search goes on one character after each hit, so hits that
  // overlap would count too; the part must not be empty.
  const auto count = [](const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  const auto r = Qbd({"convert", c.layouts.string(), "--out-dir", out});
  EXPECT_EQ(r.status, 1);
  // Both streams are searched together, so the note fails the test if it is printed once on each
  // of them.
  EXPECT_EQ(count(r.err + r.out, "the layout has 2 more problems"), 1u) << r.err << r.out;
  EXPECT_NE(r.out.find("Failed:\n  " + bad + ": "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("; the layout has 2 more problems; qbd check " + bad + " lists every problem at once\n"),
            std::string::npos)
      << r.out;
  // Two pictures are missing, yet the text is expected once: the failed conversion tells the first
  // cause and leaves the others to the note.
  EXPECT_EQ(count(r.err, "does not exist"), 1u) << "the cause as it happens: " << r.err;

  // The first run left good.qbd in the output folder. With --force the second run converts it
  // again instead of meeting it as an output that exists already.
  const auto json = Qbd({"convert", "--json", c.layouts.string(), "--out-dir", out, "--force"});
  EXPECT_EQ(count(json.err, "does not exist"), 1u) << json.err;
  EXPECT_EQ(count(json.err, "the layout has 2 more problems"), 1u) << json.err;
}

TEST(QbdCheck, APathThatNamesNothingIsSaidNotToExist) {
  TempDir dir;
  // The folder is missing as well as the file, and the message still names the full path as it was
  // given.
  const std::string gone = (dir / "no" / "such.qbd").string();
  const auto r = Qbd({"check", gone});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, gone + ": does not exist\n0 layouts ready, 1 with problems: 1 path that does not exist\n");
  const auto json = Qbd({"check", "--json", gone});
  EXPECT_EQ(nlohmann::json::parse(Lines(json.out).at(0))["problems"][0]["kind"], "not found");
}

TEST(QbdReport, ConvertAndCheckWriteOnePageWithEveryLayoutAndEscapedNames) {
  Collection c;
  // The name carries markup, with a backslash where a closing tag has its slash, because a slash
  // would split it into two path components. Copied next to good.qbd, the layout finds the same
  // graphics folder.
  const fs::path hostile = c.layouts / "x<script>alert(1)<\\script>.qbd";
  std::error_code refused;
  fs::copy_file(c.good, hostile, refused);
  if (refused) GTEST_SKIP() << "not on this system: no file name holds < > or \\ (" << refused.message() << ")";
  for (const char* command : {"convert", "check"}) {
    SCOPED_TRACE(command);
    // The page lies outside the folder of layouts, one for each command, so that neither run finds
    // it among its sources or stumbles over the other's report.
    const fs::path page = c.dir / (std::string(command) + ".html");
    std::vector<std::string> args = {command, c.layouts.string(), "--html", page.string()};
    // Only the conversion is given an output folder, so nothing is written among the layouts that
    // the check reads next.
    if (std::string(command) == "convert") args.insert(args.end(), {"--out-dir", (c.dir / "out").string()});
    const auto r = Qbd(args);
    // bad.qbd is among the layouts, so both commands end with 1; the report has to be written all
    // the same.
    EXPECT_EQ(r.status, 1) << r.err;
    const auto bytes = test::ReadFileBytes(page);
    const std::string html(bytes.begin(), bytes.end());
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    // The rows are numbered from 0. Three layouts (good.qbd, old/bad.qbd and the one with markup
    // in its name) give r0 to r2, and r3 must be absent.
    EXPECT_NE(html.find("<section id=\"r2\""), std::string::npos) << "three rows";
    EXPECT_EQ(html.find("<section id=\"r3\""), std::string::npos);
    EXPECT_NE(html.find("x&lt;script&gt;alert(1)&lt;\\script&gt;.qbd"), std::string::npos);
    EXPECT_EQ(html.find("<script>alert"), std::string::npos);
    EXPECT_NE(html.find("class=\"card\" role=\"img\""), std::string::npos) << "the cards are drawn";
    EXPECT_NE(html.find("<symbol id=\"p"), std::string::npos) << "with their pictures";
    EXPECT_NE(html.find("<section id=\"failures\">"), std::string::npos);
  }
}

TEST(QbdReport, AReportThatCannotBeWrittenStopsTheRunBeforeItStarts) {
  Collection c;
  for (const char* command : {"convert", "check"}) {
    // good.qbd could be converted without trouble, so the missing folder of the report is the one
    // reason for status 1. The output folder is given to show that the run ended before creating
    // it.
    const auto r = Qbd({command, c.good.string(), "--out-dir", (c.dir / "out").string(), "--html",
                        (c.dir / "no such folder" / "report.html").string()});
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_EQ(r.err, "qbd: cannot write the report: " + (c.dir / "no such folder").string() + ": no such folder\n");
    EXPECT_FALSE(fs::exists(c.dir / "out")) << command;
  }
}

std::string ReadText(const fs::path& path) {
  const auto bytes = test::ReadFileBytes(path);
  // The pair of iterators copies the bytes as they are, zero bytes included.
  return {bytes.begin(), bytes.end()};
}

// A report that exists is never replaced silently: without --force the run
// is refused before any work, and nothing is written, outputs included; a
// link there is refused even with --force.
TEST(QbdReport, AnExistingReportIsReplacedOnlyWithForceAndNeverThroughALink) {
  if (const std::string why = test::WithoutSymlinks(); !why.empty()) GTEST_SKIP() << why;
  Collection c;
  const fs::path page = c.dir / "report.html";
  const fs::path out = c.dir / "out";
  for (const char* command : {"convert", "check"}) {
    SCOPED_TRACE(command);
    // Each pass needs a plain file at the report's name; the link made by the pass before has been
    // removed by then.
    test::WriteFileText(page, "an earlier report");
    std::vector<std::string> args = {command, c.good.string(), "--html", page.string()};
    if (std::string(command) == "convert") args.insert(args.end(), {"--out-dir", out.string()});
    const auto refused = Qbd(args);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "qbd: cannot write the report: " + page.string() +
                               ": exists already; use --force to replace it\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(ReadText(page), "an earlier report");
    EXPECT_FALSE(fs::exists(out));

    // The flag stays in args, so the run against the link further down is made with --force too.
    args.push_back("--force");
    const auto forced = Qbd(args);
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(ReadText(page).rfind("<!DOCTYPE html>", 0), 0u);
    // Clears what the forced conversion wrote. The test after the linked run can then show that
    // the refused run created nothing.
    fs::remove_all(out);

    // A link at the report's name: the file it leads to stays as it is.
    fs::remove(page);
    test::WriteFileText(c.dir / "elsewhere.txt", "not the report's");
    fs::create_symlink(c.dir / "elsewhere.txt", page);
    const auto linked = Qbd(args);
    EXPECT_EQ(linked.status, 1);
    EXPECT_EQ(linked.err, "qbd: cannot write the report: " + page.string() +
                              ": is a link; a report is never written through one\n");
    EXPECT_EQ(ReadText(c.dir / "elsewhere.txt"), "not the report's");
    EXPECT_FALSE(fs::exists(out));
    // Takes the link away before the next pass writes its earlier report; that write would
    // otherwise go through the link into elsewhere.txt.
    fs::remove(page);
  }
  // Nothing but the report is left in its folder: no temporary file.
  for (const auto& entry : fs::directory_iterator(c.dir.path())) {
    EXPECT_EQ(entry.path().filename().string().rfind(".qbd-", 0), std::string::npos) << entry.path();
  }
  // With -o, --force is for the report only.
  test::WriteFileText(page, "an earlier report");
  // An earlier report lies at the page's name, so --force has something to act on here although
  // the output is named with -o.
  const auto single = Qbd({"convert", c.good.string(), "-o", (c.dir / "one.qbd").string(), "--html", page.string(),
                           "--force"});
  EXPECT_EQ(single.status, 0) << single.err;
  EXPECT_NE(ReadText(page).find("<span class=\"name\">good.qbd</span>"), std::string::npos);
  // Without --html there is nothing for --force to act on. Combined with -o it is then an error of
  // usage, status 2, and not a failed conversion, status 1.
  EXPECT_EQ(Qbd({"convert", c.good.string(), "-o", (c.dir / "one.qbd").string(), "--force"}).status, 2);
}

// Rows are headed by their path below the folder given; a check's page says
// what a conversion will do, problems first.
TEST(QbdReport, HeadingsAreRelativeAndACheckSaysWhatWillHappen) {
  Collection c;
  test::WriteFileText(c.layouts / "notes.qbd", "not a layout");
  const fs::path out = c.dir / "out";
  // Leaves good.qbd in the output folder, which makes the check below foresee that a conversion
  // will skip it.
  ASSERT_EQ(Qbd({"convert", c.good.string(), "--out-dir", out.string()}).status, 0);
  const fs::path page = c.dir / "check.html";
  const auto r = Qbd({"check", c.layouts.string(), "--out-dir", out.string(), "--html", page.string()});
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string html = ReadText(page);
  // The three parts stand for one file each: old/bad.qbd fails, good.qbd has its output already,
  // and notes.qbd is no layout.
  EXPECT_NE(html.find("<p class=\"headline\">1 layout will fail, 1 will be skipped: converted earlier, 1 file is "
                      "no layout</p>"),
            std::string::npos)
      << html.substr(0, 3000);
  // A name below the folder, in the system's form (old\bad.qbd on Windows).
  const std::string badName = (fs::path("old") / "bad.qbd").string();
  EXPECT_NE(html.find("<span class=\"name\">" + badName + "</span>"), std::string::npos);
  EXPECT_NE(html.find("<span>2 layouts, 1 file that is no layout</span>"), std::string::npos) << "good and bad are layouts";
  EXPECT_NE(html.find("<span>from " + fs::absolute(c.layouts).string() + "</span><span>to " +
                      fs::absolute(out).string() + "</span>"),
            std::string::npos);
  // The layout that will fail comes first; the output that exists is no problem.
  const auto bad = html.find("<span class=\"name\">" + badName + "</span>");
  const auto good = html.find("<span class=\"name\">good.qbd</span>");
  EXPECT_LT(bad, good);
  EXPECT_EQ(html.find("<a href=\"#r0\">good.qbd</a>"), std::string::npos);
  EXPECT_NE(html.find("class=\"row o-skip skip\""), std::string::npos);
}

// The page counts what the summary counts: a layout given twice is a
// layout; only a file read and found to be none is a file that is no layout,
// and a path that names nothing is said to be one.
TEST(QbdReport, ACheckCountsLayoutsAsItsSummaryDoes) {
  Collection c;
  test::WriteFileText(c.layouts / "notes.qbd", "not a layout");
  const fs::path page = c.dir / "check.html";
  // Four arguments, each for another way of counting: good.qbd as a layout to convert, the same
  // again as a repeat, gone.qbd as a path without a file, and notes.qbd as a file that is no
  // layout.
  const auto r = Qbd({"check", c.good.string(), c.good.string(), (c.layouts / "gone.qbd").string(),
                      (c.layouts / "notes.qbd").string(), "--html", page.string()});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(Lines(r.out).back(),
            "1 layout ready, 3 with problems: 1 path that does not exist, 1 file that is no layout, 1 layout given "
            "more than once");
  const std::string html = ReadText(page);
  // The title counts good.qbd twice and gone.qbd once, which makes 3 layouts; notes.qbd is counted
  // apart. The headline divides the same four arguments into 1 + 1 + 1 + 1.
  for (const std::string text : {"<title>Check of 3 layouts</title>", "<span>3 layouts, 1 file that is no layout</span>",
                                 "<p class=\"headline\">1 layout will fail, 1 will be skipped: given more than once, "
                                 "1 file is no layout, 1 will be converted</p>"}) {
    EXPECT_NE(html.find(text), std::string::npos) << text << " in " << html.substr(0, 3000);
  }
}

// A conversion's page counts as its check does: a layout that cannot be
// read (here, one that is not there) is a layout that failed, not a file
// that is no layout.
TEST(QbdReport, AConversionCountsALayoutItCannotReadAsALayout) {
  Collection c;
  test::WriteFileText(c.layouts / "notes.qbd", "not a layout");
  const fs::path page = c.dir / "convert.html";
  // The layout that is missing is enough for status 1. Of the three arguments, good.qbd and
  // gone.qbd make the 2 layouts and notes.qbd is the file that is no layout.
  const auto r = Qbd({"convert", c.good.string(), (c.layouts / "gone.qbd").string(),
                      (c.layouts / "notes.qbd").string(), "--out-dir", (c.dir / "out").string(), "--html",
                      page.string()});
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string html = ReadText(page);
  for (const std::string text : {"<title>Conversion of 2 layouts</title>", "<span>2 layouts, 1 file that is no layout</span>"}) {
    EXPECT_NE(html.find(text), std::string::npos) << text << " in " << html.substr(0, 3000);
  }
}

}  // namespace
}  // namespace qbd
