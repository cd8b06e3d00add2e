// Data-field table conversion, checked on the 51 records of the written 7.0
// file: default records, the colour list, and the legacy data fields 0 to 9.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "conversion/conversion.hpp"
#include "conversion/identify.hpp"
#include "formats/records70.hpp"
#include "support/fakes.hpp"
#include "support/files.hpp"
#include "support/legacy_builder.hpp"

namespace qbd {
namespace {

constexpr std::size_t kTableOffset = 5564;
constexpr std::size_t kRecordSize = 901;
// 51 records of 901 bytes.
constexpr std::size_t kTableSize = 45951;
constexpr std::size_t kObjectTableOffset = 93964;

// Colour list of records 0 to 13: red + 256 × green + 65536 × blue.
constexpr std::array<std::string_view, 14> kColourList = {
    "255",      "16711680", "33023",    "65535",    "16744703", "65280", "8421504",
    "16776960", "12583104", "16744576", "32768",    "4194432",  "8388672", "12640511",
};

// The length is passed explicitly because the bytes begin with zero; without it the string would
// end at the first one and be empty.
const std::string kNumberA250("\x00\x00\x00\x00\x00\x40\x6F\x40", 8);
const std::string kNumberA50("\x00\x00\x00\x00\x00\x00\x49\x40", 8);

// Gives exactly `length` characters: longer text is cut and shorter text is filled with blanks, so
// "255" at 15 becomes three digits and 12 blanks.
std::string Padded(std::string_view text, std::size_t length) {
  std::string out(text.substr(0, length));
  out.resize(length, ' ');
  return out;
}
std::string Blanks(std::size_t length) { return std::string(length, ' '); }
// Kept apart from Blanks because the two mean different things here: default texts are blank,
// while legacy texts that were never assigned arrive as zero bytes.
std::string Zeros(std::size_t length) { return std::string(length, '\0'); }

// Bytes of `field` (`length` bytes) of data-field record k in the written file.
std::string FieldOf(const Bytes& file, int k, std::string_view field, std::size_t length) {
  // Record k starts at 5564 + 901 * k, so record 10 starts at 14574. The place within the record
  // comes from DataField70 by the field's name.
  return test::TextAt(file, kTableOffset + kRecordSize * static_cast<std::size_t>(k) + OffsetOf<DataField70>(field),
                      length);
}
std::string ReservedOf(const Bytes& file, int k) {
  // Takes everything from ReservedInt1 to the end of the record, so one comparison covers the
  // whole tail.
  return FieldOf(file, k, "ReservedInt1", kRecordSize - OffsetOf<DataField70>("ReservedInt1"));
}


// Converts and returns the written file; the run must succeed.
Bytes Converted(std::int16_t version, const Bytes& source) {
  auto result = test::ConvertLayout(source, version);
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
  // return one. After a failure the caller still goes on with whatever output there is.
  EXPECT_EQ(result.outcome, Outcome::kDone);
  EXPECT_EQ(result.output.size(), 198412u);
  // The move is needed to avoid a copy: output is a member of a local object, and returning a
  // member does not move it by itself.
  return std::move(result.output);
}

class DataFieldTable : public testing::TestWithParam<std::int16_t> {};

TEST_P(DataFieldTable, RecordsWithoutLegacyFieldHaveTheDefaultForm) {
  const std::int16_t version = GetParam();
  // Only legacy field 9, the last one carried over, is assigned. An index wrong by one would bring
  // its text into record 10, where the loop below starts.
  const Bytes file = Converted(version, test::BuildLegacy(version, [](auto& doc) { doc.dataField(9, "Surname", "x", "y", "255"); }));

  for (int k = 10; k < 51; ++k) {
    SCOPED_TRACE("record " + std::to_string(k));
    for (const std::string_view text : {"Name", "TextA", "TextB", "TextC", "TextD"}) {
      EXPECT_EQ(FieldOf(file, k, text, 50), Blanks(50)) << text;
    }
    EXPECT_EQ(FieldOf(file, k, "TextE", 250), Blanks(250));
    // Column names count from 1 and records from 0, so record 10 is qbd_desc11.
    EXPECT_EQ(FieldOf(file, k, "ColumnName", 50), Padded("qbd_desc" + std::to_string(k + 1), 50));
    EXPECT_EQ(FieldOf(file, k, "SettingA", 2), Zeros(2));
    // Default records hold a different NumberA from converted ones, which carry kNumberA50. This
    // tells the two forms apart even when their texts are blank.
    EXPECT_EQ(FieldOf(file, k, "NumberA", 8), kNumberA250);
    EXPECT_EQ(FieldOf(file, k, "SettingB", 2), Zeros(2));
    // The colour list has 14 entries, so records 10 to 13 take theirs from it, 32768 for record 10
    // for example, and records 14 to 50 stay blank.
    EXPECT_EQ(FieldOf(file, k, "Color", 15), k < 14 ? Padded(kColourList[static_cast<std::size_t>(k)], 15) : Blanks(15));
    EXPECT_EQ(ReservedOf(file, k), Zeros(kRecordSize - OffsetOf<DataField70>("ReservedInt1")));
  }
  // The table is 45951 bytes: record 50 is its last, and zero bytes follow it.
  EXPECT_EQ(FieldOf(file, 50, "ColumnName", 50), "qbd_desc51" + Blanks(40));
  // From the table's end at 51515 to the object table at 93964, which is 42449 zero bytes.
  EXPECT_EQ(test::TextAt(file, kTableOffset + kTableSize, kObjectTableOffset - kTableOffset - kTableSize),
            Zeros(kObjectTableOffset - kTableOffset - kTableSize));
}

TEST_P(DataFieldTable, LegacyFieldsZeroToNineBecomeConvertedRecords) {
  const std::int16_t version = GetParam();
  const Bytes file = Converted(version, test::BuildLegacy(version, [](auto& doc) {
    for (int k = 0; k < 10; ++k) {
      const std::string n = std::to_string(k);
      // Field 3 carries a blank colour, which stays blank.
      doc.dataField(k, "Name" + n, "TextC" + n, "TextD" + n, k == 3 ? "" : std::to_string(70000 + k));
    }
  }));

  for (int k = 0; k < 10; ++k) {
    SCOPED_TRACE("record " + std::to_string(k));
    const std::string n = std::to_string(k);
    EXPECT_EQ(FieldOf(file, k, "Name", 50), Padded("Name" + n, 50));
    EXPECT_EQ(FieldOf(file, k, "TextC", 50), Padded("TextC" + n, 50));
    EXPECT_EQ(FieldOf(file, k, "TextD", 50), Padded("TextD" + n, 50));
    EXPECT_EQ(FieldOf(file, k, "TextA", 50), Blanks(50));
    EXPECT_EQ(FieldOf(file, k, "TextB", 50), Blanks(50));
    EXPECT_EQ(FieldOf(file, k, "TextE", 250), Blanks(250));
    EXPECT_EQ(FieldOf(file, k, "ColumnName", 50), Padded("qbd_desc" + std::to_string(k + 1), 50));
    EXPECT_EQ(FieldOf(file, k, "SettingA", 2), Zeros(2));
    EXPECT_EQ(FieldOf(file, k, "NumberA", 8), kNumberA50);
    EXPECT_EQ(FieldOf(file, k, "SettingB", 2), Zeros(2));
    // A 2002 layout has no colour of its own, so the record takes the one from the list: 65535 for
    // record 3. The later versions keep the legacy text: blank for record 3, 70004 for record 4.
    const std::string colour = version == kVersion2002 ? Padded(kColourList[static_cast<std::size_t>(k)], 15)
                               : k == 3                ? Blanks(15)
                                                       : Padded(std::to_string(70000 + k), 15);
    EXPECT_EQ(FieldOf(file, k, "Color", 15), colour);
    EXPECT_EQ(ReservedOf(file, k), Zeros(kRecordSize - OffsetOf<DataField70>("ReservedInt1")));
  }
}

// Legacy texts are copied as they stand: zero bytes and blanks included, and
// a field never assigned still yields a converted record.
TEST_P(DataFieldTable, LegacyTextsAreCopiedByteForByte) {
  const std::int16_t version = GetParam();
  const Bytes file = Converted(version, test::BuildLegacy(version, [](auto& doc) {
    // Goes round the builder's dataField call to set single bytes, so that what is not touched
    // stays zero instead of being filled with blanks.
    auto& field = doc.raw().DataFields[0];
    field.Name.bytes.fill('n');  // all 50 characters
    field.TextC.bytes[0] = 'c';
    field.TextC.bytes[2] = ' ';
    // The length of 4 keeps the zero byte inside the text. AssignRaw fills the rest with blanks,
    // unlike the single bytes set in TextC, and the checks below expect 46 of them.
    field.TextD.AssignRaw(std::string(" d\0d", 4));
    // The 2002 data field has no Color member. In this generic lambda the test is made at compile
    // time, and the assignment is dropped for that type.
    if constexpr (requires { field.Color; }) field.Color.bytes[0] = '7';
  }));

  EXPECT_EQ(FieldOf(file, 0, "Name", 50), std::string(50, 'n'));
  EXPECT_EQ(FieldOf(file, 0, "TextC", 50), std::string("c\0 ", 3) + Zeros(47));
  EXPECT_EQ(FieldOf(file, 0, "TextD", 50), std::string(" d\0d", 4) + Blanks(46));
  EXPECT_EQ(FieldOf(file, 0, "Color", 15), version == kVersion2002 ? Padded("255", 15) : "7" + Zeros(14));
  // Zero texts next to kNumberA50 show that an unassigned field was converted as it stands and not
  // replaced by a default record, which would have blanks and kNumberA250.
  for (int k = 1; k < 10; ++k) {
    SCOPED_TRACE("record " + std::to_string(k));
    EXPECT_EQ(FieldOf(file, k, "Name", 50), Zeros(50));
    EXPECT_EQ(FieldOf(file, k, "TextC", 50), Zeros(50));
    EXPECT_EQ(FieldOf(file, k, "TextD", 50), Zeros(50));
    EXPECT_EQ(FieldOf(file, k, "NumberA", 8), kNumberA50);
    EXPECT_EQ(FieldOf(file, k, "Color", 15),
              version == kVersion2002 ? Padded(kColourList[static_cast<std::size_t>(k)], 15) : Zeros(15));
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, DataFieldTable, testing::Values(kVersion2002, kVersion62, kVersion65),
                         [](const auto& info) {
                           // The names may hold only letters and digits, as they become part of
                           // the test names.
                           return info.param == kVersion2002 ? "V2002" : info.param == kVersion62 ? "V62" : "V65";
                         });

// The eleventh data field of a 2002 document is not carried over.
TEST(DataFieldTable2002, DataFieldTenIsIgnored) {
  test::Legacy2002 plain;
  // The two documents are the same up to field 9, so a difference in the written tables can only
  // come from field 10.
  plain.dataField(9, "Surname", "x", "y");
  test::Legacy2002 withTenth;
  withTenth.dataField(9, "Surname", "x", "y").dataField(10, "Extra", "more", "still more");

  const Bytes expected = Converted(kVersion2002, plain.bytes());
  const Bytes actual = Converted(kVersion2002, withTenth.bytes());
  ASSERT_EQ(actual.size(), expected.size());
  // Compares the whole table of 51 records, so the extra field would be found in whichever record
  // it ended up.
  EXPECT_TRUE(std::equal(actual.begin() + kTableOffset, actual.begin() + kTableOffset + kTableSize,
                         expected.begin() + kTableOffset));
  // Comparing two outputs alone would miss a fault common to both; this checks record 10 against
  // its fixed default.
  EXPECT_EQ(FieldOf(actual, 10, "Name", 50), Blanks(50));
}

}  // namespace
}  // namespace qbd
