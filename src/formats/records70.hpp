/*
 * Fixes the byte layout of a 7.0 document and makes the compiler check the arithmetic. Each record
 * pairs its members with a Fields() tuple in disk order, and DiskSize and OffsetOf yield the
 * packed sizes and offsets. Document70 holds the header and the two tables in memory, without the
 * gaps that separate them in the file. The container70 constants place those sections in the file,
 * and DocumentLength adds the picture area behind them. Changing a text width, an integer type or
 * a table count moves what follows it, and the asserts then stop the build.
 */
#pragma once
// The version 7.0 document: header, data-field record, badge-object record and
// the container that places them at fixed byte positions.

#include <array>
#include <cstdint>
#include <tuple>

#include "formats/record.hpp"

namespace qbd {

// The literal is split because a hex escape takes in every hex digit after it, so 15 would become
// part of \x9F. The text is 9 bytes in UTF-8 but 8 characters in Windows-1252, where ß is the one
// byte DF, so it exactly fills VersionTag.
inline constexpr std::string_view kVersionTag70 = "7.0.0\xC3\x9F" "15";  // "7.0.0ß15" in UTF-8
// The table counts belong to the disk layout and are not limits to tune: one more data field would
// add 901 bytes and break the asserted 45951.
inline constexpr int kDataFieldCount70 = 51;
inline constexpr int kObjectCount70 = 51;
inline constexpr int kPictureSlotsPerObject = 26;
inline constexpr int kParametersPerObject = 26;
inline constexpr int kMaxPictures = 51;

// Fields are packed on disk, so NumberA starts at the odd offset 2321. In memory the compiler
// normally pads before doubles, so this struct must be read and written field by field, not as one
// block.
struct BadgeHeader70 {
  FixedText<8> VersionTag;
  FixedText<50> LayoutName;
  FixedText<75> TableName;
  FixedText<60> DatabaseFile;
  FixedText<2048> Text2048;
  FixedText<75> CardFormatName;
  FixedText<5> Text5;
  double NumberA = 0;
  double NumberB = 0;
  std::int16_t SettingA = 0;
  std::int16_t SettingB = 0;
  std::int16_t SettingC = 0;
  std::int16_t SettingD = 0;
  std::int32_t Value32 = 0;
  std::int16_t OptionA = 0;
  std::int16_t OptionB = 0;
  std::int16_t OptionC = 0;
  std::int16_t OptionD = 0;
  std::int16_t OptionE = 0;
  std::int16_t SettingE = 0;
  std::int16_t SettingF = 0;
  std::int16_t SettingG = 0;
  FixedText<20> Text20;
  std::int16_t SettingH = 0;
  // The object table keeps its 51 slots whatever this number is. The 16-bit type also admits
  // negative and larger values, so the number alone does not bound an index.
  std::int16_t ObjectCount = 0;
  // All 51 entries are on disk, at offsets 2389 to 2592, however few pictures there are. A picture
  // of 100 bytes is entered as 101.
  std::array<std::int32_t, kMaxPictures> PictureSpans{};
  std::int16_t PictureCount = 0;
  std::int16_t SettingI = 0;
  std::int16_t ReservedInt1 = 0;
  FixedText<25> ReservedText1;
  FixedText<125> ReservedText2;
  FixedText<150> ReservedText3;
  double ReservedDouble1 = 0;
  double ReservedDouble2 = 0;
  std::int16_t ReservedInt2 = 0;
  std::int16_t ReservedInt3 = 0;

