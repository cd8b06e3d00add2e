// Legacy loading and the picture inventory, through whole conversions: which
// objects are visited, how pictures are numbered and found in the graphics
// folder, where their numbers land in PictureSlots, and how the loader fails.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "conversion/conversion.hpp"
#include "conversion/identify.hpp"
#include "conversion/picture_names.hpp"
#include "formats/win1252.hpp"
#include "formats/records70.hpp"
#include "support/fakes.hpp"
#include "support/files.hpp"
#include "support/system.hpp"
#include "support/legacy_builder.hpp"

namespace qbd {
namespace {

namespace fs = std::filesystem;

// Object n of the written file starts at 93964 + 2048 * n, so object 5 starts at byte 104204.
// SlotsOf builds on this, and a change to the record layout before the object table shifts it.
constexpr std::size_t kObjectTableOffset = 93964;
constexpr std::size_t kObjectSize = 2048;
// The picture bytes run from here to the end of the file. Inventory6x writes 19 bytes of pictures
// and separators and so expects a file of 291564 + 19 = 291583 bytes.
constexpr std::size_t kPictureAreaOffset = 291564;

// A version other than kVersion2002 and kVersion62 falls through to "6.5", so a further version
// needs its own branch here.
const char* VersionName(std::int16_t version) {
  return version == kVersion2002 ? "2002" : version == kVersion62 ? "6.2" : "6.5";
}
// ExpectLoadFailure requires the failure message to start with this text, and the exact
// comparisons in this file put it in front of the expected rest.
std::string FailurePrefix(std::int16_t version) { return std::string("Cannot open the QBD ") + VersionName(version) + ": "; }

// The 26 PictureSlots of 7.0 object `slot` in the written file.
std::vector<std::int16_t> SlotsOf(const Bytes& file, int slot) {
  std::vector<std::int16_t> slots;
  // The numbers are read from the bytes of the written file, not from a record in memory, so the
  // tests also cover the writing. Element h is a 16-bit number: element 2 of object 1 lies at
  // 93964 + 2048 + the field's offset + 4.
  const std::size_t at =
      kObjectTableOffset + kObjectSize * static_cast<std::size_t>(slot) + OffsetOf<BadgeObject70>("PictureSlots");
  for (std::size_t h = 0; h < 26; ++h) slots.push_back(test::Int16At(file, at + 2 * h));
  return slots;
}

// PictureSlots all -1 but for the given elements.
std::vector<std::int16_t> Slots(std::initializer_list<std::pair<int, std::int16_t>> numbers) {
  // -1 marks an element without a picture. Zero cannot serve for that, because it is the number of
  // the first picture.
  std::vector<std::int16_t> slots(26, -1);
  // The index is not checked, so h must lie in 0 to 25.
  for (const auto& [h, number] : numbers) slots[static_cast<std::size_t>(h)] = number;
  return slots;
}
// What PictureSlots holds in an object that the loader did not visit. A visited object without a
// picture has -1 throughout instead, which is Slots({}), so the two expectations tell "skipped"
// from "visited, nothing found".
const std::vector<std::int16_t> kUntouched(26, 0);

std::int16_t PictureCountOf(const Bytes& file) { return test::Int16At(file, OffsetOf<BadgeHeader70>("PictureCount")); }
// The directory entries are 32-bit, hence the step of 4 bytes. An entry is the picture's length
// plus one: a picture of 2 bytes gives 3.
std::int32_t SpanOf(const Bytes& file, int k) {
  return test::Int32At(file, OffsetOf<BadgeHeader70>("PictureSpans") + 4 * static_cast<std::size_t>(k));
}


// A failed load: the loader's message without icon, nothing loaded or written.
void ExpectLoadFailure(const test::ConversionResult& result, std::int16_t version) {
  EXPECT_EQ(result.outcome, Outcome::kFailed);
  // The assertion guards messages[0] below. In a helper it returns from the helper alone, so the
  // calling test goes on after it fails.
  ASSERT_EQ(result.face.messages.size(), 1u);
  // rfind with start position 0 can match at the very beginning or not at all, which makes this a
  // test for the prefix.
  EXPECT_EQ(result.face.messages[0].text.rfind(FailurePrefix(version), 0), 0u) << result.face.messages[0].text;
  EXPECT_EQ(result.face.messages[0].icon, MessageIcon::kNone);
  EXPECT_EQ(result.face.status(), FailureText());
  EXPECT_TRUE(result.output.empty());
}

// The size check must come first: with a shorter text the unsigned subtraction would wrap around,
// and compare would throw for a position past the end.
bool EndsWith(const std::string& text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}


// A kind-3 object whose picture names are blank but for the given ones.
template <class Object>
void PictureSet(Object object, std::initializer_list<std::pair<int, std::string_view>> names) {
  // The object comes by value, so it has to be a handle that writes through to its document.
  // Callers pass the result of doc.object(n) and drop it afterwards.
  object.kind(3);
  // Blanking comes before the given names are set. A blank element of a set is skipped, but one
  // left as zero bytes counts as a name and makes the load fail, as EmptyPictureName shows.
  for (auto& name : object.raw().PictureFiles) name.Assign("");
  for (const auto& [h, name] : names) object.pictureFile(h, name);
}

// ---------------------------------------------------------------------------
// Which objects are visited

struct NoVisitCase {
  std::int16_t version;
  // The count includes object 0, which is not visited even when it is counted. A count of 1
  // therefore leaves nothing to visit, just like 0 or a negative one.
  std::int16_t objectCount;
};

class NoObjectVisited : public testing::TestWithParam<NoVisitCase> {};

// Both objects name a picture that does not exist, so visiting either would fail the load.
// Reaching kDone is the proof that neither was looked at.
TEST_P(NoObjectVisited, LoadsNoPicture) {
  const auto [version, objectCount] = GetParam();
  const auto result = test::ConvertLayout(test::BuildLegacy(version, [&](auto& doc) {
    doc.objectCount(objectCount);
    doc.object(0).kind(2).text("missing.png");
    doc.object(1).kind(2).text("missing.png");
  }), version);
  ASSERT_EQ(result.outcome, Outcome::kDone) << test::FirstMessage(result);
  EXPECT_TRUE(result.pictures.loaded.empty());
  EXPECT_EQ(PictureCountOf(result.output), 0);
  EXPECT_EQ(SlotsOf(result.output, 0), kUntouched);
  EXPECT_EQ(SlotsOf(result.output, 1), kUntouched);
  // The whole sequence is compared, so an added, dropped or reordered progress step fails here as
  // well.
  EXPECT_EQ(result.face.progressValues, (std::vector<int>{5, 10, 15, 25, 95, 100}));
}

INSTANTIATE_TEST_SUITE_P(Counts, NoObjectVisited,
                         testing::Values(NoVisitCase{kVersion2002, 0}, NoVisitCase{kVersion2002, 1},
                                         NoVisitCase{kVersion62, 0}, NoVisitCase{kVersion62, 1},
                                         NoVisitCase{kVersion65, 1}, NoVisitCase{kVersion65, -5}),
                         [](const auto& info) {
                           // GoogleTest accepts letters, digits and underscores in these names, so
                           // the minus sign of -5 cannot appear. The case becomes
                           // V65_CountNegative, while a count of 0 for 6.2 becomes V62_Count0.
                           return std::string("V") + (info.param.version == kVersion2002 ? "2002"
                                                      : info.param.version == kVersion62 ? "62"
                                                                                         : "65") +
                                  "_Count" + (info.param.objectCount < 0 ? "Negative" : std::to_string(info.param.objectCount));
                         });

// ---------------------------------------------------------------------------
// Numbering and PictureSlots

class Inventory6x : public testing::TestWithParam<std::int16_t> {};

// Numbers are handed out along the walk: object 1 gives b.png 0 and c.png 1 from its elements 0
// and 2, object 2 gives a.png 2, object 4 gives d.png 3, and object 5 gives e.png 4. Neither the
// alphabetical order of the files nor the order in which they are made matters.
TEST_P(Inventory6x, NumbersPicturesByObjectThenElement) {
  const std::int16_t version = GetParam();
  const auto result = test::ConvertLayout(
      test::BuildLegacy(version,
            [](auto& doc) {
              // Six objects are 0 to 5, and the walk takes 1 to 5. Objects 0 and 6 name a missing
              // file, so a walk that starts too early or ends too late fails the load.
              doc.objectCount(6);
              doc.object(0).kind(2).text("never.png");  // object 0 is never visited
              PictureSet(doc.object(1), {{0, "b.png"}, {2, "c.png"}});
              doc.object(2).kind(2).text("a.png");
              doc.object(3).kind(1).text("a.png");  // not a picture kind
              // In 6.2 and 6.5 kind 10 names a single picture, as kind 2 does. In 2002 it does
              // not, which Kind10IsNoPicture checks.
              doc.object(4).kind(10).text("d.png");
              PictureSet(doc.object(5), {{9, "e.png"}});
              doc.object(6).kind(2).text("never.png");  // beyond ObjectCount
            }),
      version,
      {{"a.png", {0xA1}}, {"b.png", {0xB1, 0xB2}}, {"c.png", {0xC1, 0xC2, 0xC3}}, {"d.png", {0xD1, 0xD2, 0xD3, 0xD4}},
       {"e.png", {0xE1, 0xE2, 0xE3, 0xE4, 0xE5}}});
  ASSERT_EQ(result.outcome, Outcome::kDone) << test::FirstMessage(result);

  std::vector<std::string> loaded;
  // Just the file names are compared, because the folder in front of them is a temporary one that
  // differs from run to run.
  for (const auto& path : result.pictures.loaded) loaded.push_back(path.filename().string());
  EXPECT_EQ(loaded, (std::vector<std::string>{"b.png", "c.png", "a.png", "d.png", "e.png"}));

  const Bytes& file = result.output;
  EXPECT_EQ(SlotsOf(file, 0), kUntouched);
  // A picture set keeps a number at the element that named the picture, so c.png from element 2
  // lands in element 2. Single-picture objects use element 0.
  EXPECT_EQ(SlotsOf(file, 1), Slots({{0, 0}, {2, 1}}));
  EXPECT_EQ(SlotsOf(file, 2), Slots({{0, 2}}));
  // Object 3 holds the name of an existing picture, but its kind is not a picture kind. It was
  // visited, so it has -1 throughout and not zeros.
  EXPECT_EQ(SlotsOf(file, 3), Slots({}));
  EXPECT_EQ(SlotsOf(file, 4), Slots({{0, 3}}));
  EXPECT_EQ(SlotsOf(file, 5), Slots({{9, 4}}));
  EXPECT_EQ(SlotsOf(file, 6), kUntouched);

  // The pictures, in number order, with one zero byte between them; the
  // directory holds each length plus one.
  EXPECT_EQ(PictureCountOf(file), 5);
  // The files are 2, 3, 1, 4 and 5 bytes long in number order, so no two spans are alike and a
  // swapped pair shows. The spans add up to 20 but the area has 19 bytes, since no zero byte
  // follows the last picture.
  const std::vector<std::int32_t> spans = {3, 4, 2, 5, 6};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(SpanOf(file, k), spans[static_cast<std::size_t>(k)]) << "picture " << k;
  const Bytes area = {0xB1, 0xB2, 0, 0xC1, 0xC2, 0xC3, 0, 0xA1, 0, 0xD1, 0xD2, 0xD3, 0xD4, 0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5};
  // This has to hold before the next line, which forms an iterator at kPictureAreaOffset and would
  // run past the end of a shorter file.
  ASSERT_EQ(file.size(), kPictureAreaOffset + area.size());
  EXPECT_EQ(Bytes(file.begin() + kPictureAreaOffset, file.end()), area);
}

// The 2002 layout is left out because it reads fewer elements of a set and does not treat kind 10
// as a picture; the Inventory2002 tests cover it.
INSTANTIATE_TEST_SUITE_P(Versions, Inventory6x, testing::Values(kVersion62, kVersion65),
                         [](const auto& info) { return info.param == kVersion62 ? "V62" : "V65"; });

TEST(Inventory2002, PictureSetReadsOnlyElementsZeroToFive) {
  test::Legacy2002 doc;
  doc.objectCount(2);
  PictureSet(doc.object(1), {{0, "p0.png"}, {1, "p1.png"}, {2, "p2.png"}, {3, "p3.png"}, {4, "p4.png"},
                             {5, "p5.png"}, {6, "p6.png"}});
  // p6.png does not exist: reading element 6 would fail the load.
  const auto result = test::ConvertLayout(
      doc.bytes(), kVersion2002,
      {{"p0.png", {0}}, {"p1.png", {1}}, {"p2.png", {2}}, {"p3.png", {3}}, {"p4.png", {4}}, {"p5.png", {5}}});
  ASSERT_EQ(result.outcome, Outcome::kDone) << test::FirstMessage(result);
  EXPECT_EQ(result.pictures.loaded.size(), 6u);
  // Elements 0 to 5 get the numbers 0 to 5, and element 6 keeps -1 although it holds a name.
  EXPECT_EQ(SlotsOf(result.output, 1), Slots({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}));
  EXPECT_EQ(PictureCountOf(result.output), 6);
}

TEST(Inventory2002, Kind10IsNoPicture) {
  test::Legacy2002 doc;
  doc.objectCount(2);
  // The file does not exist, so treating kind 10 as a picture would fail the conversion instead of
  // passing unnoticed.
  doc.object(1).kind(10).text("missing.png");
  const auto result = test::ConvertLayout(doc.bytes(), kVersion2002);
  ASSERT_EQ(result.outcome, Outcome::kDone) << test::FirstMessage(result);
  EXPECT_TRUE(result.pictures.loaded.empty());
  // The object was visited nevertheless: its elements are -1, not the zeros of kUntouched.
  EXPECT_EQ(SlotsOf(result.output, 1), Slots({}));
}

TEST(Inventory, NamesAreTrimmedOfSurroundingBlanks) {
  test::Legacy65 doc;
  doc.objectCount(3);
  doc.object(1).kind(2).text("   logo.png   ");
  // The blank between "inner" and "name" must survive; trimming takes away just those at the two
  // ends. The files exist under the trimmed names alone.
  PictureSet(doc.object(2), {{1, "  inner name.png "}});
  const auto result = test::ConvertLayout(doc.bytes(), kVersion65, {{"logo.png", {1}}, {"inner name.png", {2}}});
  ASSERT_EQ(result.outcome, Outcome::kDone) << test::FirstMessage(result);
  ASSERT_EQ(result.pictures.loaded.size(), 2u);
  EXPECT_EQ(result.pictures.loaded[0].filename(), "logo.png");
  EXPECT_EQ(result.pictures.loaded[1].filename(), "inner name.png");
  EXPECT_EQ(SlotsOf(result.output, 2), Slots({{1, 1}}));
}

// Pictures are not merged by name or content. Both objects get a number of their own, and the two
// bytes are stored twice, as 7 8 0 7 8 with a span of 3 for each copy.
TEST(Inventory, SameFileTwiceGetsTwoNumbers) {
  test::Legacy2002 doc;
  doc.objectCount(3);
  doc.object(1).kind(2).text("same.png");
  doc.object(2).kind(2).text("same.png");
  const auto result = test::ConvertLayout(doc.bytes(), kVersion2002, {{"same.png", {7, 8}}});
  ASSERT_EQ(result.outcome, Outcome::kDone) << test::FirstMessage(result);
  EXPECT_EQ(result.pictures.loaded.size(), 2u);
  EXPECT_EQ(SlotsOf(result.output, 1), Slots({{0, 0}}));
  EXPECT_EQ(SlotsOf(result.output, 2), Slots({{0, 1}}));
  EXPECT_EQ(PictureCountOf(result.output), 2);
  EXPECT_EQ(SpanOf(result.output, 0), 3);
  EXPECT_EQ(SpanOf(result.output, 1), 3);
  EXPECT_EQ(Bytes(result.output.begin() + kPictureAreaOffset, result.output.end()), (Bytes{7, 8, 0, 7, 8}));
}

TEST(Inventory62, ObjectCount28VisitsObjectsUpTo27) {
  test::Legacy62 doc;
  // 28 is the largest count that a 6.2 layout accepts, with objects 0 to 27; 29 is refused in
  // ObjectCountTooLarge. The test pins the upper end of the walk from the accepted side.
  doc.objectCount(28);
  doc.object(26).kind(1);
  doc.object(27).kind(2).text("last.png");
  const auto result = test::ConvertLayout(doc.bytes(), kVersion62, {{"last.png", {9}}});
  ASSERT_EQ(result.outcome, Outcome::kDone) << test::FirstMessage(result);
  ASSERT_EQ(result.pictures.loaded.size(), 1u);
  EXPECT_EQ(result.pictures.loaded[0].filename(), "last.png");
  // The test does not touch object 25. Its -1 values show that it was visited and that an object
  // fresh from the builder names no picture.
  EXPECT_EQ(SlotsOf(result.output, 25), Slots({}));
  EXPECT_EQ(SlotsOf(result.output, 26), Slots({}));
  EXPECT_EQ(SlotsOf(result.output, 27), Slots({{0, 0}}));
}

// ---------------------------------------------------------------------------
// Failures

struct TooManyCase {
  std::int16_t version;
  std::int16_t objectCount;
  // The text after FailurePrefix. The test compares the message as a whole, so the wording and
  // both numbers have to match.
  std::string description;
};

class ObjectCountTooLarge : public testing::TestWithParam<TooManyCase> {};

// Object 1 names a picture that exists and would load. The empty list of loaded pictures therefore
// shows that the count is checked before the walk begins.
TEST_P(ObjectCountTooLarge, FailsBeforeLoadingAnyPicture) {
  const TooManyCase& c = GetParam();
  const auto result = test::ConvertLayout(test::BuildLegacy(c.version, [&](auto& doc) {
    doc.objectCount(c.objectCount);
    doc.object(1).kind(2).text("logo.png");
  }), c.version, {{"logo.png", {1}}});
  ExpectLoadFailure(result, c.version);
  EXPECT_EQ(test::FirstMessage(result), FailurePrefix(c.version) + c.description);
  EXPECT_TRUE(result.pictures.loaded.empty());
}

// The first three counts are one above the limit of their version: 21, 28 and 26 objects. 32767 is
// the largest value the 16-bit field can hold.
INSTANTIATE_TEST_SUITE_P(
    Counts, ObjectCountTooLarge,
    testing::Values(TooManyCase{kVersion2002, 22, "the layout claims 22 objects, but holds at most 21"},
                    TooManyCase{kVersion62, 29, "the layout claims 29 objects, but holds at most 28"},
                    TooManyCase{kVersion65, 27, "the layout claims 27 objects, but holds at most 26"},
                    TooManyCase{kVersion65, 32767, "the layout claims 32767 objects, but holds at most 26"}),
    [](const auto& info) {
      return std::string(info.param.version == kVersion2002 ? "V2002" : info.param.version == kVersion62 ? "V62" : "V65") +
             "_" + std::to_string(info.param.objectCount);
    });

// The walk ends at the count minus one. For -5 that is -6, and nothing is visited; for -32768 the
// result, -32769, does not fit 16 bits, so this negative count is a failure where the others are
// not.
TEST(ObjectCountOverflow, MinimumCountFailsOnTheSubtraction) {
  test::Legacy62 doc;
  doc.objectCount(-32768);
  const auto result = test::ConvertLayout(doc.bytes(), kVersion62);
  ExpectLoadFailure(result, kVersion62);
  EXPECT_NE(test::FirstMessage(result).find("object count of -32768"), std::string::npos) << test::FirstMessage(result);
}

class MissingPicture : public testing::TestWithParam<std::int16_t> {};

// The message names the object, the picture, the folder and the file.
TEST_P(MissingPicture, FailsNamingTheObjectThePictureAndTheFile) {
  const std::int16_t version = GetParam();
  const auto result = test::ConvertLayout(test::BuildLegacy(version, [](auto& doc) {
    // here.png loads twice, for object 1 and for element 0 of object 2, before element 1 fails.
    // The message must therefore name the object being visited at that moment, not the first one
    // with a picture.
    doc.objectCount(3);
    doc.object(1).kind(2).text("here.png");
    PictureSet(doc.object(2), {{0, "here.png"}, {1, "missing.png"}});
  }), version, {{"here.png", {1}}});
  ExpectLoadFailure(result, version);
  const std::string message = test::FirstMessage(result);
  const std::string context = "object 2 names the picture \"missing.png\", looked for in ";
  // The comparison stops where the folder begins, because the path of the temporary folder is not
  // known to the test. The checks below cover the end of the message.
  ASSERT_EQ(message.substr(0, FailurePrefix(version).size() + context.size()), FailurePrefix(version) + context)
      << message;
  EXPECT_NE(message.find("/graphics: "), std::string::npos) << message;
  EXPECT_TRUE(EndsWith(message, "/graphics/missing.png: the file does not exist")) << message;
}

INSTANTIATE_TEST_SUITE_P(Versions, MissingPicture, testing::Values(kVersion2002, kVersion62, kVersion65),
                         [](const auto& info) {
                           return info.param == kVersion2002 ? "V2002" : info.param == kVersion62 ? "V62" : "V65";
                         });

// A blank single-picture name is still loaded, and names the graphics folder
// itself; so does a name of zero bytes, which trimming does not remove.
TEST(EmptyPictureName, NamesTheGraphicsFolderAndFails) {
  const auto blankText = [](test::Legacy65& doc) { doc.object(1).kind(2).text(""); };
  // Without a call of text() the name stays at the zero bytes of a fresh builder, whereas text("")
  // in the lambda above gives blanks.
  const auto zeroText = [](test::Legacy65& doc) { doc.object(1).kind(2); };
  const auto zeroSetElement = [](test::Legacy65& doc) {
    PictureSet(doc.object(1), {{0, "logo.png"}});
    // The other unused elements are blank and are skipped. Zero bytes are not blanks, so element 4
    // counts as a name although it has no characters.
    doc.object(1).raw().PictureFiles[4].bytes.fill('\0');
  };
  // The unary plus turns the lambdas, which have three different types, into plain function
  // pointers of one type. Without it the braced list could not be deduced.
  for (const auto& setup : {+blankText, +zeroText, +zeroSetElement}) {
    test::Legacy65 doc;
    doc.objectCount(2);
    setup(doc);
    const auto result = test::ConvertLayout(doc.bytes(), kVersion65, {{"logo.png", {1}}});
    ExpectLoadFailure(result, kVersion65);
    EXPECT_TRUE(EndsWith(test::FirstMessage(result), "/graphics: this is a folder, not a picture file")) << test::FirstMessage(result);
  }
}

TEST(PictureName, EndsAtTheFirstZeroByte) {
  test::Legacy65 doc;
  doc.objectCount(2);
  // A reference into the document's own record, so the writes below change the layout that is
  // converted.
  auto& text = doc.object(1).kind(2).raw().Text;
  text.bytes = {};
  // Eight characters are copied without a terminator. Bytes 8 and 9 stay zero from the line above,
  // so the name ends at byte 8, and the 'x' at byte 10 must not become part of it.
  std::string_view("logo.png").copy(text.bytes.data(), 8);
  text.bytes[10] = 'x';  // after the first zero byte: ignored
  const auto result = test::ConvertLayout(doc.bytes(), kVersion65, {{"logo.png", {1}}});
  ASSERT_EQ(result.outcome, Outcome::kDone) << test::FirstMessage(result);
  ASSERT_EQ(result.pictures.loaded.size(), 1u);
  EXPECT_EQ(result.pictures.loaded[0].filename(), "logo.png");
}

// ---------------------------------------------------------------------------
// Finding a name in the graphics folder

// Converts the 6.5 layout `source` in a folder that the test has prepared.
test::ConversionResult ConvertIn(const test::TempDir& dir, const Bytes& source) {
  test::WriteFileBytes(dir / "layout.qbd", source);
  test::ConversionResult result;
  result.state.SourcePath = (dir / "layout.qbd").string();
  result.state.SourceFolder = dir.path().string() + "/";
  result.state.Version = kVersion65;
  result.face.destinationAnswer = (dir / "out.qbd").string();
  result.outcome = RunConversion(result.state, result.face, result.pictures, 26.458334f);
  // A failed run leaves no file, and output then stays empty, which ExpectLoadFailure checks.
  if (fs::exists(dir / "out.qbd")) result.output = test::ReadFileBytes(dir / "out.qbd");
  // Windows removes no file that is open: the pictures close before `dir` goes.
  for (PictureFile& file : result.pictures.files) file.handle = FileHandle();
  return result;
}

// A case fills either `loads` or `errorNames`. An empty `loads` is what sends both test suites
// that use these cases into their failure branch.
struct NameCase {
  std::string name;
  std::string stored;                                   // the layout's name (UTF-8)
  std::vector<std::string> files;                       // made inside the source folder
  std::vector<std::pair<std::string, std::string>> links;  // link inside the source folder, its target
  std::string loads;                                    // file loaded, relative to the source folder
  std::vector<std::string> errorNames;                  // else: texts that the failure names
};

// GoogleTest prints a failing case through this operator; without it, the parameter would appear
// as a dump of raw bytes.
std::ostream& operator<<(std::ostream& os, const NameCase& c) { return os << c.name; }

// These four are parts of the refusal messages, one per reason. The cases look for the quoted
// stored name as well, so a refusal for another reason or of another name does not pass.
const std::string kOutside = "leaves the graphics folder";
const std::string kAbsolute = "is an absolute name";
const std::string kDrive = "names a drive";
const std::string kLinkOut = "is a link that leads out of the graphics folder";

// Both suites below run this list: once through a whole conversion and once through
// ResolvePictureName alone. Files that would be reached by a forbidden name are really made, such
// as secret.png beside the graphics folder, so a refusal cannot be mistaken for a missing file.
std::vector<NameCase> NameCases() {
  // Some failing cases make graphics/x.png just so that the folder exists and the failure comes
  // from the name. A relative link target counts from the link's own folder: "../secret.png" in
  // graphics leads to secret.png beside it. Where a link stays inside, `loads` is the path through
  // the link, not its target.
  return {
      // Letter case and folder separators of Windows names.
      {"CaseOfFile", "Logo.JPG", {"graphics/logo.jpg"}, {}, "graphics/logo.jpg", {}},
      {"BackslashAndCase", "SUB\\Pic.png", {"graphics/sub/pic.png"}, {}, "graphics/sub/pic.png", {}},
      {"Slash", "sub/pic.png", {"graphics/sub/pic.png"}, {}, "graphics/sub/pic.png", {}},
      {"CaseOfGraphicsFolder", "logo.png", {"Graphics/logo.png"}, {}, "Graphics/logo.png", {}},
      {"CaseOfAccentedLetter", "BILD_\xC3\x84.PNG", {"graphics/bild_\xC3\xA4.png"}, {}, "graphics/bild_\xC3\xA4.png", {}},
      {"ExactNamePreferred", "a.png", {"graphics/a.png", "graphics/A.PNG"}, {}, "graphics/a.png", {}},
      {"ExactNamePreferredUpper", "A.PNG", {"graphics/a.png", "graphics/A.PNG"}, {}, "graphics/A.PNG", {}},
      {"LinkInsideTheFolder", "alias.png", {"graphics/real.png"}, {{"graphics/alias.png", "real.png"}},
       "graphics/alias.png", {}},
      // Two files that match equally.
      {"TwoMatches", "a.Png", {"graphics/a.png", "graphics/A.PNG"}, {}, "",
       {"\"a.Png\"", "graphics/a.png", "graphics/A.PNG"}},
      // Names that would leave the graphics folder.
      {"ParentFolder", "..\\secret.png", {"secret.png", "graphics/x.png"}, {}, "", {"\"..\\secret.png\"", kOutside}},
      {"ParentInsideSubfolder", "sub/../../secret.png", {"secret.png", "graphics/sub/x.png"}, {}, "",
       {"\"sub/../../secret.png\"", kOutside}},
      {"AbsoluteName", "/etc/passwd", {"graphics/x.png"}, {}, "", {"\"/etc/passwd\"", kAbsolute}},
      {"AbsoluteBackslash", "\\etc\\passwd", {"graphics/x.png"}, {}, "", {"\"\\etc\\passwd\"", kAbsolute}},
      {"DriveLetter", "C:\\x.png", {"graphics/C:/x.png"}, {}, "", {"\"C:\\x.png\"", kDrive}},
      {"LinkOutOfTheFolder", "link.png", {"secret.png", "graphics/x.png"}, {{"graphics/link.png", "../secret.png"}},
       "", {"\"link.png\"", kLinkOut}},
      {"LinkedSubfolderOutside", "sub/pic.png", {"outside/pic.png", "graphics/x.png"}, {{"graphics/sub", "../outside"}},
       "", {"\"sub/pic.png\"", kLinkOut}},
      {"AbsoluteLinkOut", "abs.png", {"graphics/x.png"}, {{"graphics/abs.png", "/etc/passwd"}}, "",
       {"\"abs.png\"", kLinkOut}},
      {"ChainOfLinksOut", "a.png", {"secret.png", "graphics/x.png"},
       {{"graphics/a.png", "b.png"}, {"graphics/b.png", "../secret.png"}}, "", {"\"a.png\"", kLinkOut}},
      // Links that stay inside, and a graphics folder that is itself a link.
      {"LinkedSubfolderInside", "Alias/pic.png", {"graphics/sub/pic.png"}, {{"graphics/alias", "sub"}},
       "graphics/alias/pic.png", {}},
      {"LinkUpToTheGraphicsFolder", "sub/up.png", {"graphics/real.png", "graphics/sub/x.png"},
       {{"graphics/sub/up.png", "../real.png"}}, "graphics/sub/up.png", {}},
      {"GraphicsFolderIsALink", "logo.png", {"pictures/logo.png"}, {{"graphics", "pictures"}}, "graphics/logo.png", {}},
      // Names that lead nowhere.
      {"MissingSubfolder", "nosub\\pic.png", {"graphics/pic.png"}, {}, "", {"/graphics/nosub/pic.png: the file does not exist"}},
      {"SubfolderIsAFile", "x.png/pic.png", {"graphics/x.png"}, {}, "", {"/graphics/x.png/pic.png: the file does not exist"}},
      {"DanglingLink", "gone.png", {"graphics/x.png"}, {{"graphics/gone.png", "none.png"}}, "",
       {"/graphics/gone.png: the file does not exist"}},
      {"LinkLoop", "loop.png", {"graphics/x.png"}, {{"graphics/loop.png", "loop.png"}}, "",
       {"/graphics/loop.png: the file cannot be read (Too many levels of symbolic links)"}},
  };
}

class PictureNameResolution : public testing::TestWithParam<NameCase> {};

TEST_P(PictureNameResolution, FindsTheFileOrRefusesTheName) {
  const NameCase& c = GetParam();
  test::TempDir dir;
  for (const auto& file : c.files) test::WriteFileBytes(dir / file, Bytes{1, 2, 3});
  // The files come first, because writing them makes the folders in which links are placed.
  // create_symlink does not check its target, which is how the dangling link and the loop can be
  // made.
  for (const auto& [link, target] : c.links) fs::create_symlink(target, dir / link);
  test::Legacy65 doc;
  doc.objectCount(2);
  doc.object(1).kind(2).text(c.stored);
  const auto result = ConvertIn(dir, doc.bytes());

  if (!c.loads.empty()) {
    ASSERT_EQ(result.outcome, Outcome::kDone) << test::FirstMessage(result);
    ASSERT_EQ(result.pictures.loaded.size(), 1u);
    // lexically_normal tidies the text of a path without following links. For "alias.png" the
    // reported path must therefore be graphics/alias.png and not graphics/real.png.
    EXPECT_EQ(result.pictures.loaded[0].lexically_normal(), (dir / c.loads).lexically_normal());
    EXPECT_EQ(SlotsOf(result.output, 1), Slots({{0, 0}}));
  } else {
    ExpectLoadFailure(result, kVersion65);
    EXPECT_TRUE(result.pictures.loaded.empty());
    for (const auto& text : c.errorNames) {
      EXPECT_NE(test::FirstMessage(result).find(text), std::string::npos) << "no " << text << " in: " << test::FirstMessage(result);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Names, PictureNameResolution, testing::ValuesIn(NameCases()),
                         [](const auto& info) { return info.param.name; });

// The same names opened directly, both through openat2 and one component at a
// time (the way on kernels without openat2): the open file is the one named.
class PictureNameOpening : public testing::TestWithParam<std::tuple<NameCase, BeneathOpening>> {};

TEST_P(PictureNameOpening, OpensTheFileOrRefusesTheName) {
  const NameCase& c = std::get<0>(GetParam());
  const BeneathOpening how = std::get<1>(GetParam());
  test::TempDir dir;
  for (const auto& file : c.files) test::WriteFileBytes(dir / file, Bytes{1, 2, 3});
  for (const auto& [link, target] : c.links) fs::create_symlink(target, dir / link);
  // The resolver takes the name in the layout's own encoding, Windows-1252. The accented capital
  // in "BILD_\xC3\x84.PNG" is two bytes in the table and becomes the single byte 0xC4.
  const auto open = [&] { return ResolvePictureName(dir.path().string() + "/", EncodeWin1252(c.stored), how); };

  if (!c.loads.empty()) {
    const PictureFile file = open();
    EXPECT_EQ(file.path.lexically_normal(), (dir / c.loads).lexically_normal());
    // The name comes back as the layout had it, in UTF-8, with its own letter case and separators;
    // the next line checks the name found on disk.
    EXPECT_EQ(file.name, c.stored);
    // The first component, the graphics folder, is cut off: "graphics/sub/pic.png" leaves
    // "sub/pic.png", and "Graphics/logo.png" leaves "logo.png".
    EXPECT_EQ(file.file, c.loads.substr(c.loads.find('/') + 1));
    std::error_code error;
    // The status is taken from the open handle, not from the path. Comparing identities then
    // proves which file was opened, which a correct path alone would not.
    const platform::FileStatus opened = platform::StatusOf(file.handle.file(), error);
    ASSERT_FALSE(error) << error.message();
    EXPECT_EQ(opened.id, platform::IdentityOf(dir / c.loads));
  } else {
    try {
      open();
      // Reached when the resolver returns instead of throwing. An exception of another type is not
      // caught here, and GoogleTest reports it as a failure.
      ADD_FAILURE() << "no PictureError";
    } catch (const PictureError& error) {
      for (const auto& text : c.errorNames) EXPECT_NE(std::string(error.what()).find(text), std::string::npos) << "no " << text << " in: " << error.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Names, PictureNameOpening,
                         testing::Combine(testing::ValuesIn(NameCases()),
                                          testing::Values(BeneathOpening::kAutomatic, BeneathOpening::kPerComponent)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name +
                                  (std::get<1>(info.param) == BeneathOpening::kAutomatic ? "_Automatic" : "_PerComponent");
                         });

// A FIFO is refused at once: opening it for reading must not wait for a
// writer, which never comes.
TEST(PictureName, AFifoIsRefusedWithoutBlocking) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "graphics" / "x.png", Bytes{1});
  // Where a FIFO cannot be made, the reason comes back as text and the test is skipped. The write
  // above is needed first, since it makes the graphics folder.
  if (const auto why = test::MakeFifo(dir / "graphics" / "pipe.png"); !why.empty()) GTEST_SKIP() << why;
  test::Legacy65 doc;
  // The capital P differs from the file on disk, so the lookup without regard to letter case runs
  // too; the message must end with the name found, pipe.png.
  doc.objectCount(2).object(1).kind(2).text("Pipe.png");
  // An open that waits for a writer cannot be interrupted from inside the test. The conversion
  // therefore runs in a child process with a limit of 20 seconds, and an empty result means that
  // it did not end in time.
  const auto message =
      test::InChildProcess([&] { return test::FirstMessage(ConvertIn(dir, doc.bytes())); }, std::chrono::seconds(20));
  ASSERT_TRUE(message.has_value()) << "converting a layout that names a FIFO did not end within 20 s";
  EXPECT_TRUE(EndsWith(*message, "/graphics/pipe.png: this is not an ordinary file")) << *message;
}

// What is encoded is the file that was opened when the layout was loaded,
// even when its name leads elsewhere by the time the pictures are encoded.
TEST(PictureName, ASwapAfterLoadingDoesNotChangeWhatIsEmbedded) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "graphics" / "logo.png", Bytes{1, 2, 3});
  // The two files differ in content, 1 2 3 against 7 7 7, so the bytes in the output tell which
  // one was embedded.
  test::WriteFileBytes(dir / "secret.png", Bytes{7, 7, 7});
  test::Legacy65 doc;
  doc.objectCount(2).object(1).kind(2).text("logo.png");
  test::WriteFileBytes(dir / "layout.qbd", doc.bytes());

  // The steps of ConvertIn are repeated here because beforeEncoding has to be set on the picture
  // list before the conversion starts.
  test::ConversionResult result;
  result.state.SourcePath = (dir / "layout.qbd").string();
  result.state.SourceFolder = dir.path().string() + "/";
  result.state.Version = kVersion65;
  result.face.destinationAnswer = (dir / "out.qbd").string();
  // Runs after the layout has been loaded and before the picture is encoded. By then the file is
  // held open by its handle, so removing its name does not take its content away.
  result.pictures.beforeEncoding = [&](int) {
    fs::remove(dir / "graphics" / "logo.png");
    fs::create_symlink("../secret.png", dir / "graphics" / "logo.png");
  };
  result.outcome = RunConversion(result.state, result.face, result.pictures, 26.458334f);
  ASSERT_EQ(result.outcome, Outcome::kDone) << test::FirstMessage(result);
  // Shows that the encoding step was reached, and with it the swap; otherwise the bytes checked
  // below would prove nothing.
  ASSERT_EQ(result.pictures.encodeCalls, 1);
  const Bytes output = test::ReadFileBytes(dir / "out.qbd");
  EXPECT_EQ(Bytes(output.begin() + kPictureAreaOffset, output.end()), (Bytes{1, 2, 3}));
}

// Two folders that both match "graphics" without regard to letter case: only
// a picture that is looked up there is ambiguous, not the layout as such.
TEST(GraphicsFolder, TwoCandidatesFailOnlyWhenAPictureIsNeeded) {
  const auto convertWithTwoFolders = [](std::int16_t kind) {
    test::TempDir dir;
    test::WriteFileBytes(dir / "Graphics" / "logo.png", Bytes{1});
    test::WriteFileBytes(dir / "GRAPHICS" / "logo.png", Bytes{2});
    // On a file system that ignores letter case both paths are one folder and there is no
    // ambiguity to test. The empty optional tells the caller to skip.
    if (fs::equivalent(dir / "Graphics", dir / "GRAPHICS")) return std::optional<test::ConversionResult>();
    test::Legacy65 doc;
    doc.objectCount(2).object(1).kind(kind).text("logo.png");
    return std::optional<test::ConversionResult>(ConvertIn(dir, doc.bytes()));
  };

  // Kind 1 names no picture and kind 2 does, though both objects hold the same text. The folder is
  // thus looked for in the second conversion alone.
  const auto withoutPictures = convertWithTwoFolders(1);
  if (!withoutPictures) GTEST_SKIP() << "the file system does not tell Graphics from GRAPHICS";
  EXPECT_EQ(withoutPictures->outcome, Outcome::kDone) << test::FirstMessage(*withoutPictures);

  // This optional needs no check of its own: the first call has already shown that the file system
  // keeps the two folders apart.
  const auto withPicture = convertWithTwoFolders(2);
  ExpectLoadFailure(*withPicture, kVersion65);
  for (const std::string text : {"\"logo.png\"", "/Graphics", "/GRAPHICS"}) {
    EXPECT_NE(test::FirstMessage(*withPicture).find(text), std::string::npos)
        << "no " << text << " in: " << test::FirstMessage(*withPicture);
  }
}

// A failed picture names the folder it was looked for in, as the resolver
// found it, whatever the letter case of its name.
TEST(GraphicsFolder, AFailureNamesTheFolderFound) {
  test::TempDir dir;
  test::WriteFileBytes(dir / "Graphics" / "logo.png", Bytes{1});
  if (fs::exists(dir / "graphics")) GTEST_SKIP() << "the file system does not tell graphics from Graphics";
  test::Legacy65 doc;
  doc.objectCount(2).object(1).kind(2).text("missing.png");
  const auto result = ConvertIn(dir, doc.bytes());
  ExpectLoadFailure(result, kVersion65);
  const std::string folder = (dir / "Graphics").string();
  // The message is compared whole. The folder has to appear as "Graphics", the spelling on disk,
  // both where the picture was looked for and in the path of the missing file.
  EXPECT_EQ(test::FirstMessage(result), FailurePrefix(kVersion65) + "object 1 names the picture \"missing.png\", looked for in " +
                                            folder + ": " + folder + "/missing.png: the file does not exist");
}

}  // namespace
}  // namespace qbd
