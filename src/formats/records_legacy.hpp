/*
 * Lays out three older document kinds as single records, with their objects and data fields nested
 * inside as fixed arrays. One object template serves all three through two picture-file arrays,
 * while data fields exist with and without a colour. Objects come before data fields here, the
 * reverse of the 7.0 file. Because the length tells the kinds apart, the totals of 30348, 31200
 * and 32457 bytes must stay exact and distinct, and the asserts at the end hold them in place.
 */
#pragma once
// The legacy documents 2002, 6.2 and 6.5: each one fixed record that fills the
// whole file, identified by its length alone.

#include <array>
#include <cstdint>
#include <tuple>

#include "formats/record.hpp"

namespace qbd {

// The 23 fields that both legacy object layouts share, in disk order. Only the
// picture-file array differs: 7 names of 150 characters in 2002 documents, 10 of
// 75 in 6.2 and 6.5 documents.
template <class PictureFileArray>
struct LegacyBadgeObject {
  // Everything except PictureFiles adds up to 342 bytes, so an object takes 342 + 7 * 150 = 1392
  // bytes in 2002 documents and 342 + 10 * 75 = 1092 in the others.
  FixedText<150> Text;
  std::int16_t Value1 = 0;
  std::int16_t Value2 = 0;
  std::int16_t Value3 = 0;
  PictureFileArray PictureFiles{};
  // Read through LegacyFontSizePoints, not the 7.0 function. Its offset depends on the array
  // before it: 156 + 1050 = 1206, or 156 + 750 = 906.
  std::int16_t FontSize = 0;
  FixedText<150> Text2;
  std::int16_t Value4 = 0;
  std::int16_t Value5 = 0;
  std::int16_t Value6 = 0;
  std::int16_t Value7 = 0;
  std::int16_t Value8 = 0;
  std::int32_t Color1 = 0;
  // A 16-bit count of hundredths of a millimetre reaches no further than 32767, which is 327.67
  // mm.
  std::int16_t Left = 0;
  std::int16_t Top = 0;
  std::int16_t Width = 0;
  std::int16_t Height = 0;
  std::int16_t Value10 = 0;
  std::int16_t Value11 = 0;
  std::int16_t Value12 = 0;
  std::int16_t Value19 = 0;
  std::int16_t Kind = 0;
  std::int16_t Value14 = 0;

  // Inside the template, R is the current instantiation, so this one list serves both layouts and
  // the PictureFiles entry takes on the matching array type.
  static constexpr auto Fields() {
    using R = LegacyBadgeObject;
    return std::tuple{
        Field{"Text", &R::Text},         Field{"Value1", &R::Value1},
        Field{"Value2", &R::Value2},     Field{"Value3", &R::Value3},
        Field{"PictureFiles", &R::PictureFiles}, Field{"FontSize", &R::FontSize},
        Field{"Text2", &R::Text2},       Field{"Value4", &R::Value4},
        Field{"Value5", &R::Value5},     Field{"Value6", &R::Value6},
        Field{"Value7", &R::Value7},     Field{"Value8", &R::Value8},
        Field{"Color1", &R::Color1},     Field{"Left", &R::Left},
        Field{"Top", &R::Top},           Field{"Width", &R::Width},
        Field{"Height", &R::Height},     Field{"Value10", &R::Value10},
        Field{"Value11", &R::Value11},   Field{"Value12", &R::Value12},
        Field{"Value19", &R::Value19},   Field{"Kind", &R::Kind},
        Field{"Value14", &R::Value14},
    };
  }
};

using BadgeObject2002 = LegacyBadgeObject<std::array<FixedText<150>, 7>>;
using BadgeObject6x = LegacyBadgeObject<std::array<FixedText<75>, 10>>;

// These fields share their names with DataField70 but not their places: TextC is at offset 50 here
// and at 150 there. Matching the two has to go by name.
struct DataField2002 {
  FixedText<50> Name;
  FixedText<50> TextC;
  FixedText<50> TextD;

  static constexpr auto Fields() {
    using R = DataField2002;
    return std::tuple{Field{"Name", &R::Name}, Field{"TextC", &R::TextC}, Field{"TextD", &R::TextD}};
  }
};

// The first 150 bytes equal DataField2002 and Color adds 15. Ten of these take 1650 bytes, just as
// eleven of the 2002 entries do.
struct DataField6x {
  FixedText<50> Name;
  FixedText<50> TextC;
  FixedText<50> TextD;
  FixedText<15> Color;

  static constexpr auto Fields() {
    using R = DataField6x;
    return std::tuple{Field{"Name", &R::Name}, Field{"TextC", &R::TextC}, Field{"TextD", &R::TextD},
                      Field{"Color", &R::Color}};
  }
};

struct BadgeFile2002 {
  // Three times as wide as LayoutName in the 6.2, 6.5 and 7.0 records, so a name of more than 50
  // characters does not fit there whole.
  FixedText<150> LayoutName;
  FixedText<150> SecondText;
  std::int16_t NumberA = 0;
  std::int16_t NumberB = 0;
  std::int16_t SettingA = 0;
  std::int32_t Value32 = 0;
  std::int16_t OptionA = 0;
  std::int16_t SettingG = 0;
  std::int16_t SettingH = 0;
  // The number does not change the file's size: all 21 object slots are present, and DataFields
  // starts at 318 + 21 * 1392 = 29550 in every case.
  std::int16_t ObjectCount = 0;
  std::array<BadgeObject2002, 21> Objects{};
  std::array<DataField2002, 11> DataFields{};