  // Pairs each member pointer with its name, so generic code can walk a record and OffsetOf can
  // find a field by text. It is constexpr because the asserts below need it at build time. A new
  // member must also be listed here, at its place on disk.
  static constexpr auto Fields() {
    using R = BadgeHeader70;
    return std::tuple{
        Field{"VersionTag", &R::VersionTag},         Field{"LayoutName", &R::LayoutName},
        Field{"TableName", &R::TableName},           Field{"DatabaseFile", &R::DatabaseFile},
        Field{"Text2048", &R::Text2048},             Field{"CardFormatName", &R::CardFormatName},
        Field{"Text5", &R::Text5},                   Field{"NumberA", &R::NumberA},
        Field{"NumberB", &R::NumberB},               Field{"SettingA", &R::SettingA},
        Field{"SettingB", &R::SettingB},             Field{"SettingC", &R::SettingC},
        Field{"SettingD", &R::SettingD},             Field{"Value32", &R::Value32},
        Field{"OptionA", &R::OptionA},               Field{"OptionB", &R::OptionB},
        Field{"OptionC", &R::OptionC},               Field{"OptionD", &R::OptionD},
        Field{"OptionE", &R::OptionE},               Field{"SettingE", &R::SettingE},
        Field{"SettingF", &R::SettingF},             Field{"SettingG", &R::SettingG},
        Field{"Text20", &R::Text20},                 Field{"SettingH", &R::SettingH},
        Field{"ObjectCount", &R::ObjectCount},       Field{"PictureSpans", &R::PictureSpans},
        Field{"PictureCount", &R::PictureCount},     Field{"SettingI", &R::SettingI},
        Field{"ReservedInt1", &R::ReservedInt1},     Field{"ReservedText1", &R::ReservedText1},
        Field{"ReservedText2", &R::ReservedText2},   Field{"ReservedText3", &R::ReservedText3},
        Field{"ReservedDouble1", &R::ReservedDouble1}, Field{"ReservedDouble2", &R::ReservedDouble2},
        Field{"ReservedInt2", &R::ReservedInt2},     Field{"ReservedInt3", &R::ReservedInt3},
    };
  }
};

// The texts take 865 bytes, the 16-bit numbers 12 and the doubles 24, together 901. Entry i,
// counted from 0, therefore starts at position 5565 + 901 * i: entry 2 at 7367.
struct DataField70 {
  FixedText<50> Name;
  FixedText<50> TextA;
  FixedText<50> TextB;
  FixedText<50> TextC;
  FixedText<50> ColumnName;
  std::int16_t SettingA = 0;
  double NumberA = 0;
  std::int16_t SettingB = 0;
  FixedText<50> TextD;
  FixedText<15> Color;
  FixedText<250> TextE;
  std::int16_t ReservedInt1 = 0;
  std::int16_t ReservedInt2 = 0;
  FixedText<150> ReservedText1;
  FixedText<150> ReservedText2;
  double ReservedDouble1 = 0;
  double ReservedDouble2 = 0;
  std::int16_t ReservedInt3 = 0;
  std::int16_t ReservedInt4 = 0;

  // Swapping two entries of equal size, such as TextA and TextB, passes every assert below, so
  // their order needs care.
  static constexpr auto Fields() {
    using R = DataField70;
    return std::tuple{
        Field{"Name", &R::Name},
        Field{"TextA", &R::TextA},
        Field{"TextB", &R::TextB},
        Field{"TextC", &R::TextC},
        Field{"ColumnName", &R::ColumnName},
        Field{"SettingA", &R::SettingA},
        Field{"NumberA", &R::NumberA},
        Field{"SettingB", &R::SettingB},
        Field{"TextD", &R::TextD},
        Field{"Color", &R::Color},
        Field{"TextE", &R::TextE},
        Field{"ReservedInt1", &R::ReservedInt1},
        Field{"ReservedInt2", &R::ReservedInt2},
        Field{"ReservedText1", &R::ReservedText1},
        Field{"ReservedText2", &R::ReservedText2},
        Field{"ReservedDouble1", &R::ReservedDouble1},
        Field{"ReservedDouble2", &R::ReservedDouble2},
        Field{"ReservedInt3", &R::ReservedInt3},
        Field{"ReservedInt4", &R::ReservedInt4},
    };
  }
};

// Where the legacy object stores picture file names, this one has 26 small numbers in
// PictureSlots, and its positions and sizes are doubles instead of 16-bit integers.
struct BadgeObject70 {
  FixedText<150> Text;
  std::int16_t Value1 = 0;
  std::int16_t Value2 = 0;
  std::int16_t Value3 = 0;
  std::array<std::int16_t, kPictureSlotsPerObject> PictureSlots{};
  std::array<FixedText<50>, kParametersPerObject> Parameters{};
  // Read through FontSizePoints70. A legacy 24 means 12 pt, so copying the number over unchanged
  // would double the size.
  std::int16_t FontSize = 0;
  FixedText<150> Text2;
  std::int16_t Value4 = 0;
  std::int16_t Value5 = 0;
  std::int16_t Value6 = 0;
  std::int16_t Value7 = 0;
  std::int16_t Value8 = 0;
  std::int32_t Color1 = 0;
  std::int32_t Color2 = 0;
  std::int16_t Value9 = 0;
  double Left = 0;
  double Top = 0;
  double Width = 0;
  double Height = 0;
  std::int16_t Value10 = 0;
  std::int16_t Value11 = 0;
  std::int16_t Value12 = 0;
  std::int16_t Value13 = 0;
  std::int16_t Kind = 0;
  std::int16_t Value14 = 0;
  std::int16_t Value15 = 0;
  std::int16_t Value16 = 0;
  FixedText<150> Text3;
  FixedText<150> Text4;
  double Number1 = 0;
  double Number2 = 0;
  std::int16_t Value17 = 0;
  std::int16_t Value18 = 0;

