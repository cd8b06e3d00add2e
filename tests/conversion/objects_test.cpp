// Badge-object conversion, checked on the object table of the written 7.0
// file: the font-size, size and Value11 rules as tables, the fixed settings of
// kinds 9 and 10, the copied and fixed fields, and the converted slot range.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "conversion/conversion.hpp"
#include "conversion/identify.hpp"
#include "formats/records70.hpp"
#include "support/fakes.hpp"
#include "support/files.hpp"
#include "support/legacy_builder.hpp"

namespace qbd {
namespace {

// Byte position of slot 0 of the object table in the written file. Slots follow one another
// without gaps, so slot n begins at 93964 + 2048 * n; slot 4, for example, begins at 102156.
constexpr std::size_t kObjectTableOffset = 93964;
constexpr std::size_t kObjectSize = 2048;
// Width in bytes of one entry of the Parameters field. Entries are fixed-width text padded with
// blanks, so parameter 14 begins 700 bytes into the field.
constexpr std::size_t kParameterSize = 50;
// 0x00FFFFFF, which is stored in the file as the bytes FF FF FF 00.
constexpr std::int32_t kWhite = 16777215;
// Width of one screen pixel in hundredths of a millimetre: 2540 / 96, rounded to single precision.
// Keep it a float, because the size rule is checked on digits that depend on that rounding.
constexpr float kPixelAt96Dpi = 26.458334f;

std::string Blanks(std::size_t length) { return std::string(length, ' '); }
std::string Zeros(std::size_t length) { return std::string(length, '\0'); }
// Cuts the text to the length first and then fills up with blanks, so the result has exactly
// `length` characters for any input.
std::string Padded(std::string_view text, std::size_t length) {
  std::string out(text.substr(0, length));
  out.resize(length, ' ');
  return out;
}

const char* VersionName(std::int16_t version) {
  return version == kVersion2002 ? "2002" : version == kVersion62 ? "62" : "65";
}
// Highest slot that the conversion fills, inclusive: 21 slots for a 2002 document and 26 for 6.x.
// Loops over the converted slots therefore run with <=.
int LastSlot(std::int16_t version) { return version == kVersion2002 ? 20 : 25; }

// Byte offset of `field` of 7.0 object `slot` in the written file.
std::size_t At(int slot, std::string_view field) {
  // The field is looked up by name in the 7.0 record layout, so the tests follow the record
  // definition; only the table start and the record size are written out here.
  return kObjectTableOffset + kObjectSize * static_cast<std::size_t>(slot) + OffsetOf<BadgeObject70>(field);
}
// Parameters are counted from 0 within the slot, and no bound is checked: too large a p would
// address the fields that follow.
std::size_t ParameterAt(int slot, int p) { return At(slot, "Parameters") + kParameterSize * static_cast<std::size_t>(p); }

std::int16_t Int16Of(const Bytes& file, int slot, std::string_view field) { return test::Int16At(file, At(slot, field)); }
std::int32_t Int32Of(const Bytes& file, int slot, std::string_view field) { return test::Int32At(file, At(slot, field)); }
double DoubleOf(const Bytes& file, int slot, std::string_view field) { return test::DoubleAt(file, At(slot, field)); }
std::string ParameterOf(const Bytes& file, int slot, int p) { return test::TextAt(file, ParameterAt(slot, p), kParameterSize); }
// Returns the whole 2048-byte record, so that a comparison also catches bytes written to a field
// that no test names.
std::string SlotBytes(const Bytes& file, int slot) {
  return test::TextAt(file, kObjectTableOffset + kObjectSize * static_cast<std::size_t>(slot), kObjectSize);
}

// Builds a legacy document, lets `setup` change it, and converts it. The setup is a template
// parameter so that lambdas taking `auto& doc` can be passed without naming the document type. The
// pixel size defaults to a 96 dpi screen and matters to the enlarged picture kinds.
template <class Setup>
test::ConversionResult Convert(std::int16_t version, Setup setup, float pixelSize = kPixelAt96Dpi) {
  return test::ConvertLayout(test::BuildLegacy(version, setup), version, {}, pixelSize);
}


// A failed mapping: the save message with the critical icon, nothing written.
void ExpectSaveFailure(const test::ConversionResult& result, const std::string& description) {
  // The outcome is checked without stopping, so that a wrong outcome still shows the message
  // checks below it.
  EXPECT_EQ(result.outcome, Outcome::kFailed);
  // Must stop here on a mismatch, since the next lines read messages[0]. The stop leaves this
  // helper only; the calling test goes on.
  ASSERT_EQ(result.face.messages.size(), 1u);
  EXPECT_EQ(result.face.messages[0].text, "Error while saving the file: " + description);
  EXPECT_EQ(result.face.messages[0].icon, MessageIcon::kCritical);
  EXPECT_EQ(result.face.status(), FailureText());
  EXPECT_TRUE(result.output.empty());
}

// ---------------------------------------------------------------------------
// Font-size rule and its warning

struct FontSizeCase {
  // Becomes the last part of the test name, so it must be unique within the suite and hold only
  // letters, digits and underscores.
  std::string name;
  std::int16_t version;
  std::int16_t kind;
  std::int16_t legacy;
  std::int16_t expected;
  // Expected state of the font-size warning for the whole document. The other slots keep the
  // builder's defaults, so a false here also says that none of those raises it.
  bool warning;
  // Slot that receives the kind and the size. It must lie in the converted range of the version:
  // at most 20 for 2002 and 25 for 6.x.
  int slot = 1;
};

// googletest prints the parameter of a failed case through this operator; without it the report
// would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const FontSizeCase& c) { return os << c.name; }

class FontSizeRule : public testing::TestWithParam<FontSizeCase> {};

// The size under test goes into one slot. The warning depends on the legacy size and not on the
// written one: a kind 9 object of size 11 warns although its size is then fixed at 8.
TEST_P(FontSizeRule, RescalesAndWarnsFor9And11) {
  const FontSizeCase& c = GetParam();
  const auto result = Convert(c.version, [&](auto& doc) { doc.object(c.slot).kind(c.kind).fontSize(c.legacy); });
  // Stops on failure, because a failed conversion leaves the output empty and the field reads
  // below would have nothing to read.
  ASSERT_EQ(result.outcome, Outcome::kDone) << test::FirstMessage(result);
  EXPECT_EQ(Int16Of(result.output, c.slot, "FontSize"), c.expected);
  EXPECT_EQ(result.state.Warnings.FontSizeWarning, c.warning);
  EXPECT_FALSE(result.state.Warnings.WebcamWarning);
}

// Ties show the rounding: 13 / 2 = 6.5 goes down to 6, while 15 / 2 = 7.5 goes up to 8. At the top
// of the range 32767 / 2 = 16383.5 gives 16384, which still fits in 16 bits. The last two rows use
// kind 0 in the final slot, so an object without a kind is rescaled and can warn too.
INSTANTIATE_TEST_SUITE_P(
    Rules, FontSizeRule,
    testing::Values(
        // Half the size above 12, rounded to the nearest, ties to even.
        FontSizeCase{"Size12", kVersion65, 1, 12, 6, false}, FontSizeCase{"Size13", kVersion65, 1, 13, 6, false},
        FontSizeCase{"Size14", kVersion65, 1, 14, 7, false}, FontSizeCase{"Size15", kVersion65, 1, 15, 8, false},
        FontSizeCase{"Size16", kVersion65, 1, 16, 8, false}, FontSizeCase{"Size17", kVersion65, 1, 17, 8, false},
        FontSizeCase{"Size18", kVersion65, 1, 18, 9, false}, FontSizeCase{"Size19", kVersion65, 1, 19, 10, false},
        FontSizeCase{"Size20", kVersion65, 1, 20, 10, false}, FontSizeCase{"Size21", kVersion65, 1, 21, 10, false},
        FontSizeCase{"Size22", kVersion65, 1, 22, 11, false}, FontSizeCase{"Size23", kVersion65, 1, 23, 12, false},
        FontSizeCase{"Size24", kVersion65, 1, 24, 12, false}, FontSizeCase{"Size25", kVersion65, 1, 25, 12, false},
        FontSizeCase{"Size26", kVersion65, 1, 26, 13, false}, FontSizeCase{"Size36", kVersion65, 1, 36, 18, false},
        FontSizeCase{"Size72", kVersion65, 1, 72, 36, false},
        FontSizeCase{"Size32767", kVersion65, 1, 32767, 16384, false},
        // 12 and below give 6; only 9 and 11 warn.
        FontSizeCase{"Size8", kVersion65, 1, 8, 6, false}, FontSizeCase{"Size10", kVersion65, 1, 10, 6, false},
        FontSizeCase{"Size9Warns", kVersion65, 1, 9, 6, true}, FontSizeCase{"Size11Warns", kVersion65, 1, 11, 6, true},
        FontSizeCase{"Size0", kVersion65, 1, 0, 6, false}, FontSizeCase{"SizeNegative", kVersion65, 1, -4, 6, false},
        FontSizeCase{"SizeMinus32768", kVersion65, 1, -32768, 6, false},
        // The same rule in the other versions, for every kind and every slot.
        FontSizeCase{"Size9Warns_2002", kVersion2002, 1, 9, 6, true},
        FontSizeCase{"Size15_2002", kVersion2002, 1, 15, 8, false},
        FontSizeCase{"Size11Warns_62", kVersion62, 1, 11, 6, true},
        FontSizeCase{"Size25_62", kVersion62, 1, 25, 12, false},
        FontSizeCase{"PictureSize9Warns", kVersion65, 2, 9, 6, true},
        FontSizeCase{"Kind9Size11WarnsAndGives8", kVersion65, 9, 11, 8, true},
        FontSizeCase{"Kind9Size24Gives8", kVersion2002, 9, 24, 8, false},
        FontSizeCase{"Slot0", kVersion62, 1, 20, 10, false, 0},
        FontSizeCase{"EmptyLastSlotWarns_2002", kVersion2002, 0, 11, 6, true, 20},
        FontSizeCase{"EmptyLastSlotWarns_65", kVersion65, 0, 9, 6, true, 25}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Size rule

struct SizeCase {
  std::string name;
  std::int16_t version;
  std::int16_t kind;
  // Legacy sizes are 16-bit integers, whereas 7.0 stores doubles; hence the expected values below
  // have another type and may leave the 16-bit range.
  std::int16_t width;
  std::int16_t height;
  float pixelSize;
  double expectedWidth;
  double expectedHeight;
  bool webcamWarning;
};

std::ostream& operator<<(std::ostream& os, const SizeCase& c) { return os << c.name; }

// A picture grows by two screen pixels per dimension, summed in double
// precision from the single-precision pixel size.
double Enlarged(float pixelSize, std::int16_t legacy) { return 2.0 * static_cast<double>(pixelSize) + legacy; }

// Rows are built in code so that the common cases can be repeated for each version. The version
// suffix keeps their names distinct, which googletest requires.
std::vector<SizeCase> SizeCases() {
  std::vector<SizeCase> rows;
  for (const std::int16_t version : {kVersion2002, kVersion62, kVersion65}) {
    const std::string v = VersionName(version);
    // Webcam: Width = 2910 / (3600 / Height); the legacy width is ignored.
    rows.push_back({"Webcam3600_" + v, version, 8, 1000, 3600, kPixelAt96Dpi, 2910, 3600, true});
    // 3600 / 1800 = 2 and 2910 / 2 = 1455. The legacy width of -7 would show up in the result if
    // it were used.
    rows.push_back({"Webcam1800_" + v, version, 8, -7, 1800, kPixelAt96Dpi, 1455, 1800, true});
    // Pictures of kinds 2 and 3 are enlarged in every version.
    rows.push_back({"Kind2_" + v, version, 2, 1000, 500, kPixelAt96Dpi, Enlarged(kPixelAt96Dpi, 1000),
                    Enlarged(kPixelAt96Dpi, 500), false});
    rows.push_back({"Kind3_" + v, version, 3, 1000, 500, kPixelAt96Dpi, Enlarged(kPixelAt96Dpi, 1000),
                    Enlarged(kPixelAt96Dpi, 500), false});
    // Other kinds keep their size.
    rows.push_back({"Kind1_" + v, version, 1, 1000, 500, kPixelAt96Dpi, 1000, 500, false});
    // The fixed settings of kind 9 do not extend to its size: a negative width and the largest
    // height both pass through unchanged.
    rows.push_back({"Kind9_" + v, version, 9, -5, 32767, kPixelAt96Dpi, -5, 32767, false});
  }
  // Kind 10 is a picture in 6.x documents only.
  rows.push_back({"Kind10_2002", kVersion2002, 10, 1000, 500, kPixelAt96Dpi, 1000, 500, false});
  // The 2002 row above expects a plain 1000 by 500 for the same object, so the version decides
  // here, not the kind alone.
  rows.push_back({"Kind10_62", kVersion62, 10, 1000, 500, kPixelAt96Dpi, Enlarged(kPixelAt96Dpi, 1000),
                  Enlarged(kPixelAt96Dpi, 500), false});
  rows.push_back({"Kind10_65", kVersion65, 10, 1000, 500, kPixelAt96Dpi, Enlarged(kPixelAt96Dpi, 1000),
                  Enlarged(kPixelAt96Dpi, 500), false});
  // The webcam ratio with a fraction, and with a negative height.
  rows.push_back({"Webcam7", kVersion65, 8, 0, 7, kPixelAt96Dpi, 2910.0 / (3600.0 / 7.0), 7, true});
  // 3600 / -3600 = -1, so the width becomes -2910. A negative height is converted with its sign;
  // only a height of 0 makes the division fail.
  rows.push_back({"WebcamNegative", kVersion65, 8, 0, -3600, kPixelAt96Dpi, -2910, -3600, true});
  // Another screen, and the extremes of a legacy size.
  rows.push_back({"Kind2At192Dpi", kVersion65, 2, 1000, 500, 13.229167f, Enlarged(13.229167f, 1000),
                  Enlarged(13.229167f, 500), false});
  // -32768 becomes about -32715.08 and 32767 becomes about 32819.92. The second is above the
  // 16-bit maximum, so the sum must not pass through a 16-bit value.
  rows.push_back({"Kind2Extremes", kVersion62, 2, -32768, 32767, kPixelAt96Dpi, Enlarged(kPixelAt96Dpi, -32768),
                  Enlarged(kPixelAt96Dpi, 32767), false});
  return rows;
}

class SizeRule : public testing::TestWithParam<SizeCase> {};

// Both dimensions are compared as doubles within a few units in the last place, which leaves room
// for a different order of division but not for a single-precision result. The webcam warning is
// expected for kind 8 alone.
TEST_P(SizeRule, SetsWidthAndHeight) {
  const SizeCase& c = GetParam();
  const auto result =
      Convert(c.version, [&](auto& doc) { doc.object(2).kind(c.kind).width(c.width).height(c.height); }, c.pixelSize);
  ASSERT_EQ(result.outcome, Outcome::kDone) << test::FirstMessage(result);
  EXPECT_DOUBLE_EQ(DoubleOf(result.output, 2, "Width"), c.expectedWidth);
  EXPECT_DOUBLE_EQ(DoubleOf(result.output, 2, "Height"), c.expectedHeight);
  EXPECT_EQ(result.state.Warnings.WebcamWarning, c.webcamWarning);
}

INSTANTIATE_TEST_SUITE_P(Rules, SizeRule, testing::ValuesIn(SizeCases()),
                         [](const auto& info) { return info.param.name; });

// Expected values are written out here instead of coming from Enlarged, so an error in that helper
// cannot hide one in the conversion.
TEST(SizeRuleAt96Dpi, PictureGrowsBy52Point916668) {
  const auto result = Convert(kVersion65, [](auto& doc) { doc.object(1).kind(2).width(1000).height(500); });
  ASSERT_EQ(result.outcome, Outcome::kDone) << test::FirstMessage(result);
  // The tolerance tells the two precisions apart: a pixel size computed in double would give
  // 1052.9166667, about 1.3e-6 away and outside the 5e-7 allowed.
  EXPECT_NEAR(DoubleOf(result.output, 1, "Width"), 1052.916668, 5e-7);
  EXPECT_NEAR(DoubleOf(result.output, 1, "Height"), 552.916668, 5e-7);
}

// An inch is 2540 hundredths of a millimetre, so the values are 2540 / 96 and 2540 / 192. They are
// compared exactly, as floats, because the rounded value feeds into the written picture sizes.
TEST(PixelSize, IsTheSinglePrecisionWidthOfOnePixelInHundredthsOfAMillimetre) {
  EXPECT_EQ(PixelSizeFromDpi(96), 26.458334f);
  EXPECT_EQ(PixelSizeFromDpi(192), 13.229167f);
}

TEST(SizeRuleWebcam, EmptySlotBeyondObjectCountRaisesTheWarning) {
  const auto result = Convert(kVersion2002, [](auto& doc) {
    // The document declares two objects, yet slot 20 is still converted: the range is fixed by the
    // version and not by the object count.
    doc.objectCount(2);
    // Slot 20 is the last one converted for 2002. The height must not be 0, or the conversion
    // would fail before it could warn.
    doc.object(20).kind(8).height(3600);
  });
  ASSERT_EQ(result.outcome, Outcome::kDone) << test::FirstMessage(result);
  EXPECT_TRUE(result.state.Warnings.WebcamWarning);
  EXPECT_NE(result.face.status().find("the picture from the webcam is widened"), std::string::npos);
}

class WebcamHeightZero : public testing::TestWithParam<std::int16_t> {};

// Plain floating-point arithmetic would turn 3600 / 0 into infinity and the width into 0. The
// conversion must report a failure instead, name the slot, and leave no partial file behind.
TEST_P(WebcamHeightZero, FailsWithDivisionByZeroAndWritesNothing) {
  const auto result = Convert(GetParam(), [](auto& doc) { doc.object(3).kind(8).width(1000).height(0); });
  ExpectSaveFailure(result, "Division by zero: object 3 is a webcam picture (kind 8) of height 0");
}

INSTANTIATE_TEST_SUITE_P(Versions, WebcamHeightZero, testing::Values(kVersion2002, kVersion62, kVersion65),
                         [](const auto& info) { return std::string("V") + VersionName(info.param); });

// ---------------------------------------------------------------------------
// Value11 renumbering

struct Value11Case {
  std::string name;
  std::int16_t version;
  std::int16_t kind;
  std::int16_t legacy;
  // Value expected in the written file, still a 16-bit integer. Cases whose sum does not fit are
  // kept in Value11OverflowCase.
  std::int16_t expected;
};

std::ostream& operator<<(std::ostream& os, const Value11Case& c) { return os << c.name; }

class Value11Rule : public testing::TestWithParam<Value11Case> {};

// The result depends on version, kind and legacy value together, so each row sets all three and
// the slot stays the same.
TEST_P(Value11Rule, Renumbers) {
  const Value11Case& c = GetParam();
  const auto result = Convert(c.version, [&](auto& doc) { doc.object(4).kind(c.kind).height(100).value11(c.legacy); });
  ASSERT_EQ(result.outcome, Outcome::kDone) << test::FirstMessage(result);
  EXPECT_EQ(Int16Of(result.output, 4, "Value11"), c.expected);
}

// The order of the cases matters for kind 10 of 6.x: 11 gives 13, since the 2 is added without
// first looking at the 11-becomes-1 exception. In 2002 the same object gives 1. The Max rows hold
// the largest legacy value that still fits: 32766 where 1 is added, 32765 where 2 is added.
INSTANTIATE_TEST_SUITE_P(
    Rules, Value11Rule,
    testing::Values(
        // Most kinds: plus 1, except that 11 becomes 1.
        Value11Case{"Minus1", kVersion65, 1, -1, 0}, Value11Case{"Zero", kVersion65, 1, 0, 1},
        Value11Case{"Ten", kVersion65, 1, 10, 11}, Value11Case{"Eleven", kVersion65, 1, 11, 1},
        Value11Case{"Twelve", kVersion65, 1, 12, 13}, Value11Case{"Max", kVersion65, 1, 32766, 32767},
        Value11Case{"Min", kVersion65, 1, -32768, -32767}, Value11Case{"Eleven_2002", kVersion2002, 1, 11, 1},
        Value11Case{"Zero_62", kVersion62, 0, 0, 1},
        // Kind 6 keeps 0.
        Value11Case{"Kind6Zero", kVersion65, 6, 0, 0}, Value11Case{"Kind6Zero_2002", kVersion2002, 6, 0, 0},
        Value11Case{"Kind6Eleven", kVersion62, 6, 11, 1}, Value11Case{"Kind6Five", kVersion65, 6, 5, 6},
        // Kind 10 of 6.x adds 2 before any other case; in 2002 it is an ordinary kind.
        Value11Case{"Kind10Four_62", kVersion62, 10, 4, 6}, Value11Case{"Kind10Four_65", kVersion65, 10, 4, 6},
        Value11Case{"Kind10Eleven_65", kVersion65, 10, 11, 13}, Value11Case{"Kind10Zero_62", kVersion62, 10, 0, 2},
        Value11Case{"Kind10Max_65", kVersion65, 10, 32765, 32767},
        Value11Case{"Kind10Four_2002", kVersion2002, 10, 4, 5},
        Value11Case{"Kind10Eleven_2002", kVersion2002, 10, 11, 1},
        Value11Case{"Kind10Max_2002", kVersion2002, 10, 32766, 32767},
        // Kind 9: 0 for 2002 and 6.2, unchanged for 6.5, never an overflow.
        Value11Case{"Kind9_2002", kVersion2002, 9, 5, 0}, Value11Case{"Kind9_62", kVersion62, 9, 5, 0},
        Value11Case{"Kind9_65", kVersion65, 9, 5, 5}, Value11Case{"Kind9Max_65", kVersion65, 9, 32767, 32767},
        Value11Case{"Kind9Max_2002", kVersion2002, 9, 32767, 0}),
    [](const auto& info) { return info.param.name; });

struct Value11OverflowCase {
  std::string name;
  std::int16_t version;
  std::int16_t kind;
  std::int16_t legacy;
  // Amount that the rule adds, as quoted in the error message: 2 for kind 10 of 6.x and 1 in the
  // other rows.
  int increment;
};

std::ostream& operator<<(std::ostream& os, const Value11OverflowCase& c) { return os << c.name; }

class Value11Overflow : public testing::TestWithParam<Value11OverflowCase> {};

// One value out of range fails the whole document; it is neither wrapped to a negative number nor
// clamped. For 32766 and an increment of 2 the message ends in "object 4 of 32766 plus 2 does not
// fit in 16 bits".
TEST_P(Value11Overflow, FailsAndWritesNothing) {
  const Value11OverflowCase& c = GetParam();
  const auto result = Convert(c.version, [&](auto& doc) { doc.object(4).kind(c.kind).height(100).value11(c.legacy); });
  ExpectSaveFailure(result, "Overflow: the Value11 of object 4 of " + std::to_string(c.legacy) + " plus " +
                                std::to_string(c.increment) + " does not fit in 16 bits");
}

// 32766 + 2 = 32768 is just past the limit, the counterpart of the passing 32765 row above. Kind 9
// has no row because nothing is added to its value.
INSTANTIATE_TEST_SUITE_P(Rules, Value11Overflow,
                         testing::Values(Value11OverflowCase{"Kind1_2002", kVersion2002, 1, 32767, 1},
                                         Value11OverflowCase{"Kind1_62", kVersion62, 1, 32767, 1},
                                         Value11OverflowCase{"Kind1_65", kVersion65, 1, 32767, 1},
                                         Value11OverflowCase{"Kind6_65", kVersion65, 6, 32767, 1},
                                         Value11OverflowCase{"Kind10_2002", kVersion2002, 10, 32767, 1},
                                         Value11OverflowCase{"Kind10Max_62", kVersion62, 10, 32767, 2},
                                         Value11OverflowCase{"Kind10BelowMax_62", kVersion62, 10, 32766, 2},
                                         Value11OverflowCase{"Kind10BelowMax_65", kVersion65, 10, 32766, 2}),
                         [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Kinds 9 and 10

class PerVersion : public testing::TestWithParam<std::int16_t> {};

TEST_P(PerVersion, Kind9GetsFixedSettings) {
  const std::int16_t version = GetParam();
  const auto result = Convert(version, [](auto& doc) {
    // Each input differs from the fixed result, so a copied value would be noticed: size 24 would
    // otherwise give 12, the colour must become 0, and the -3 must not turn up among the
    // parameters as it does for kind 10.
    doc.object(5).kind(9).fontSize(24).color1(0x123456).value19(-3).height(100);
  });
  ASSERT_EQ(result.outcome, Outcome::kDone) << test::FirstMessage(result);
  const Bytes& file = result.output;
  EXPECT_EQ(Int16Of(file, 5, "FontSize"), 8);
  EXPECT_EQ(Int32Of(file, 5, "Color1"), 0);
  EXPECT_EQ(Int32Of(file, 5, "Color2"), kWhite);
  EXPECT_EQ(Int16Of(file, 5, "Value9"), 1);
  EXPECT_EQ(Int16Of(file, 5, "Value13"), 6);
  EXPECT_EQ(Int16Of(file, 5, "Kind"), 9);
  // The first three parameters hold the text "0", not a binary zero; the other eleven written ones
  // are blank.
  for (int p = 0; p < 3; ++p) EXPECT_EQ(ParameterOf(file, 5, p), "0" + Blanks(49)) << "parameter " << p;
  for (int p = 3; p < 14; ++p) EXPECT_EQ(ParameterOf(file, 5, p), Blanks(50)) << "parameter " << p;
}

// In 6.x the first two parameters are constant texts and the third is Value19 in decimal, sign
// included. In 2002 kind 10 is an ordinary kind, so the same input leaves the three blank.
TEST_P(PerVersion, Kind10CarriesParametersIn6xOnly) {
  const std::int16_t version = GetParam();
  // The extremes show that the full 16-bit range is written: -32768 takes six characters, followed
  // by 44 blanks.
  for (const std::int16_t value19 : {std::int16_t{-3}, std::int16_t{0}, std::int16_t{32767}, std::int16_t{-32768}}) {
    SCOPED_TRACE("Value19 " + std::to_string(value19));
    const auto result = Convert(version, [&](auto& doc) { doc.object(1).kind(10).value19(value19).height(100); });
    ASSERT_EQ(result.outcome, Outcome::kDone) << test::FirstMessage(result);
    if (version == kVersion2002) {
      for (int p = 0; p < 3; ++p) EXPECT_EQ(ParameterOf(result.output, 1, p), Blanks(50)) << "parameter " << p;
    } else {
      EXPECT_EQ(ParameterOf(result.output, 1, 0), Padded("0", 50));
      EXPECT_EQ(ParameterOf(result.output, 1, 1), Padded("2", 50));
      EXPECT_EQ(ParameterOf(result.output, 1, 2), Padded(std::to_string(value19), 50));
    }
    // Holds in both branches: no version carries a fourth parameter for this kind.
    EXPECT_EQ(ParameterOf(result.output, 1, 3), Blanks(50));
  }
}

// ---------------------------------------------------------------------------
// Copied and fixed fields

TEST_P(PerVersion, CopiesTheLegacyFields) {
  const std::int16_t version = GetParam();
  // The last converted slot is used, so a range that ends one slot early fails here too.
  const int slot = LastSlot(version);
  const auto result = Convert(version, [&](auto& doc) {
    // Fields are set directly on the legacy record. Most numbers match their field's name and some
    // are negative, so swapped fields or a lost sign become visible.
    auto& o = doc.object(slot).raw();
    // Clearing the array first puts zero bytes after the three characters. The copy must keep both
    // the trailing blank and the zeros, without trimming or padding with blanks.
    o.Text.bytes = {};
    o.Text.bytes[0] = 'H';
    o.Text.bytes[1] = 'i';
    o.Text.bytes[2] = ' ';  // then zero bytes to the end
    o.Text2.bytes.fill('t');
    o.Value1 = 1;
    o.Value2 = -2;
    o.Value3 = 3;
    o.Value4 = 4;
    o.Value5 = 5;
    o.Value6 = -6;
    o.Value7 = 7;
    o.Value8 = 8;
    o.Value10 = 10;
    o.Value12 = -12;
    o.Value14 = 14;
    o.Value19 = 19;
    // The top bit is set, so the cast gives a negative number. It checks that a colour is carried
    // over with all its 32 bits.
    o.Color1 = static_cast<std::int32_t>(0x80FF0102u);
    // The two ends of the 16-bit range, which must arrive as the same whole numbers in double.
    o.Left = -32768;
    o.Top = 32767;
    o.Kind = 7;
  });
  ASSERT_EQ(result.outcome, Outcome::kDone) << test::FirstMessage(result);
  const Bytes& file = result.output;
  EXPECT_EQ(test::TextAt(file, At(slot, "Text"), 150), std::string("Hi ") + Zeros(147));
  EXPECT_EQ(test::TextAt(file, At(slot, "Text2"), 150), std::string(150, 't'));
  // Value9, Value11 and Value13 are left out because they are not copied: two are fixed and one is
  // renumbered.
  const std::vector<std::pair<std::string_view, std::int16_t>> values = {
      {"Value1", 1}, {"Value2", -2}, {"Value3", 3},    {"Value4", 4},   {"Value5", 5},
      {"Value6", -6}, {"Value7", 7}, {"Value8", 8},    {"Value10", 10}, {"Value12", -12},
      {"Value14", 14}, {"Kind", 7}};
  for (const auto& [field, value] : values) EXPECT_EQ(Int16Of(file, slot, field), value) << field;
  // Compared as bytes, which settles the stored order: 0x80FF0102 is written with its lowest byte
  // first.
  EXPECT_EQ(test::TextAt(file, At(slot, "Color1"), 4), std::string("\x02\x01\xFF\x80", 4));
  EXPECT_EQ(DoubleOf(file, slot, "Left"), -32768.0);
  EXPECT_EQ(DoubleOf(file, slot, "Top"), 32767.0);
}

// Every converted slot, whatever its kind, gets the fixed values; the fields
// that the conversion never writes stay zero bytes.
TEST_P(PerVersion, EveryConvertedSlotHasTheFixedFields) {
  const std::int16_t version = GetParam();
  const int last = LastSlot(version);
  const auto result = Convert(version, [&](auto& doc) {
    // Kinds 0 to 11 repeat over the slots. The height of 100 is needed for slots 8 and 20, which
    // get kind 8: a height of 0 there would fail the whole conversion.
    for (int i = 0; i <= last; ++i) doc.object(i).kind(static_cast<std::int16_t>(i % 12)).height(100).fontSize(i);
  });
  ASSERT_EQ(result.outcome, Outcome::kDone) << test::FirstMessage(result);
  const Bytes& file = result.output;
  for (int i = 0; i <= last; ++i) {
    SCOPED_TRACE("slot " + std::to_string(i));
    EXPECT_EQ(Int32Of(file, i, "Color2"), kWhite);
    EXPECT_EQ(Int16Of(file, i, "Value9"), 1);
    EXPECT_EQ(Int16Of(file, i, "Value13"), 6);
    // Only the lower bound is common to all slots: sizes up to 12 give 6, larger ones more, and
    // kind 9 gives 8.
    EXPECT_GE(Int16Of(file, i, "FontSize"), 6);
    EXPECT_EQ(test::TextAt(file, At(i, "Text3"), 150), Blanks(150));
    // Slots 9 and 21 are of kind 9, and slots 10 and 22 of kind 10. Their first three parameters
    // hold text and are skipped below.
    const bool hasParameters = i % 12 == 9 || (i % 12 == 10 && version != kVersion2002);
    for (int p = hasParameters ? 3 : 0; p < 14; ++p) EXPECT_EQ(ParameterOf(file, i, p), Blanks(50)) << "parameter " << p;
    // The conversion fills parameters 0 to 13 with text or blanks; the twelve from 14 on are not
    // written and stay zero bytes, not blanks.
    EXPECT_EQ(test::TextAt(file, ParameterAt(i, 14), 12 * kParameterSize), Zeros(12 * kParameterSize));
    EXPECT_EQ(test::TextAt(file, At(i, "Value15"), 4), Zeros(4));
    EXPECT_EQ(test::TextAt(file, At(i, "Text4"), kObjectSize - OffsetOf<BadgeObject70>("Text4")),
              Zeros(kObjectSize - OffsetOf<BadgeObject70>("Text4")));
    EXPECT_EQ(test::TextAt(file, At(i, "PictureSlots"), 52), Zeros(52));  // the loader visited no object
  }
}

// An all-zero legacy object (kind 0) becomes the documented 7.0 form.
TEST_P(PerVersion, AllZeroLegacyObjectGivesTheDocumentedForm) {
  const std::int16_t version = GetParam();
  const auto result = Convert(version, [](auto&) {});
  ASSERT_EQ(result.outcome, Outcome::kDone) << test::FirstMessage(result);

  // Builds the complete expected record: zero bytes first, then the fields that the conversion
  // writes. Comparing the whole slot shows that nothing else is touched.
  std::string expected = Zeros(kObjectSize);
  // Overwrites exactly as many bytes as it is given, so the record keeps its length of 2048.
  const auto put = [&](std::string_view field, std::string_view bytes) {
    expected.replace(OffsetOf<BadgeObject70>(field), bytes.size(), bytes);
  };
  expected.replace(OffsetOf<BadgeObject70>("Parameters"), 14 * kParameterSize, Blanks(14 * kParameterSize));
  put("Text3", Blanks(150));
  // The length is passed explicitly because the literal holds a zero byte; built from the bare
  // literal, the string would end before it and the field would be one byte short.
  put("FontSize", std::string("\x06\x00", 2));
  put("Color2", std::string("\xFF\xFF\xFF\x00", 4));
  put("Value9", std::string("\x01\x00", 2));
  // A legacy value of 0 plus 1, as for most kinds.
  put("Value11", std::string("\x01\x00", 2));
  put("Value13", std::string("\x06\x00", 2));
  for (const int slot : {0, LastSlot(version)}) EXPECT_EQ(SlotBytes(result.output, slot), expected) << "slot " << slot;
}

// 2002 documents fill slots 0 to 20, 6.x documents 0 to 25; the rest of the
// table stays zero bytes.
TEST_P(PerVersion, SlotsBeyondTheConvertedRangeStayZero) {
  const std::int16_t version = GetParam();
  const auto result = Convert(version, [](auto&) {});
  ASSERT_EQ(result.outcome, Outcome::kDone) << test::FirstMessage(result);
  // Confirms that the last slot in range was converted, so the zeros after it mark the real end of
  // the range and not an earlier stop.
  EXPECT_EQ(Int16Of(result.output, LastSlot(version), "Value9"), 1);
  // Runs through slot 50: 30 slots after a 2002 document and 25 after a 6.x one.
  for (int slot = LastSlot(version) + 1; slot < 51; ++slot) {
    EXPECT_EQ(SlotBytes(result.output, slot), Zeros(kObjectSize)) << "slot " << slot;
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, PerVersion, testing::Values(kVersion2002, kVersion62, kVersion65),
                         [](const auto& info) { return std::string("V") + VersionName(info.param); });

// Elements 26 and 27 of a 6.2 document are not converted: a webcam of height
// 0 there does not fail, a font size of 11 does not warn, and the slots hold
// only the PictureSlots that the loader set when it visited them.
TEST(ObjectRange62, Elements26And27AreNotConverted) {
  // With a count of 2 the loader does not reach elements 26 and 27; with 28 it visits both.
  // Neither count may cause them to be converted.
  for (const std::int16_t objectCount : {std::int16_t{2}, std::int16_t{28}}) {
    SCOPED_TRACE("ObjectCount " + std::to_string(objectCount));
    test::Legacy62 doc;
    doc.objectCount(objectCount);
    // Each setting would leave a trace if converted: the size would warn, the text would be copied
    // and Value11 would become 5.
    doc.object(26).kind(1).fontSize(11).text("not converted").value11(4);
    // A webcam of height 0 would make the conversion fail, so a successful outcome alone shows
    // that this element was passed over.
    doc.object(27).kind(8).height(0).width(100);
    const auto result = test::ConvertLayout(doc.bytes(), kVersion62);
    ASSERT_EQ(result.outcome, Outcome::kDone) << test::FirstMessage(result);
    EXPECT_FALSE(result.state.Warnings.FontSizeWarning);
    EXPECT_FALSE(result.state.Warnings.WebcamWarning);

    std::string expected = Zeros(kObjectSize);
    // A visited object has its 52 PictureSlots bytes set to FF even though its slot is not
    // converted; the rest of the record stays zero.
    if (objectCount == 28) expected.replace(OffsetOf<BadgeObject70>("PictureSlots"), 52, std::string(52, '\xFF'));
    EXPECT_EQ(SlotBytes(result.output, 26), expected);
    EXPECT_EQ(SlotBytes(result.output, 27), expected);
  }
}

}  // namespace
}  // namespace qbd
