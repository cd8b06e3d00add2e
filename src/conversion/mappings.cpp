/*
 * Maps the three legacy layouts onto the 7.0 records, in three independent groups: data fields,
 * badge objects and header. Each group has one overload per legacy version, and shared templates
 * hold the steps that the versions have in common. ResetDataFields must run before CopyDataFields,
 * which overwrites only part of the table. Converting objects may raise flags in the caller's
 * ConversionWarnings, and nothing here lowers them. Objects and header can throw ConversionError
 * partway, which leaves the target records partly filled.
 */
#include "conversion/mappings.hpp"
#include "formats/object_kinds.hpp"

#include <array>
#include <cfenv>
#include <cmath>
#include <string>

#include "conversion/errors.hpp"

namespace qbd {

// An inch is 2540 hundredths of a millimetre, so 120 dots per inch give 2540 / 120 = 21.166667.
// The argument must not be zero.
float PixelSizeFromDpi(double dotsPerInch) { return static_cast<float>(2540.0 / dotsPerInch); }

// ---------------------------------------------------------------------------
// Data-field table

namespace {

constexpr std::string_view kColumnPrefix = "qbd_desc";
constexpr double kDefaultNumberA = 250.0;
// Replaces the default of 250 in the ten records that take a legacy field; the records after them
// keep 250.
constexpr double kConvertedNumberA = 50.0;
constexpr int kLegacyDataFieldsCarried = 10;

// Decimal red + 256 × green + 65536 × blue for records 0 to 13.
constexpr std::array<std::string_view, 14> kColourList = {
    "255",     "16711680", "33023",   "65535",   "16744703", "65280",   "8421504",
    "16776960", "12583104", "16744576", "32768",   "4194432",  "8388672", "12640511",
};

// Column names count from 1 while records count from 0: record 0 gets "qbd_desc1" and record 9
// gets "qbd_desc10".
std::string ColumnName(int k) { return std::string(kColumnPrefix) + std::to_string(k + 1); }

template <class LegacyField>
void CopyDataField(const LegacyField& legacy, int k, DataField70& field) {
  field.Name.CopyFrom(legacy.Name);
  field.TextC.CopyFrom(legacy.TextC);
  field.TextA.Assign("");
  field.TextB.Assign("");
  field.ColumnName.Assign(ColumnName(k));
  field.SettingA = 0;
  field.SettingB = 0;
  field.NumberA = kConvertedNumberA;
  field.TextD.CopyFrom(legacy.TextD);
  // Decided at compile time by whether the legacy field type has a Color member. Where it has one,
  // the document's own colour replaces the list colour that ResetDataFields put there.
  if constexpr (requires { legacy.Color; }) field.Color.CopyFrom(legacy.Color);  // 2002 keeps the colour list
  field.TextE.Assign("");
}

template <class Document>
void CopyLegacyDataFields(const Document& legacy, DataFieldTable70& fields) {
  // Records from 10 on are not touched, so they keep the defaults of ResetDataFields, including
  // the list colours of records 10 to 13.
  for (int k = 0; k < kLegacyDataFieldsCarried; ++k) {
    CopyDataField(legacy.DataFields[static_cast<std::size_t>(k)], k, fields[static_cast<std::size_t>(k)]);
  }
}

}  // namespace

void ResetDataFields(DataFieldTable70& fields) {
  for (int k = 0; k < kDataFieldCount70; ++k) {
    auto& field = fields[static_cast<std::size_t>(k)];
    field.Name.Assign("");
    field.TextA.Assign("");
    field.TextB.Assign("");
    field.TextC.Assign("");
    field.TextD.Assign("");
    field.Color.Assign("");
    field.TextE.Assign("");
    field.ColumnName.Assign(ColumnName(k));
    field.SettingA = 0;
    field.SettingB = 0;
    field.NumberA = kDefaultNumberA;
  }
  // Has to follow the loop above, which blanks every Color. The colours are stored as decimal
  // text: "33023" is 255 + 256 × 128, so red 255, green 128 and blue 0.
  for (std::size_t k = 0; k < kColourList.size(); ++k) fields[k].Color.Assign(kColourList[k]);
}

void CopyDataFields(const BadgeFile2002& legacy, DataFieldTable70& fields) { CopyLegacyDataFields(legacy, fields); }
void CopyDataFields(const BadgeFile62& legacy, DataFieldTable70& fields) { CopyLegacyDataFields(legacy, fields); }
void CopyDataFields(const BadgeFile65& legacy, DataFieldTable70& fields) { CopyLegacyDataFields(legacy, fields); }

// ---------------------------------------------------------------------------
// Badge objects

namespace {

enum class Legacy { k2002, k62, k65 };

constexpr std::int16_t kFontSizeThreshold = 12;
constexpr double kFontSizeDivisor = 2;
constexpr std::int16_t kSmallestFontSize = 6;
constexpr std::int16_t kFixedSettingsFontSize = 8;
constexpr std::int32_t kWhite = 16777215;
constexpr std::int16_t kValue9 = 1;
constexpr std::int16_t kValue13 = 6;
constexpr double kWebcamHeightNumerator = 3600;
constexpr double kWebcamWidthNumerator = 2910;
constexpr int kParametersBlanked = 14;

// Rounds to the nearest integer, ties to the even one.
std::int16_t RoundToInt16(double value) {
  // nearbyint follows the thread's current rounding mode, so the mode is set for this one call and
  // then put back for the caller. Half of any 16-bit font size fits the result.
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double rounded = std::nearbyint(value);
  std::fesetround(saved);
  return static_cast<std::int16_t>(rounded);
}

std::int16_t ConvertFontSize(std::int16_t f) {
  // Sizes up to 12 all become 6, and larger ones are halved with ties to even: 13 gives 6.5 and so
  // 6, 14 gives 7, 15 gives 7.5 and so 8.
  if (f <= kFontSizeThreshold) return kSmallestFontSize;
  return RoundToInt16(f / kFontSizeDivisor);
}

std::string Slot(int i) { return "object " + std::to_string(i); }

template <class LegacyObject>
void ConvertObject(const LegacyObject& v, int i, Legacy version, float pixelSize, BadgeObject70& o,
                   ConversionWarnings& warnings) {
  // Kind 10 gets its special treatment in parameters, size and Value11 only for 6.2 and 6.5; in a
  // 2002 document it goes through the general branches.
  const bool from6x = version != Legacy::k2002;

  // 1. Texts and values copied as they stand.
  o.Text = v.Text;
  o.Value1 = v.Value1;
  o.Value2 = v.Value2;
  o.Value3 = v.Value3;

  // 2. Parameters 0 to 13 and Text3 blank.
  for (int p = 0; p < kParametersBlanked; ++p) o.Parameters[static_cast<std::size_t>(p)].Assign("");
  o.Text3.Assign("");

  // 3. Kind 10 of 6.2 and 6.5 documents carries three parameters.
  if (from6x && v.Kind == kKindPictureWithParameters) {
    // Must come after the blanking in step 2, which would erase these. Value19 is carried as
    // decimal text.
    o.Parameters[0].Assign("0");
    o.Parameters[1].Assign("2");
    o.Parameters[2].Assign(std::to_string(v.Value19));
  }

  // 4. Font size on the 7.0 scale.
  if (v.FontSize == 9 || v.FontSize == 11) warnings.FontSizeWarning = true;
  o.FontSize = ConvertFontSize(v.FontSize);

  // 5. More copied values.
  o.Text2 = v.Text2;
  o.Value4 = v.Value4;
  o.Value5 = v.Value5;
  o.Value6 = v.Value6;
  o.Value7 = v.Value7;
  o.Value8 = v.Value8;
  o.Color1 = v.Color1;

  // 6. Fixed values.
  o.Color2 = kWhite;
  o.Value9 = kValue9;

  // 7. Position.
  o.Left = v.Left;
  o.Top = v.Top;

  // 8. Size.
  const bool enlarged = v.Kind == kKindSinglePicture || v.Kind == kKindPictureSet ||
                        (from6x && v.Kind == kKindPictureWithParameters);
  if (v.Kind == kKindWebcam) {
    o.Height = v.Height;
    // Checked before the division below, which needs a height other than zero. The exception ends
    // the whole object mapping, not just this slot.
    if (v.Height == 0) {
      throw ConversionError("Division by zero: " + Slot(i) + " is a webcam picture (kind 8) of height 0");
    }
    // The legacy width is ignored and derived from the height in the ratio 2910 : 3600. A height
    // of 1800 gives t = 2 and a width of 1455.
    const double t = kWebcamHeightNumerator / o.Height;
    o.Width = kWebcamWidthNumerator / t;
    warnings.WebcamWarning = true;
  } else if (enlarged) {
    // Adds one screen pixel on each side, two per dimension. At 96 dots per inch that is 2 ×
    // 26.458334, so a width of 1000 becomes about 1052.92. The result therefore depends on the
    // pixel size passed in.
    o.Width = 2 * static_cast<double>(pixelSize) + v.Width;
    o.Height = 2 * static_cast<double>(pixelSize) + v.Height;
  } else {
    o.Width = v.Width;
    o.Height = v.Height;
  }

  // 9.
  o.Value10 = v.Value10;

  // 10. and 11. Kind 9 has fixed settings; every other kind renumbers Value11.
  if (v.Kind == kKindFixedSettings) {
    // Overrides the font size and Color1 set in steps 4 and 5, so this branch must stay after
    // them. Value11 survives only from a 6.5 document; the older two get 0.
    o.FontSize = kFixedSettingsFontSize;
    o.Value11 = version == Legacy::k65 ? v.Value11 : std::int16_t{0};
    o.Value13 = kValue13;
    for (int p = 0; p < 3; ++p) o.Parameters[static_cast<std::size_t>(p)].Assign("0");
    o.Color1 = 0;
    o.Color2 = kWhite;
    o.Value9 = kValue9;
  } else {
    const std::string what = "the Value11 of " + Slot(i);
    // The order of the tests matters: kind 10 is taken first, so its Value11 of 11 becomes 13,
    // while for other kinds 11 becomes 1. A Value11 of 3 becomes 5 for kind 10 and 4 otherwise. A
    // sum above 32767 throws, with the slot named in the message.
    if (from6x && v.Kind == kKindPictureWithParameters) {
      o.Value11 = Add16(v.Value11, 2, what);
    } else if (v.Value11 == 11) {
      o.Value11 = 1;
    } else if (v.Value11 == 0 && v.Kind == kKindSix) {
      // The one case where 0 stays 0; for other kinds that reach this point 0 becomes 1.
      o.Value11 = 0;
    } else {
      o.Value11 = Add16(v.Value11, 1, what);
    }
  }

  // 12.
  o.Value12 = v.Value12;
  o.Value13 = kValue13;
  o.Kind = v.Kind;
  o.Value14 = v.Value14;
}

template <class Document>
void ConvertAllObjects(const Document& legacy, int slots, Legacy version, ObjectTable70& objects, float pixelSize,
                       ConversionWarnings& warnings) {
  // Goes through the fixed number of slots, whatever the document's ObjectCount says. Slots of the
  // 7.0 table beyond `slots` are left as they were.
  for (int i = 0; i < slots; ++i) {
    ConvertObject(legacy.Objects[static_cast<std::size_t>(i)], i, version, pixelSize,
                  objects[static_cast<std::size_t>(i)], warnings);
  }
}

}  // namespace

void ConvertObjects(const BadgeFile2002& legacy, ObjectTable70& objects, float pixelSize,
                    ConversionWarnings& warnings) {
  ConvertAllObjects(legacy, 21, Legacy::k2002, objects, pixelSize, warnings);
}

// Elements 26 and 27 of a 6.2 document are not converted.
void ConvertObjects(const BadgeFile62& legacy, ObjectTable70& objects, float pixelSize,
                    ConversionWarnings& warnings) {
  ConvertAllObjects(legacy, 26, Legacy::k62, objects, pixelSize, warnings);
}

void ConvertObjects(const BadgeFile65& legacy, ObjectTable70& objects, float pixelSize,
                    ConversionWarnings& warnings) {
  ConvertAllObjects(legacy, 26, Legacy::k65, objects, pixelSize, warnings);
}

// ---------------------------------------------------------------------------
// Header

namespace {

constexpr std::string_view kDefaultTableName = "qbd_user";
constexpr std::string_view kDefaultDatabaseFile = "quorbi.mdb";
constexpr std::string_view kDefaultCardFormat = "Business Card";
constexpr int kSettingIncrement = 2;
constexpr std::int16_t kSettingC = 0;
constexpr std::int16_t kSettingD = 5;
constexpr std::int16_t kSettingE = 0;
constexpr std::int16_t kSettingF = 0;
constexpr std::int16_t kSettingI = 0;
constexpr std::int16_t kSettingGWide = 933;
constexpr std::int16_t kSettingGNarrow = 119;
// A true flag is -1, all 16 bits set, and not 1.
constexpr std::int16_t kTrue = -1;
constexpr std::int16_t kFalse = 0;

// 2002 and 6.2 documents store OptionA inverted.
std::int16_t InvertedFlag(std::int16_t legacy) { return legacy == 0 ? kTrue : kFalse; }

// 2002 and 6.2 documents store a small number that maps to the 7.0 code.
std::int16_t SettingGCode(std::int16_t legacy) {
  // 1 and 3 give 933; every other value, including 0 and negative ones, gives 119.
  return legacy == 1 || legacy == 3 ? kSettingGWide : kSettingGNarrow;
}

// Steps that read the same for the three versions: the two numbers,
// SettingA + 2 twice, SettingC, SettingD and Value32.
template <class Document>
void ConvertCommonSettings(const Document& legacy, BadgeHeader70& h) {
  h.NumberA = legacy.NumberA;
  h.NumberB = legacy.NumberB;
  // One legacy value feeds both 7.0 settings: a SettingA of 3 makes SettingA and SettingB 5. A
  // value above 32765 throws.
  h.SettingA = Add16(legacy.SettingA, kSettingIncrement, "the layout's SettingA");
  h.SettingB = Add16(legacy.SettingA, kSettingIncrement, "the layout's SettingA");
  h.SettingC = kSettingC;
  h.SettingD = kSettingD;
  h.Value32 = legacy.Value32;
}

}  // namespace

void ConvertHeader(const BadgeFile2002& legacy, BadgeHeader70& h) {
  h.VersionTag.Assign(kVersionTag70);
  h.LayoutName.CopyFrom(legacy.LayoutName);  // first 50 of 150 characters
  h.TableName.Assign(kDefaultTableName);
  h.DatabaseFile.Assign(kDefaultDatabaseFile);
  h.Text2048.Assign("");
  h.CardFormatName.Assign(kDefaultCardFormat);
  h.Text5.Assign("");
  ConvertCommonSettings(legacy, h);
  h.OptionA = InvertedFlag(legacy.OptionA);
  // OptionB to OptionE are constants for a 2002 document, where the other two overloads copy them
  // from the legacy record.
  h.OptionB = kTrue;
  h.OptionC = kFalse;
  h.OptionD = kFalse;
  h.OptionE = kFalse;
  h.SettingE = kSettingE;
  h.SettingF = kSettingF;
  h.SettingI = kSettingI;
  h.SettingG = SettingGCode(legacy.SettingG);
  h.Text20.Assign("");
  h.SettingH = legacy.SettingH;
  // Copied without a check against the number of slots that ConvertObjects maps.
  h.ObjectCount = legacy.ObjectCount;
}

void ConvertHeader(const BadgeFile62& legacy, BadgeHeader70& h) {
  h.VersionTag.Assign(kVersionTag70);
  h.LayoutName.CopyFrom(legacy.LayoutName);
  h.TableName.Assign(kDefaultTableName);
  h.DatabaseFile.Assign(kDefaultDatabaseFile);
  h.Text2048.Assign("");
  h.CardFormatName.Assign(kDefaultCardFormat);
  h.Text5.Assign("");
  ConvertCommonSettings(legacy, h);
  // OptionA and SettingG still need translating for 6.2, as for 2002, although the other options
  // are copied as they stand.
  h.OptionA = InvertedFlag(legacy.OptionA);
  h.OptionB = legacy.OptionB;
  h.OptionC = legacy.OptionC;
  h.OptionD = legacy.OptionD;
  h.OptionE = legacy.OptionE;
  h.SettingE = kSettingE;
  h.SettingF = kSettingF;
  h.SettingI = kSettingI;
  h.SettingG = SettingGCode(legacy.SettingG);
  h.Text20.Assign("");
  h.SettingH = legacy.SettingH;
  h.ObjectCount = legacy.ObjectCount;
}

void ConvertHeader(const BadgeFile65& legacy, BadgeHeader70& h) {
  h.VersionTag.Assign(kVersionTag70);
  h.LayoutName.CopyFrom(legacy.LayoutName);
  // Table, database file, card format and Text5 come from the document itself here, where the
  // older versions get fixed defaults or a blank.
  h.TableName.CopyFrom(legacy.TableName);  // first 75 of 85 characters
  h.DatabaseFile.CopyFrom(legacy.DatabaseFile);
  h.Text2048.Assign("");
  h.CardFormatName.CopyFrom(legacy.CardFormatName);
  h.Text5.CopyFrom(legacy.Text5);
  ConvertCommonSettings(legacy, h);
  // 6.5 already stores OptionA and SettingG in the 7.0 form, so running them through InvertedFlag
  // or SettingGCode would corrupt them.
  h.OptionA = legacy.OptionA;
  h.OptionB = legacy.OptionB;
  h.OptionC = legacy.OptionC;
  h.OptionD = legacy.OptionD;
  h.OptionE = legacy.OptionE;
  h.SettingE = kSettingE;
  h.SettingF = kSettingF;
  h.SettingI = kSettingI;
  h.SettingG = legacy.SettingG;
  h.Text20.Assign("");
  h.SettingH = legacy.SettingH;
  h.ObjectCount = legacy.ObjectCount;
}

}  // namespace qbd