  // An array counts as one field, so OffsetOf finds where PictureSlots or Parameters starts, not a
  // single element. They cover 52 and 1300 bytes, which puts FontSize at 156 + 52 + 1300 = 1508.
  static constexpr auto Fields() {
    using R = BadgeObject70;
    return std::tuple{
        Field{"Text", &R::Text},         Field{"Value1", &R::Value1},
        Field{"Value2", &R::Value2},     Field{"Value3", &R::Value3},
        Field{"PictureSlots", &R::PictureSlots}, Field{"Parameters", &R::Parameters},
        Field{"FontSize", &R::FontSize}, Field{"Text2", &R::Text2},
        Field{"Value4", &R::Value4},     Field{"Value5", &R::Value5},
        Field{"Value6", &R::Value6},     Field{"Value7", &R::Value7},
        Field{"Value8", &R::Value8},     Field{"Color1", &R::Color1},
        Field{"Color2", &R::Color2},     Field{"Value9", &R::Value9},
        Field{"Left", &R::Left},         Field{"Top", &R::Top},
        Field{"Width", &R::Width},       Field{"Height", &R::Height},
        Field{"Value10", &R::Value10},   Field{"Value11", &R::Value11},
        Field{"Value12", &R::Value12},   Field{"Value13", &R::Value13},
        Field{"Kind", &R::Kind},         Field{"Value14", &R::Value14},
        Field{"Value15", &R::Value15},   Field{"Value16", &R::Value16},
        Field{"Text3", &R::Text3},       Field{"Text4", &R::Text4},
        Field{"Number1", &R::Number1},   Field{"Number2", &R::Number2},
        Field{"Value17", &R::Value17},   Field{"Value18", &R::Value18},
    };
  }
};

using DataFieldTable70 = std::array<DataField70, kDataFieldCount70>;
using ObjectTable70 = std::array<BadgeObject70, kObjectCount70>;

// The three record sections of a 7.0 document.
struct Document70 {
  BadgeHeader70 Header;
  DataFieldTable70 DataFields{};
  ObjectTable70 Objects{};
};

static_assert(DiskSize<BadgeHeader70>() == 2919, "BadgeHeader70 is 2919 bytes on disk");
static_assert(DiskSize<DataField70>() == 901, "DataField70 is 901 bytes on disk");
static_assert(DiskSize<BadgeObject70>() == 2048, "BadgeObject70 is 2048 bytes on disk");
// Offsets catch what a total misses: moving OptionA behind PictureCount would keep the 2919 bytes
// but pull PictureSpans back to 2387.
static_assert(OffsetOf<BadgeHeader70>("PictureSpans") == 2389);
static_assert(OffsetOf<BadgeHeader70>("PictureCount") == 2593);
static_assert(OffsetOf<BadgeObject70>("FontSize") == 1508);
static_assert(OffsetOf<BadgeObject70>("Text3") == 1728);

// The 7.0 container. Positions are 1-based byte positions and constants of the
// format: the sections are not packed end to end, and every byte between them is
// zero. The picture area holds picture k at kPictureAreaPosition plus the spans of
// the pictures before it; a span is a picture's length plus one, so one zero byte
// follows every picture but the last.
namespace container70 {

// Position 1 is file offset 0, so a zero-based seek needs the position minus 1: the data-field
// table at 5565 begins at offset 5564.
inline constexpr std::int64_t kHeaderPosition = 1;
inline constexpr std::int64_t kDataFieldTablePosition = 5565;
inline constexpr std::int64_t kObjectTablePosition = 93965;
inline constexpr std::int64_t kPictureAreaPosition = 291565;

inline constexpr std::int64_t kHeaderSize = DiskSize<BadgeHeader70>();
inline constexpr std::int64_t kDataFieldTableSize = DiskSize<DataFieldTable70>();
inline constexpr std::int64_t kObjectTableSize = DiskSize<ObjectTable70>();

// Last position of a section, and the length of a document without pictures.
inline constexpr std::int64_t kHeaderEnd = kHeaderPosition + kHeaderSize - 1;
// Both ends are inclusive, hence the minus 1: 5565 + 45951 - 1 = 51515.
inline constexpr std::int64_t kDataFieldTableEnd = kDataFieldTablePosition + kDataFieldTableSize - 1;
inline constexpr std::int64_t kObjectTableEnd = kObjectTablePosition + kObjectTableSize - 1;
inline constexpr std::int64_t kLengthWithoutPictures = kObjectTableEnd;

static_assert(kDataFieldTableSize == 45951 && kObjectTableSize == 104448);
static_assert(kHeaderEnd < kDataFieldTablePosition, "header and data-field table overlap");
static_assert(kDataFieldTableEnd < kObjectTablePosition, "data-field table and object table overlap");
static_assert(kObjectTableEnd < kPictureAreaPosition, "object table and picture area overlap");
// Counts the bytes strictly between two sections: 5565 - 2919 - 1 = 2645.
static_assert(kDataFieldTablePosition - kHeaderEnd - 1 == 2645);
static_assert(kObjectTablePosition - kDataFieldTableEnd - 1 == 42449);
static_assert(kPictureAreaPosition - kObjectTableEnd - 1 == 93152);
static_assert(kLengthWithoutPictures == 198412);
// PictureCount and PictureSpans sit at file positions 2594 and 2390 to 2593.
static_assert(kHeaderPosition + OffsetOf<BadgeHeader70>("PictureCount") == 2594);
static_assert(kHeaderPosition + OffsetOf<BadgeHeader70>("PictureSpans") == 2390);

// Span of a picture of `length` bytes in the picture directory.
constexpr std::int64_t SpanOf(std::int64_t length) { return length + 1; }

// Length of a document whose pictures have the given spans in total.
constexpr std::int64_t DocumentLength(int pictureCount, std::int64_t spanSum) {
  // Without pictures the file ends with the object table, the gap before the picture area is left
  // out, and spanSum is ignored. Otherwise one is subtracted for inclusive counting and one for
  // the zero byte that the last span counts but the file does not hold.
  return pictureCount == 0 ? kLengthWithoutPictures : kPictureAreaPosition + spanSum - 2;
}
static_assert(DocumentLength(1, SpanOf(100)) == 291564 + 100);
// The spans 101 and 251 make 352, and 291565 + 352 - 2 = 291915. The second picture starts at
// 291666, after the zero byte at 291665.
static_assert(DocumentLength(2, SpanOf(100) + SpanOf(250)) == 291565 + 100 + 250);

}  // namespace container70
}  // namespace qbd
