// qbd as a user runs it: what it prints and its exit status.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/conventions.hpp"
#include "formats/utf8.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/legacy_builder.hpp"
#include "support/run_command.hpp"
#include "support/system.hpp"

namespace qbd {
namespace {

using test::RunCommand;
using test::TempDir;

// Runs the built qbd program with given arguments and compares its exit status and the text of
// both output streams with what a user should see. The inputs are made afresh in a temporary
// folder: legacy layouts come from the builders, and small 7.0 documents are put together byte by
// byte, so that the tests know the exact place of each picture. Statuses follow one scheme
// throughout: 0 for success, 1 for a run that failed on its files or its output, 2 for wrong
// usage. Tests that need links, pipes or special devices skip themselves where the system has
// none.
test::CommandResult Qbd(const std::vector<std::string>& args) { return RunCommand(QBD_CLI_PATH, args); }

// The builders' layouts carry no content of their own here; that is enough, as a legacy version is
// told by the length of the file. The number in brackets is the code that --json gives as "code".
TEST(QbdIdentify, PrintsOneLinePerFile) {
  TempDir dir;
  const auto a = test::Legacy2002().WriteTo(dir / "a.qbd");
  const auto b = test::Legacy65().WriteTo(dir / "b.qbd");
  const auto r = Qbd({"identify", a.string(), b.string()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, a.string() + ": Quorbi 2002 Plus (1)\n" + b.string() + ": Quorbi Plus 6.5 (3)\n");
  EXPECT_EQ(r.err, "");
}

// Files that are neither a 7.0 document nor a legacy layout of a known
// length: every command says so, and none names them by the window's
// placeholder entry.
TEST(QbdIdentify, FilesThatAreNoLayoutAreNotIdentifiedByEveryCommand) {
  TempDir dir;
  // A whole 6.5 layout, kept as bytes so that one of the cases below can be cut from it.
  const Bytes layout = test::ReadFileBytes(test::Legacy65().WriteTo(dir / "whole.qbd"));
  struct Case {
    std::string name;
    Bytes bytes;
  };
  // The lengths are 0, 6 and 1000 bytes. The cut layout begins like a real one, so it shows that
  // the contents alone do not make a layout when the length is wrong.
  const std::vector<Case> cases = {
      {"empty.qbd", {}},
      {"text.qbd", {'h', 'e', 'l', 'l', 'o', '\n'}},
      {"cut.qbd", Bytes(layout.begin(), layout.begin() + 1000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir / c.name).string();
    test::WriteFileBytes(path, c.bytes);
    // One sentence shared by all commands below. They differ in where it goes: identify prints it
    // as its result on standard output, info and convert as an error behind "qbd: ".
    const std::string said = path + ": not identified (" + std::to_string(c.bytes.size()) +
                             " bytes: no 7.0 tag, and no legacy layout has this length)";

    const auto identify = Qbd({"identify", path});
    EXPECT_EQ(identify.status, 1);
    EXPECT_EQ(identify.out, said + "\n");
    EXPECT_EQ(identify.err, "");

    const auto json = Qbd({"identify", "--json", path});
    EXPECT_EQ(json.status, 1);
    // The whole object is compared, so a key too many fails as well. The version is null and not
    // an empty string when nothing was identified.
    EXPECT_EQ(nlohmann::json::parse(json.out), (nlohmann::json{{"path", path},
                                                               {"code", 0},
                                                               {"identified", false},
                                                               {"version", nullptr},
                                                               {"error", said}}));

    const auto info = Qbd({"info", path});
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(info.out, "");
    EXPECT_EQ(info.err, "qbd: " + said + "\n");

    // The user named this one file and its output, so a file that is no layout is a failure here,
    // and no output may be left behind.
    const auto convert = Qbd({"convert", path, "-o", (dir / "out.qbd").string()});
    EXPECT_EQ(convert.status, 1);
    EXPECT_EQ(convert.err, "qbd: " + said + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "out.qbd"));

    // The same file in a batch is skipped and does not spoil the exit status, yet its line still
    // carries the reason.
    const auto batch = Qbd({"convert", "--json", path, "--out-dir", (dir / "out").string()});
    EXPECT_EQ(batch.status, 0) << "skipped in a batch";
    const auto line = nlohmann::json::parse(batch.out);
    EXPECT_EQ(line["outcome"], "skipped");
    EXPECT_EQ(line["version"], nullptr);
    EXPECT_EQ(line["error"], said);

    // Both streams of all five runs are searched for the placeholder text.
    for (const auto& r : {identify, json, info, convert, batch}) {
      EXPECT_EQ((r.out + r.err).find("Open an QBD File"), std::string::npos) << r.out << r.err;
    }
  }
}

TEST(QbdIdentify, ExitsWithOneUnlessEveryFileIsIdentified) {
  TempDir dir;
  const auto a = test::Legacy62().WriteTo(dir / "a.qbd");
  // A single byte also tests the wording for one: the message says "1 byte" and not "1 bytes".
  test::WriteFileText(dir / "note.qbd", "x");
  EXPECT_EQ(Qbd({"identify", a.string()}).status, 0);
  const auto r = Qbd({"identify", a.string(), (dir / "note.qbd").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, a.string() + ": Quorbi Plus 6.2 (2)\n" + (dir / "note.qbd").string() +
                       ": not identified (1 byte: no 7.0 tag, and no legacy layout has this length)\n");
}

TEST(QbdIdentify, JsonGivesOneObjectPerLine) {
  TempDir dir;
  const auto a = test::Legacy62().WriteTo(dir / "a.qbd");
  // The missing file gets a line too. With --json its error goes into that line, while the plain
  // form prints it on standard error.
  const auto r = Qbd({"identify", "--json", a.string(), (dir / "missing.qbd").string()});
  EXPECT_EQ(r.status, 1);
  std::istringstream lines(r.out);
  std::string line;
  std::getline(lines, line);
  const auto first = nlohmann::json::parse(line);
  EXPECT_EQ(first["path"], a.string());
  EXPECT_EQ(first["code"], 2);
  EXPECT_EQ(first["version"], "Quorbi Plus 6.2");
  EXPECT_EQ(first["identified"], true);
  // The key is left out for a file that was identified, so a reader can test for its presence.
  EXPECT_FALSE(first.contains("error"));
  std::getline(lines, line);
  const auto second = nlohmann::json::parse(line);
  EXPECT_EQ(second["code"], 0);
  EXPECT_EQ(second["identified"], false);
  EXPECT_EQ(second["version"], nullptr);
  EXPECT_EQ(second["error"], (dir / "missing.qbd").string() + ": No such file or directory");
}

TEST(QbdIdentify, FilesThatCannotBeExaminedFailWithTheirCause) {
  TempDir dir;
  // A named pipe has no writer here. Opening one to read normally waits until a writer comes, so
  // its kind has to be found out before it is opened, or the run would hang.
  if (const std::string why = test::MakeFifo(dir / "pipe.qbd"); !why.empty()) GTEST_SKIP() << why;
  const auto good = test::Legacy65().WriteTo(dir / "good.qbd");
  // The good layout comes last, which shows that the two failures before it do not end the run.
  const auto r = Qbd({"identify", (dir / "missing.qbd").string(), (dir / "pipe.qbd").string(), good.string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, good.string() + ": Quorbi Plus 6.5 (3)\n") << "the good file is still identified";
  EXPECT_EQ(r.err, "qbd: " + (dir / "missing.qbd").string() + ": No such file or directory\n" +
                       "qbd: " + (dir / "pipe.qbd").string() + ": is not a regular file\n");
  // Inside a folder, a special file is skipped as a batch skips it.
  const auto folder = Qbd({"identify", dir.path().string()});
  EXPECT_EQ(folder.status, 0);
  EXPECT_EQ(folder.out, good.string() + ": Quorbi Plus 6.5 (3)\n");
  EXPECT_EQ(folder.err, "qbd: skipped: " + (dir / "pipe.qbd").string() + ": is not a regular file\n");
}

TEST(QbdUsage, HelpVersionAndUsageErrors) {
  const auto help = Qbd({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("identify"), std::string::npos);
  const auto version = Qbd({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("qbd ", 0), 0u);
  // No command at all, a command without its files, an unknown command and an unknown option are
  // all errors of usage and end with 2.
  EXPECT_EQ(Qbd({}).status, 2);
  EXPECT_EQ(Qbd({"identify"}).status, 2);
  const auto unknown = Qbd({"frobnicate", "x.qbd"});
  EXPECT_EQ(unknown.status, 2);
  // The program's name in the hint can differ between systems, so the text is tested in two pieces
  // around it.
  EXPECT_EQ(unknown.err.rfind("qbd: unknown command \"frobnicate\"; qbd", 0), 0u) << unknown.err;
  EXPECT_NE(unknown.err.find(" --help lists the commands\n"), std::string::npos) << unknown.err;
  EXPECT_EQ(Qbd({"identify", "--bogus", "x"}).status, 2);
}

// Each command's help shows its own examples, and only those; the top level
// shows them all with every exit status.
TEST(QbdUsage, EachHelpShowsItsOwnExamples) {
  const auto top = Qbd({"--help"});
  EXPECT_NE(top.out.find("130 when interrupted by Ctrl-C"), std::string::npos) << top.out;
  EXPECT_NE(top.out.find("skips outputs that exist already (exit status 0) unless --force"), std::string::npos);
  // The examples name the program as this system's users type it (qbd.exe on Windows).
  const std::string example = "  " + cli::ProgramName() + " ";
  for (const std::string command : {"identify", "convert", "info", "extract", "verify", "render"}) {
    SCOPED_TRACE(command);
    EXPECT_NE(top.out.find("\n" + example + command + " "), std::string::npos) << "an example on the top level";
    const auto help = Qbd({command, "--help"});
    EXPECT_EQ(help.status, 0);
    const auto examples = help.out.find("Examples:\n");
    ASSERT_NE(examples, std::string::npos) << help.out;
    // Skips the heading itself: "Examples:" and its newline are 10 characters.
    std::istringstream lines(help.out.substr(examples + 10));
    int count = 0;
    // Reads on while lines are indented by two blanks; the first other line ends the block. count
    // goes up once for each example, so an empty block is caught below.
    for (std::string line; std::getline(lines, line) && line.rfind("  ", 0) == 0; ++count) {
      // An example of another command in this block fails here.
      EXPECT_EQ(line.rfind(example + command + " ", 0), 0u) << line;
    }
    EXPECT_GE(count, 1);
  }
  EXPECT_NE(Qbd({"convert", "--help"}).out.find("130"), std::string::npos);
}

// Help in words: no type names, ranges or parser notes a person cannot act
// on; each value is named by what it is, and defaults and required options
// are said in words.
TEST(QbdUsage, HelpShowsNoParserNotation) {
  for (const std::string command : {"identify", "check", "convert", "info", "extract", "verify", "render"}) {
    SCOPED_TRACE(command);
    const auto help = Qbd({command, "--help"});
    EXPECT_EQ(help.status, 0);
    // Words that a parser library tends to put into its help by itself. They are searched in the
    // whole text, so a description that used one of them in capitals would fail too.
    for (const char* noise : {"TEXT", "FLOAT", "INT", "Needs:", "Excludes:", "REQUIRED", " in [", "VALUE"}) {
      EXPECT_EQ(help.out.find(noise), std::string::npos) << noise << " in:\n" << help.out;
    }
  }
  const auto convert = Qbd({"convert", "--help"}).out;
  EXPECT_NE(convert.find("  -o,--output DEST "), std::string::npos) << convert;
  EXPECT_NE(convert.find("  --out-dir DIR "), std::string::npos);
  // The factor follows from the units: an inch is 2540 hundredths of a millimetre, so at N = 96
  // pixels to the inch one pixel is about 26.46 of them.
  EXPECT_NE(convert.find("(one pixel = 2540 / N hundredths of a mm) (default: 96)\n"), std::string::npos);
  EXPECT_NE(Qbd({"extract", "--help"}).out.find("  --out-dir DIR               Folder for the pictures (required)\n"),
            std::string::npos);
}

}  // namespace
}  // namespace qbd

namespace qbd {
namespace {

TEST(QbdInspect, InfoShowsEveryFieldOfLegacyAndConvertedDocuments) {
  TempDir dir;
  test::Legacy62 doc;
  doc.layoutName("Staff").objectCount(4);
  // The value 11 is expected back unchanged from the legacy file, while the converted document
  // holds 8 in the same field. Info has to show what each file stores, not a value carried over or
  // worked out.
  doc.object(2).kind(9).fontSize(11);
  const auto source = doc.WriteTo(dir / "staff.qbd");
  const auto legacy = Qbd({"info", "--all", source.string()});
  EXPECT_EQ(legacy.status, 0);
  // Trailing blanks are counted instead of printed. "Staff" and 45 blanks make a field of 50
  // characters, the same width as "qbd_desc51" with 40 further down.
  EXPECT_NE(legacy.out.find("Version = Quorbi Plus 6.2 (2)\nLayoutName = \"Staff\" + 45 blanks\n"), std::string::npos);
  EXPECT_NE(legacy.out.find("Objects[2].FontSize = 11\n"), std::string::npos);

  ASSERT_EQ(Qbd({"convert", source.string(), "-o", (dir / "new.qbd").string()}).status, 0);
  const auto converted = Qbd({"info", "--all", (dir / "new.qbd").string()});
  EXPECT_EQ(converted.status, 0);
  // The literal is split in two because a hexadecimal escape takes in all hex digits that follow;
  // without the split the digits 15 would become part of it.
  EXPECT_NE(converted.out.find("Header.VersionTag = \"7.0.0\xC3\x9F" "15\"\n"), std::string::npos);
  EXPECT_NE(converted.out.find("Objects[2].FontSize = 8\n"), std::string::npos);
  // The index counts from 0 and the number in the name from 1, hence 50 beside 51.
  EXPECT_NE(converted.out.find("DataFields[50].ColumnName = \"qbd_desc51\" + 40 blanks\n"), std::string::npos);
}

// Without --all, info shows the objects in use (1 to ObjectCount - 1) in
// millimetres and points; slots past them and every other field stay out.
TEST(QbdInspect, InfoShowsTheObjectsInUseInUnits) {
  TempDir dir;
  test::Legacy2002 doc;
  doc.layoutName("Visitors").objectCount(3);
  // Chosen to show the units: lengths are stored in hundredths of a millimetre, so 1050 prints as
  // 10.5 mm, and sizes of type in half points, so 21 prints as 10.5 pt. The lowest byte of a
  // colour is its red part, which turns 0xFF into #FF0000.
  doc.object(1).kind(1).text("Guest").fontSize(21).left(1050).top(200).width(3000).height(600).color1(0xFF);
  // Slot 1 has no name and is left out of the printed list, and the blanks before crest.png are
  // dropped. The negative position keeps its sign: -150 prints as -1.5 mm.
  doc.object(2).kind(2).pictureFile(0, "logo.png").pictureFile(2, "  crest.png").left(-150);
  // With a count of 3 this object lies just past those in use, so its text must not appear.
  doc.object(3).kind(1).text("not in use");
  const auto path = doc.WriteTo(dir / "v\xC3\xA4.qbd");
  const auto r = Qbd({"info", path.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  // The whole text is compared. Object 2 shows its width and height as 0 mm although they were
  // never set, but has no lines for text, type size or colour.
  EXPECT_EQ(r.out, "File = " + path.string() +
                       "\nVersion = Quorbi 2002 Plus (1)\n"
                       "LayoutName = Visitors\n"
                       "ObjectCount = 3 (objects 1 to 2 in use)\n"
                       "\nObject 1 (text)\n  Text = Guest\n  Left = 10.5 mm\n  Top = 2 mm\n  Width = 30 mm\n"
                       "  Height = 6 mm\n  FontSize = 10.5 pt\n  Color1 = #FF0000\n"
                       "\nObject 2 (single picture)\n  Left = -1.5 mm\n  Top = 0 mm\n  Width = 0 mm\n"
                       "  Height = 0 mm\n  PictureFiles = logo.png, crest.png\n");

  // JSON gives the numbers as stored, 21 and 1050, without units. It also covers slots that are
  // not in use, which the plain form hides, such as object 3.
  const auto json = Qbd({"info", "--json", path.string()});
  EXPECT_EQ(json.status, 0);
  const auto line = nlohmann::json::parse(json.out);
  EXPECT_EQ(line["version"], "Quorbi 2002 Plus");
  EXPECT_EQ(line["fields"]["Objects[3].FontSize"], 0);
  EXPECT_EQ(line["fields"]["Objects[1].FontSize"], 21);
  EXPECT_EQ(line["fields"]["Objects[1].Left"], 1050);
  // The JSON form holds all fields already, and asking for both is refused as wrong usage.
  EXPECT_EQ(Qbd({"info", "--all", "--json", path.string()}).status, 2);
}

TEST(QbdInspect, ExtractWritesTheEmbeddedPictures) {
  TempDir dir;
  // A 7.0 document put together by hand: header with two pictures of 3 and 2 bytes.
  Bytes b(291564 + 3 + 1 + 2, 0);
  const Bytes tag = {0x37, 0x2E, 0x30, 0x2E, 0x30, 0xDF, 0x31, 0x35};
  std::copy(tag.begin(), tag.end(), b.begin());
  // The number of pictures in the document.
  b[2593] = 2;
  // Each entry of the directory holds the length of its picture plus one, for the byte that
  // separates it from the next: 3 + 1 = 4 here and 2 + 1 = 3 in the entry 4 bytes on.
  b[2389] = 4;
  b[2393] = 3;
  // The first picture fills 291564 to 291566. Its span of 4 leads to 291568, where the second
  // begins; 291567 stays zero.
  b[291564] = 'a', b[291565] = 'b', b[291566] = 'c', b[291568] = 'd', b[291569] = 'e';
  test::WriteFileBytes(dir / "doc.qbd", b);
  const auto r = Qbd({"extract", (dir / "doc.qbd").string(), "--out-dir", (dir / "pics").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The bytes come out exactly as embedded. They are no real PNG, and extract does not decode
  // them. The names are made of the document's name and the picture's number from 0.
  EXPECT_EQ(test::ReadFileBytes(dir / "pics" / "doc-picture-0.png"), (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(test::ReadFileBytes(dir / "pics" / "doc-picture-1.png"), (Bytes{'d', 'e'}));

  b[2393] = 9;  // the second picture would run past the end of the file
  test::WriteFileBytes(dir / "bad.qbd", b);
  const auto bad = Qbd({"extract", (dir / "bad.qbd").string(), "--out-dir", (dir / "pics").string()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "qbd: " + (dir / "bad.qbd").string() + ": picture 1 (span 9) does not lie inside the file\n");

  // A legacy layout names its pictures and embeds none, so there is nothing to extract and the
  // command refuses it.
  const auto legacy = Qbd({"extract", test::Legacy65().WriteTo(dir / "l.qbd").string(), "--out-dir", "x"});
  EXPECT_EQ(legacy.status, 1);
  EXPECT_NE(legacy.err.find("not a 7.0 document"), std::string::npos);
}

TEST(QbdInspect, InfoOnATruncated70DocumentSaysWhere) {
  TempDir dir;
  // The eight bytes of the tag and two more. The tag is enough to treat the file as a 7.0
  // document, so the message says where reading stopped instead of calling it not identified. The
  // position in the message counts from 1, the start of the file.
  test::WriteFileBytes(dir / "cut.qbd", Bytes{0x37, 0x2E, 0x30, 0x2E, 0x30, 0xDF, 0x31, 0x35, 0, 0});
  const auto r = Qbd({"info", (dir / "cut.qbd").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qbd: " + (dir / "cut.qbd").string() +
                       ": the file ends after 10 bytes, before the 2919-byte record at position 1 does\n");
}

// A 7.0 document put together by hand, holding `pictures` (each not empty).
Bytes HandMade70(const std::vector<std::string>& pictures) {
  // The same layout as in the extract test above: the header is all zero except for the tag, the
  // count and the directory.
  Bytes b(291564, 0);
  const Bytes tag = {0x37, 0x2E, 0x30, 0x2E, 0x30, 0xDF, 0x31, 0x35};
  std::copy(tag.begin(), tag.end(), b.begin());
  // One byte is written for the count. The directory begins at 2389 with 4 bytes for each entry
  // and would reach this byte with entry 51 (2389 + 4 * 51 = 2593), so at most 51 pictures fit.
  b[2593] = static_cast<std::uint8_t>(pictures.size());
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    // One byte again, the lowest of the entry: a picture may have up to 254 bytes, as its length
    // plus one has to fit. For "abc" and "de" the entries are 4 and 3.
    b[2389 + 4 * k] = static_cast<std::uint8_t>(pictures[k].size() + 1);
    // The zero byte goes between pictures and not after the last one, so the span of the last
    // reaches one byte past the end of the file.
    if (k > 0) b.push_back(0);
    b.insert(b.end(), pictures[k].begin(), pictures[k].end());
  }
  return b;
}

// Keeps the full length, zero bytes included, so a comparison also notices bytes left over at the
// end.
std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// identify, verify, info and extract take folders as convert does: every
// .qbd file below them in any letter case, in natural order, links skipped.
TEST(QbdInspect, FoldersNameEveryDocumentBelowThem) {
  if (const std::string why = test::WithoutSymlinks(); !why.empty()) GTEST_SKIP() << why;
  namespace fs = std::filesystem;
  TempDir dir;
  const fs::path in = dir / "in";
  // The extension in capitals shows that the letter case does not matter; the name is printed as
  // it is on the disk.
  test::WriteFileBytes(in / "sub" / "doc.QBD", HandMade70({"abc"}));
  test::WriteFileBytes(in / "top.qbd", HandMade70({"de"}));
  test::Legacy65().WriteTo(in / "old" / "b10.qbd");
  // Made after b10.qbd and expected before it: natural order compares 2 with 10 as numbers, where
  // plain text order would put b10 first.
  test::Legacy65().WriteTo(in / "old" / "b2.qbd");
  // Passed over without a word, as its name does not end in .qbd; the link, which does, is
  // reported.
  test::WriteFileText(in / "notes.txt", "x");
  fs::create_symlink(in / "top.qbd", in / "link.qbd");
  fs::create_directory(dir / "empty");
  const std::string link = "qbd: skipped: " + (in / "link.qbd").string() +
                           ": is a link; links inside a folder are not followed\n";

  const auto identify = Qbd({"identify", in.string()});
  EXPECT_EQ(identify.status, 0);
  EXPECT_EQ(identify.out, (in / "old" / "b2.qbd").string() + ": Quorbi Plus 6.5 (3)\n" +
                              (in / "old" / "b10.qbd").string() + ": Quorbi Plus 6.5 (3)\n" +
                              (in / "sub" / "doc.QBD").string() + ": Quorbi Plus 7.0 (4)\n" +
                              (in / "top.qbd").string() + ": Quorbi Plus 7.0 (4)\n");
  // Exactly this one line. The status above is still 0, so a link that was skipped is not a
  // failure.
  EXPECT_EQ(identify.err, link);

  // These hand-made documents name no picture from an object: each is
  // checked, and found wanting.
  const auto verify = Qbd({"verify", (dir / "empty").string(), (in / "sub").string(), (in / "top.qbd").string()});
  EXPECT_EQ(verify.status, 1);
  EXPECT_EQ(verify.out.rfind((in / "sub" / "doc.QBD").string() + ": directory entry 0", 0), 0u) << verify.out;
  EXPECT_NE(verify.out.find("\n" + (in / "top.qbd").string() + ": directory entry 0"), std::string::npos);
  EXPECT_EQ(verify.err, "qbd: " + (dir / "empty").string() + ": holds no .qbd layouts\n");

  const auto info = Qbd({"info", (in / "old").string()});
  EXPECT_EQ(info.status, 0);
  const auto b2 = info.out.find("File = " + (in / "old" / "b2.qbd").string() + "\n");
  const auto b10 = info.out.find("File = " + (in / "old" / "b10.qbd").string() + "\n");
  EXPECT_NE(b2, std::string::npos);
  EXPECT_NE(b10, std::string::npos);
  EXPECT_LT(b2, b10);

  // The pictures of a document below a folder keep its place below the folder.
  fs::remove_all(in / "old");
  const auto extract = Qbd({"extract", in.string(), "--out-dir", (dir / "pics").string()});
  EXPECT_EQ(extract.status, 0) << extract.err;
  // The part of the path below the folder given is kept: sub/doc.QBD puts its picture into
  // pics/sub, and top.qbd puts its own straight into pics.
  EXPECT_EQ(extract.out, (dir / "pics" / "sub" / "doc-picture-0.png").string() + "\n" +
                             (dir / "pics" / "top-picture-0.png").string() + "\n");
  EXPECT_EQ(Text(test::ReadFileBytes(dir / "pics" / "sub" / "doc-picture-0.png")), "abc");
  EXPECT_EQ(Text(test::ReadFileBytes(dir / "pics" / "top-picture-0.png")), "de");
}

TEST(QbdInspect, ExtractReplacesOldFilesWholeAndNeverWritesThroughALink) {
  if (const std::string why = test::WithoutSymlinks(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  test::WriteFileBytes(dir / "doc.qbd", HandMade70({"abc", "de"}));
  std::filesystem::create_directory(dir / "pics");
  // Writing 3 bytes over the start of these 5000 would leave 4997 old ones behind them, which the
  // comparison with "abc" would show.
  test::WriteFileText(dir / "pics" / "doc-picture-0.png", std::string(5000, 'x'));  // longer, from an earlier run
  test::WriteFileText(dir / "outside.txt", "keep");
  // The second picture's name is taken by a link to a file outside the folder; opening that name
  // for writing would change outside.txt.
  std::filesystem::create_symlink(dir / "outside.txt", dir / "pics" / "doc-picture-1.png");

  const auto r = Qbd({"extract", (dir / "doc.qbd").string(), "--out-dir", (dir / "pics").string(), "--force"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Text(test::ReadFileBytes(dir / "pics" / "doc-picture-0.png")), "abc") << "no stale bytes after the end";
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "pics" / "doc-picture-1.png")) << "the link is replaced";
  EXPECT_EQ(Text(test::ReadFileBytes(dir / "pics" / "doc-picture-1.png")), "de");
  EXPECT_EQ(Text(test::ReadFileBytes(dir / "outside.txt")), "keep") << "nothing written through the link";
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "pics")) {
    entries.push_back(entry.path().filename().string());
  }
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"doc-picture-0.png", "doc-picture-1.png"})) << "no temporary file left";
}

// A folder below --out-dir that mirrors the documents' is the program's
// name: a link there is refused, and nothing is written where it leads.
TEST(QbdInspect, ExtractNeverWritesThroughALinkBelowTheOutputFolder) {
  if (const std::string why = test::WithoutSymlinks(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  test::WriteFileBytes(dir / "in" / "top.qbd", HandMade70({"ab"}));
  test::WriteFileBytes(dir / "in" / "sub" / "doc.qbd", HandMade70({"abc"}));
  std::filesystem::create_directories(dir / "pics");
  std::filesystem::create_directory(dir / "elsewhere");
  // Extracting sub/doc.qbd needs the folder pics/sub, and that name is a link here. The folder
  // pics itself was chosen by the user and is a plain one.
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "pics" / "sub");

  const auto r = Qbd({"extract", (dir / "in").string(), "--out-dir", (dir / "pics").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qbd: " + (dir / "pics" / "sub").string() + ": is a link; pictures are never written through it\n");
  // The refused document comes first in the order of the batch. The picture of top.qbd shows that
  // the run goes on after it.
  EXPECT_EQ(r.out, (dir / "pics" / "top-picture-0.png").string() + "\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
}

TEST(QbdInspect, ExtractRefusesAFolderAtAPictureName) {
  TempDir dir;
  test::WriteFileBytes(dir / "doc.qbd", HandMade70({"abc"}));
  // The folder stands exactly where the file should go, so the picture cannot be put there; the
  // message names the folder.
  std::filesystem::create_directories(dir / "pics" / "doc-picture-0.png");
  const auto r = Qbd({"extract", (dir / "doc.qbd").string(), "--out-dir", (dir / "pics").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "qbd: " + (dir / "pics" / "doc-picture-0.png").string() + ": is a folder, not a file\n");
}

TEST(QbdInspect, ExtractKeepsThePicturesOfTwoDocumentsOfTheSameNameApart) {
  TempDir dir;
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  test::WriteFileBytes(dir / "a" / "doc.qbd", HandMade70({"first"}));
  test::WriteFileBytes(dir / "b" / "doc.qbd", HandMade70({"second"}));
  // Both documents are given as files, not through a common folder, so the folders a and b do not
  // become part of the picture names and both would write doc-picture-0.png. The first one given
  // wins and the second is refused as a whole.
  const auto r = Qbd({"extract", (dir / "a" / "doc.qbd").string(), (dir / "b" / "doc.qbd").string(), "--out-dir",
                      (dir / "pics").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, (dir / "pics" / "doc-picture-0.png").string() + "\n");
  EXPECT_EQ(r.err, "qbd: " + (dir / "b" / "doc.qbd").string() + ": its pictures would replace those of " +
                       (dir / "a" / "doc.qbd").string() +
                       " (both are named doc-picture-N.png); extract it into another folder\n");
  EXPECT_EQ(Text(test::ReadFileBytes(dir / "pics" / "doc-picture-0.png")), "first");
}

// Runs qbd with its standard output on the full device, which refuses every write.
test::CommandResult QbdIntoFullDevice(const std::vector<std::string>& args) {
  // The shell gets the program as $0 and the arguments as "$@", in quotes, so that paths with
  // blanks stay whole. Through exec the program takes the place of the shell and its exit status
  // is the one returned. Standard error is not redirected and can still be read.
  std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" >" + test::FullDevice().string(), QBD_CLI_PATH};
  shell.insert(shell.end(), args.begin(), args.end());
  return RunCommand("/bin/sh", shell);
}

TEST(QbdOutput, OutputThatCannotBeWrittenFailsTheRun) {
  // The device's path is empty on systems that have none.
  if (test::FullDevice().empty()) GTEST_SKIP() << "not on this system: no device that refuses every write";
  TempDir dir;
  const auto layout = test::Legacy65().WriteTo(dir / "a.qbd");
  // Plain and JSON output of several commands, each of which has something to print on standard
  // output even when its work succeeds. Output is commonly buffered, so such an error may come to
  // light only when the buffer is flushed at the end.
  const std::vector<std::vector<std::string>> runs = {
      {"identify", layout.string()},
      {"identify", "--json", layout.string()},
      {"info", layout.string()},
      {"convert", "--json", layout.string(), "--out-dir", (dir / "out").string()},
  };
  for (const auto& args : runs) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const auto r = QbdIntoFullDevice(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("qbd: cannot write the output: No space left on device\n"), std::string::npos) << r.err;
  }
}

// Layouts named on a Latin-1 system: the bytes E9 and E8 of their names are
// no UTF-8. Each such byte shows as \xE9 in every line of --json, so the two
// layouts stay apart, and every line is valid JSON (nlohmann's parse refuses
// a string that is no UTF-8).
TEST(QbdOutput, JsonShowsBytesOfANameThatAreNoUtf8) {
  if (const std::string why = test::WithoutByteNames(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  // In the order in which a batch reports them, by their bytes.
  const std::vector<std::string> bytes = {"caf\xE8.qbd", "caf\xE9.qbd"};
  // What should be shown: a backslash, an x and two hex digits, four plain characters in place of
  // the one byte.
  const std::vector<std::string> shown = {"caf\\xE8.qbd", "caf\\xE9.qbd"};
  std::vector<std::string> sources, outputs;
  for (const auto& name : bytes) {
    // A count of 1 means that no object is in use, so the layouts need no pictures and the
    // conversion below can succeed.
    sources.push_back(test::Legacy65().objectCount(1).WriteTo(dir / name).string());
    outputs.push_back((dir / "out" / name).string());
  }
  const auto Lines = [](const test::CommandResult& r) {
    std::vector<nlohmann::json> lines;
    std::istringstream text(r.out);
    for (std::string line; std::getline(text, line);) {
      // A line that does not parse is recorded as a failure and not added, so the checks of the
      // sizes further down stop the test before it reads an entry that is not there.
      EXPECT_NO_THROW(lines.push_back(nlohmann::json::parse(line))) << line;
    }
    return lines;
  };

  std::vector<std::string> identify = {"identify", "--json"};
  identify.insert(identify.end(), sources.begin(), sources.end());
  std::vector<std::string> convert = {"convert", "--json"};
  convert.insert(convert.end(), sources.begin(), sources.end());
  convert.insert(convert.end(), {"--out-dir", (dir / "out").string()});
  std::vector<std::string> verify = {"verify", "--json"};
  verify.insert(verify.end(), outputs.begin(), outputs.end());
  std::vector<std::string> check = {"check", "--json"};
  check.insert(check.end(), sources.begin(), sources.end());
  std::vector<std::string> info = {"info", "--json"};
  info.insert(info.end(), sources.begin(), sources.end());
  const auto identified = Lines(Qbd(identify));
  const auto checked = Lines(Qbd(check));
  const auto informed = Lines(Qbd(info));
  const auto converted = Lines(Qbd(convert));
  // Has to come after the conversion, which writes the files that are verified here.
  const auto verified = Lines(Qbd(verify));
  ASSERT_EQ(identified.size(), 2u);
  ASSERT_EQ(checked.size(), 2u);
  ASSERT_EQ(informed.size(), 2u);
  ASSERT_EQ(converted.size(), 2u);
  ASSERT_EQ(verified.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(shown[i]);
    EXPECT_EQ(identified[i]["path"], (dir / shown[i]).string());
    EXPECT_EQ(identified[i]["code"], 3);
    EXPECT_EQ(checked[i]["path"], (dir / shown[i]).string());
    EXPECT_EQ(informed[i]["path"], (dir / shown[i]).string());
    EXPECT_EQ(converted[i]["path"], (dir / shown[i]).string());
    EXPECT_EQ(converted[i]["output"], (dir / "out" / shown[i]).string());
    EXPECT_EQ(converted[i]["outcome"], "converted");
    EXPECT_EQ(verified[i]["path"], (dir / "out" / shown[i]).string());
    EXPECT_EQ(verified[i]["sound"], true);
  }
  // A program that put one common replacement sign for bytes it cannot show would give both
  // layouts the same path.
  EXPECT_NE(identified[0]["path"], identified[1]["path"]);

  // A name that cannot be opened: the message that names it too.
  const auto missing = Lines(Qbd({"identify", "--json", (dir / "gon\xE9.qbd").string()}));
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0]["error"], (dir / "gon\\xE9.qbd").string() + ": No such file or directory");
}


// Arguments as the users of each system type them: a path that begins with a
// slash is a path on Windows too, never an option; "/?" asks for help where
// it does on Windows, and is no command elsewhere; wildcards that reach the
// program as typed (cmd.exe and PowerShell) are expanded by the program where
// the system leaves that to it.
TEST(QbdArguments, SlashesHelpSwitchAndWildcardsAsTheSystemHasThem) {
  TempDir dir;
  const auto staff = test::Legacy62().WriteTo(dir / "staff.qbd");
  const auto visitor = test::Legacy2002().WriteTo(dir / "visitor.qbd");
  // (Wine takes such a path for one of the Unix system beneath it, so a
  // missing one shows it as well as any.)
  const auto slash = Qbd({"identify", "/Badges-nowhere/staff.qbd"});
  // Status 1 means the argument was taken for a file that is missing; taken for an option it would
  // have been wrong usage, status 2.
  EXPECT_EQ(slash.status, 1);
  EXPECT_EQ(slash.err, "qbd: " + ShownPath("/Badges-nowhere/staff.qbd") + ": No such file or directory\n")
      << "a file, not an option";

  const auto help = Qbd({"/?"});
  // Asks the program's own table of conventions instead of naming a system, so the test follows
  // whatever that table says.
  if (platform::Conventions().helpSwitch == "/?") {
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Examples:"), std::string::npos) << help.out;
  } else {
    EXPECT_EQ(help.status, 2);
  }

  // The pattern goes to the program as it stands, with the star in it; no shell expands it on the
  // way.
  const std::string pattern = Utf8FromPath(dir / "*.qbd");
  const auto wildcards = Qbd({"identify", pattern});
  // Where the program expands patterns itself, both layouts are found, in the order of their
  // names. Elsewhere the star is an ordinary character of a file name, and no file has that name.
  if (platform::ProgramExpandsWildcards()) {
    EXPECT_EQ(wildcards.status, 0) << wildcards.err;
    EXPECT_EQ(wildcards.out, Utf8FromPath(staff) + ": Quorbi Plus 6.2 (2)\n" + Utf8FromPath(visitor) +
                                 ": Quorbi 2002 Plus (1)\n");
  } else {
    EXPECT_EQ(wildcards.status, 1);
    EXPECT_EQ(wildcards.err, "qbd: " + pattern + ": No such file or directory\n") << "as typed, naming the pattern";
  }
}

// A name in any language reaches every output as it is: the error line on
// standard error, the report's row of a single conversion.
TEST(QbdArguments, NamesInAnyLanguageReachEveryOutputWhole) {
  TempDir dir;
  const std::string name = "M\xC3\xBCller \xE8\xA8\xAA\xE5\x95\x8F\xE8\x80\x85.qbd";
  // The name is turned into a path from UTF-8 explicitly. A path made straight from a narrow
  // string is read in the system's own encoding on Windows, which could give another name.
  const auto source = test::Legacy2002().WriteTo(dir.path() / PathFromUtf8(name));
  // The folder with the umlaut does not exist, so the name goes through the error message and not
  // through a result.
  const std::string missing = Utf8FromPath(dir.path() / PathFromUtf8("G\xC3\xA4ste") / "x.qbd");
  const auto error = Qbd({"identify", missing});
  EXPECT_EQ(error.status, 1);
  EXPECT_EQ(error.err, "qbd: " + missing + ": No such file or directory\n");

  const auto html = dir / "r.html";
  const auto convert = Qbd({"convert", Utf8FromPath(source), "-o", Utf8FromPath(dir / "out.qbd"), "--html",
                            Utf8FromPath(html)});
  ASSERT_EQ(convert.status, 0) << convert.err;
  const Bytes page = test::ReadFileBytes(html);
  // The brackets on both sides show that the name is the whole text of an element, neither cut
  // short nor altered. It holds no character that HTML has to escape, so it can be searched for as
  // it is.
  EXPECT_NE(std::string(page.begin(), page.end()).find(">" + name + "<"), std::string::npos);
}
}  // namespace
}  // namespace qbd