  static constexpr auto Fields() {
    using R = BadgeFile2002;
    return std::tuple{
        Field{"LayoutName", &R::LayoutName}, Field{"SecondText", &R::SecondText},
        Field{"NumberA", &R::NumberA},       Field{"NumberB", &R::NumberB},
        Field{"SettingA", &R::SettingA},     Field{"Value32", &R::Value32},
        Field{"OptionA", &R::OptionA},       Field{"SettingG", &R::SettingG},
        Field{"SettingH", &R::SettingH},     Field{"ObjectCount", &R::ObjectCount},
        Field{"Objects", &R::Objects},       Field{"DataFields", &R::DataFields},
    };
  }
};

struct BadgeFile62 {
  FixedText<50> LayoutName;
  // With LayoutName this fills the first 55 bytes, the same split into 50 and 5 that VersionProbe
  // uses.
  FixedText<5> ShortTag;
  FixedText<150> SecondText;
  std::int16_t NumberA = 0;
  std::int16_t NumberB = 0;
  std::int16_t SettingA = 0;
  std::int32_t Value32 = 0;
  std::int16_t OptionA = 0;
  std::int16_t OptionB = 0;
  std::int16_t OptionC = 0;
  std::int16_t OptionD = 0;
  std::int16_t OptionE = 0;
  std::int16_t SettingG = 0;
  std::int16_t SettingH = 0;
  std::int16_t ObjectCount = 0;
  // The fields before the objects take 231 bytes, so DataFields starts at 231 + 28 * 1092 = 30807.
  std::array<BadgeObject6x, 28> Objects{};
  std::array<DataField6x, 10> DataFields{};

  static constexpr auto Fields() {
    using R = BadgeFile62;
    return std::tuple{
        Field{"LayoutName", &R::LayoutName}, Field{"ShortTag", &R::ShortTag},
        Field{"SecondText", &R::SecondText}, Field{"NumberA", &R::NumberA},
        Field{"NumberB", &R::NumberB},       Field{"SettingA", &R::SettingA},
        Field{"Value32", &R::Value32},       Field{"OptionA", &R::OptionA},
        Field{"OptionB", &R::OptionB},       Field{"OptionC", &R::OptionC},
        Field{"OptionD", &R::OptionD},       Field{"OptionE", &R::OptionE},
        Field{"SettingG", &R::SettingG},     Field{"SettingH", &R::SettingH},
        Field{"ObjectCount", &R::ObjectCount}, Field{"Objects", &R::Objects},
        Field{"DataFields", &R::DataFields},
    };
  }
};

struct BadgeFile65 {
  FixedText<50> LayoutName;
  FixedText<5> ShortTag;
  // Ten characters wider than TableName in BadgeHeader70, so the longest names do not fit there
  // whole.
  FixedText<85> TableName;
  FixedText<60> DatabaseFile;
  FixedText<75> CardFormatName;
  FixedText<5> Text5;
  std::int16_t NumberA = 0;
  std::int16_t NumberB = 0;
  std::int16_t SettingA = 0;
  std::int32_t Value32 = 0;
  std::int16_t OptionA = 0;
  std::int16_t OptionB = 0;
  std::int16_t OptionC = 0;
  std::int16_t OptionD = 0;
  std::int16_t OptionE = 0;
  std::int16_t SettingG = 0;
  std::int16_t SettingH = 0;
  std::int16_t ObjectCount = 0;
  // Two objects fewer than in 6.2 save 2184 bytes, while the longer texts above add 75. A 6.5
  // document is therefore 2109 bytes shorter than a 6.2 one.
  std::array<BadgeObject6x, 26> Objects{};
  std::array<DataField6x, 10> DataFields{};

  static constexpr auto Fields() {
    using R = BadgeFile65;
    return std::tuple{
        Field{"LayoutName", &R::LayoutName},     Field{"ShortTag", &R::ShortTag},
        Field{"TableName", &R::TableName},       Field{"DatabaseFile", &R::DatabaseFile},
        Field{"CardFormatName", &R::CardFormatName}, Field{"Text5", &R::Text5},
        Field{"NumberA", &R::NumberA},           Field{"NumberB", &R::NumberB},
        Field{"SettingA", &R::SettingA},         Field{"Value32", &R::Value32},
        Field{"OptionA", &R::OptionA},           Field{"OptionB", &R::OptionB},
        Field{"OptionC", &R::OptionC},           Field{"OptionD", &R::OptionD},
        Field{"OptionE", &R::OptionE},           Field{"SettingG", &R::SettingG},
        Field{"SettingH", &R::SettingH},         Field{"ObjectCount", &R::ObjectCount},
        Field{"Objects", &R::Objects},           Field{"DataFields", &R::DataFields},
    };
  }
};

static_assert(DiskSize<BadgeObject2002>() == 1392, "BadgeObject2002 is 1392 bytes on disk");
static_assert(DiskSize<BadgeObject6x>() == 1092, "BadgeObject6x is 1092 bytes on disk");
static_assert(DiskSize<DataField2002>() == 150, "DataField2002 is 150 bytes on disk");
static_assert(DiskSize<DataField6x>() == 165, "DataField6x is 165 bytes on disk");
static_assert(DiskSize<BadgeFile2002>() == 31200, "a 2002 document is 31200 bytes");
static_assert(DiskSize<BadgeFile62>() == 32457, "a 6.2 document is 32457 bytes");
static_assert(DiskSize<BadgeFile65>() == 30348, "a 6.5 document is 30348 bytes");
static_assert(OffsetOf<BadgeFile2002>("DataFields") == 29550);
static_assert(OffsetOf<BadgeFile62>("DataFields") == 30807);
static_assert(OffsetOf<BadgeFile65>("DataFields") == 28698);
static_assert(OffsetOf<BadgeObject2002>("FontSize") == 1206 && OffsetOf<BadgeObject6x>("FontSize") == 906);

}  // namespace qbd
