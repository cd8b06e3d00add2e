// Every record: its disk size, and distinct values written into it land at the
// offsets of the format's tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/record_file.hpp"
#include "formats/records70.hpp"
#include "formats/records_legacy.hpp"
#include "formats/version_probe.hpp"
#include "support/files.hpp"

namespace qbd {
namespace {

using test::DoubleAt;
using test::Int16At;
using test::Int32At;
using test::TextAt;

// Pins down the byte layout of the badge file records in two ways. The first tests set distinct
// values in single members, serialize the record and read the values back at typed offsets. The
// second part keeps a table of fields per record: ExpectLayout fills a disk image by the table,
// deserializes it and compares the members, then compares the table with the record's own Fields
// list. The expected offsets are plain numbers and don't come from OffsetOf, so a changed field
// order or width can't alter both sides at once.
TEST(Records, HeaderFieldsLandAtTheirOffsets) {
  BadgeHeader70 h;
  h.VersionTag.Assign(kVersionTag70);
  h.LayoutName.Assign("Layout");
  h.TableName.Assign("qbd_user");
  h.DatabaseFile.Assign("quorbi.mdb");
  h.CardFormatName.Assign("Business Card");
  // NumberA is an eight-byte double in this record, so 320 is read back with DoubleAt; the Setting
  // and Option members take two bytes each.
  h.NumberA = 320;
  h.SettingA = 11;
  h.Value32 = 0x0A0B0C0D;
  h.OptionA = -1;
  h.SettingG = 933;
  h.SettingH = 17;
  h.ObjectCount = 26;
  // First and last of 51 four-byte entries: 2389 + 50 * 4 = 2589, and the array ends at 2593,
  // where PictureCount starts.
  h.PictureSpans[0] = 101;
  h.PictureSpans[50] = 77;
  h.PictureCount = 2;
  h.SettingI = 3;
  h.ReservedInt3 = 9;
  const Bytes b = Serialize(h);
  ASSERT_EQ(b.size(), 2919u);
  EXPECT_EQ(b[0], 0x37);
  EXPECT_EQ(b[5], 0xDF);
  EXPECT_EQ(TextAt(b, 8, 6), "Layout");
  EXPECT_EQ(TextAt(b, 58, 8), "qbd_user");
  EXPECT_EQ(TextAt(b, 133, 10), "quorbi.mdb");
  EXPECT_EQ(b[193], 0) << "Text2048 never assigned";
  EXPECT_EQ(TextAt(b, 2241, 13), "Business Card");
  EXPECT_EQ(DoubleAt(b, 2321), 320.0);
  EXPECT_EQ(Int16At(b, 2337), 11);
  EXPECT_EQ(Int32At(b, 2345), 0x0A0B0C0D);
  EXPECT_EQ(Int16At(b, 2349), -1);
  EXPECT_EQ(Int16At(b, 2363), 933);
  EXPECT_EQ(Int16At(b, 2385), 17);
  EXPECT_EQ(Int16At(b, 2387), 26);
  EXPECT_EQ(Int32At(b, 2389), 101);
  EXPECT_EQ(Int32At(b, 2389 + 50 * 4), 77);
  EXPECT_EQ(Int16At(b, 2593), 2);
  EXPECT_EQ(Int16At(b, 2595), 3);
  EXPECT_EQ(Int16At(b, 2917), 9);
}

TEST(Records, DataFieldFieldsLandAtTheirOffsets) {
  DataField70 f;
  f.Name.Assign("Name");
  f.TextC.Assign("C");
  f.ColumnName.Assign("qbd_desc51");
  f.SettingA = 4;
  f.NumberA = 250.0;
  f.TextD.Assign("D");
  f.Color.Assign("12640511");
  f.TextE.Assign("E");
  f.ReservedInt4 = 5;
  const Bytes b = Serialize(f);
  ASSERT_EQ(b.size(), 901u);
  EXPECT_EQ(TextAt(b, 150, 1), "C");
  EXPECT_EQ(TextAt(b, 200, 50), "qbd_desc51" + std::string(40, ' '));
  EXPECT_EQ(Int16At(b, 250), 4);
  // 250.0 as raw bytes, low byte first. The length of 8 is needed because the string begins with
  // zero bytes.
  EXPECT_EQ(TextAt(b, 252, 8), std::string("\0\0\0\0\0\x40\x6F\x40", 8));
  EXPECT_EQ(TextAt(b, 262, 1), "D");
  EXPECT_EQ(TextAt(b, 312, 15), "12640511       ");
  EXPECT_EQ(TextAt(b, 327, 1), "E");
  EXPECT_EQ(TextAt(b, 581, 150), std::string(150, '\0'));
  EXPECT_EQ(Int16At(b, 899), 5);
}

TEST(Records, BadgeObjectFieldsLandAtTheirOffsets) {
  BadgeObject70 o;
  o.Text.Assign(std::string(150, 't'));
  o.Value3 = 3;
  // Filling with -1 first makes the one slot set to 7 stand out. Slot 25 is the last of 26, at 156
  // + 25 * 2 = 206.
  o.PictureSlots.fill(-1);
  o.PictureSlots[25] = 7;
  o.Parameters[0].Assign("0");
  o.Parameters[25].Assign("z");
  o.FontSize = 6;
  o.Text2.Assign("two");
  o.Value8 = 8;
  o.Color1 = 255;
  o.Color2 = 16777215;
  o.Value9 = 1;
  o.Left = 1.5;
  o.Height = 552.916668;
  o.Value11 = 11;
  o.Kind = 10;
  o.Value14 = 14;
  o.Text3.Assign("");
  o.Value18 = 18;
  const Bytes b = Serialize(o);
  ASSERT_EQ(b.size(), 2048u);
  EXPECT_EQ(TextAt(b, 0, 150), std::string(150, 't'));
  EXPECT_EQ(Int16At(b, 154), 3);
  EXPECT_EQ(Int16At(b, 156), -1);
  EXPECT_EQ(Int16At(b, 206), 7);
  EXPECT_EQ(TextAt(b, 208, 50), "0" + std::string(49, ' '));
  // Parameters holds 26 texts of 50 bytes; the last starts at 1458 and ends at 1508, where
  // FontSize begins.
  EXPECT_EQ(TextAt(b, 208 + 25 * 50, 1), "z");
  EXPECT_EQ(Int16At(b, 1508), 6);
  EXPECT_EQ(TextAt(b, 1510, 3), "two");
  EXPECT_EQ(Int16At(b, 1668), 8);
  EXPECT_EQ(Int32At(b, 1670), 255);
  EXPECT_EQ(Int32At(b, 1674), 16777215);
  EXPECT_EQ(Int16At(b, 1678), 1);
  EXPECT_EQ(DoubleAt(b, 1680), 1.5);
  // Exact comparison is right here: the eight bytes of the double are stored unchanged, with no
  // conversion to round it.
  EXPECT_EQ(DoubleAt(b, 1704), 552.916668);
  EXPECT_EQ(Int16At(b, 1714), 11);
  EXPECT_EQ(Int16At(b, 1720), 10);
  EXPECT_EQ(Int16At(b, 1722), 14);
  EXPECT_EQ(TextAt(b, 1728, 150), std::string(150, ' '));
  EXPECT_EQ(TextAt(b, 1878, 150), std::string(150, '\0'));
  EXPECT_EQ(Int16At(b, 2046), 18);
}

TEST(Records, LegacyObjectsShareFieldsAndDifferInPictureFiles) {
  BadgeObject2002 o2;
  // The last of seven file names of 150 bytes, at 156 + 900 = 1056. Together they take 1050 bytes,
  // so FontSize starts at 1206.
  o2.PictureFiles[6].Assign("seven.png");
  o2.FontSize = 9;
  o2.Color1 = 0x11223344;
  // Left is a two-byte integer in the legacy objects but a double in BadgeObject70.
  o2.Left = -5;
  o2.Value19 = 19;
  o2.Kind = 3;
  o2.Value14 = 14;
  const Bytes b2 = Serialize(o2);
  ASSERT_EQ(b2.size(), 1392u);
  EXPECT_EQ(TextAt(b2, 156 + 6 * 150, 9), "seven.png");
  EXPECT_EQ(Int16At(b2, 1206), 9);
  EXPECT_EQ(Int32At(b2, 1368), 0x11223344);
  EXPECT_EQ(Int16At(b2, 1372), -5);
  EXPECT_EQ(Int16At(b2, 1386), 19);
  EXPECT_EQ(Int16At(b2, 1388), 3);
  EXPECT_EQ(Int16At(b2, 1390), 14);

  BadgeObject6x o6;
  // Ten names of 75 bytes take 750 bytes here, 300 fewer than in BadgeObject2002, so each later
  // member lies 300 bytes lower: Kind is at 1088 instead of 1388.
  o6.PictureFiles[9].Assign("ten.png");
  o6.FontSize = 11;
  o6.Color1 = 0x55667788;
  o6.Height = 3600;
  o6.Value11 = -7;
  o6.Kind = 10;
  const Bytes b6 = Serialize(o6);
  ASSERT_EQ(b6.size(), 1092u);
  EXPECT_EQ(TextAt(b6, 156 + 9 * 75, 7), "ten.png");
  EXPECT_EQ(Int16At(b6, 906), 11);
  EXPECT_EQ(Int32At(b6, 1068), 0x55667788);
  EXPECT_EQ(Int16At(b6, 1078), 3600);
  EXPECT_EQ(Int16At(b6, 1082), -7);
  EXPECT_EQ(Int16At(b6, 1088), 10);
}

TEST(Records, LegacyDocumentsFillTheirWholeFiles) {
  BadgeFile2002 d2;
  d2.LayoutName.Assign(std::string(150, 'L'));
  d2.SettingA = 2;
  d2.Value32 = -1;
  d2.ObjectCount = 21;
  // Objects[20] is the last of 21 objects of 1392 bytes. It starts at 318 + 27840 = 28158, and its
  // Kind lies 1388 bytes in, at 29546. An error in the object size would show up twentyfold here.
  d2.Objects[20].Kind = 2;
  d2.DataFields[10].TextD.Assign("last");
  const Bytes b2 = Serialize(d2);
  ASSERT_EQ(b2.size(), 31200u);
  EXPECT_EQ(Int16At(b2, 304), 2);
  EXPECT_EQ(Int32At(b2, 306), -1);
  EXPECT_EQ(Int16At(b2, 316), 21);
  EXPECT_EQ(Int16At(b2, 318 + 20 * 1392 + 1388), 2);
  EXPECT_EQ(TextAt(b2, 29550 + 10 * 150 + 100, 4), "last");

  BadgeFile62 d62;
  d62.ShortTag.Assign("6.2");
  d62.OptionE = -1;
  d62.ObjectCount = 28;
  // 28 objects of 1092 bytes reach from 231 to 30807, where the ten data fields of 165 bytes
  // begin; 30807 + 1650 gives the file size of 32457.
  d62.Objects[27].Kind = 9;
  d62.DataFields[9].Color.Assign("255");
  const Bytes b62 = Serialize(d62);
  ASSERT_EQ(b62.size(), 32457u);
  EXPECT_EQ(TextAt(b62, 50, 3), "6.2");
  EXPECT_EQ(Int16At(b62, 223), -1);
  EXPECT_EQ(Int16At(b62, 229), 28);
  EXPECT_EQ(Int16At(b62, 231 + 27 * 1092 + 1088), 9);
  EXPECT_EQ(TextAt(b62, 30807 + 9 * 165 + 150, 3), "255");

  BadgeFile65 d65;
  d65.TableName.Assign("table");
  d65.CardFormatName.Assign("CR80");
  d65.Text5.Assign("abcde");
  d65.SettingG = 4;
  d65.ObjectCount = 26;
  // This record holds 26 objects, also of 1092 bytes, so its data fields start at 306 + 28392 =
  // 28698.
  d65.Objects[25].FontSize = 72;
  d65.DataFields[0].Name.Assign("First");
  const Bytes b65 = Serialize(d65);
  ASSERT_EQ(b65.size(), 30348u);
  EXPECT_EQ(TextAt(b65, 55, 5), "table");
  EXPECT_EQ(TextAt(b65, 200, 4), "CR80");
  EXPECT_EQ(TextAt(b65, 275, 5), "abcde");
  EXPECT_EQ(Int16At(b65, 300), 4);
  EXPECT_EQ(Int16At(b65, 304), 26);
  EXPECT_EQ(Int16At(b65, 306 + 25 * 1092 + 906), 72);
  EXPECT_EQ(TextAt(b65, 28698, 5), "First");
}

TEST(Records, LegacyTextsAreReadByteForByte) {
  // Deserialize rejects a buffer that is too short, so this one is sized by DiskSize. TableName
  // starts at 55; its leading blank and the trailing zeros must come back untrimmed.
  Bytes bytes(DiskSize<BadgeFile65>(), 0);
  bytes[0] = 'A';  // LayoutName "A" followed by 49 zero bytes
  bytes[55] = ' ';
  const auto doc = Deserialize<BadgeFile65>(bytes);
  EXPECT_EQ(doc.LayoutName.Raw(), "A" + std::string(49, '\0'));
  EXPECT_EQ(doc.TableName.Raw(), " " + std::string(84, '\0'));
}

TEST(Records, ProbeIsTheFirst55Bytes) {
  VersionProbe probe;
  // Text is 50 bytes wide, so ShortText starts at 50, the same split as LayoutName and ShortTag at
  // the head of BadgeFile62 and BadgeFile65.
  probe.Text.Assign("7.0.0\xC3\x9F" "15");
  probe.ShortText.Assign("x");
  const Bytes b = Serialize(probe);
  ASSERT_EQ(b.size(), 55u);
  EXPECT_EQ(b[50], 'x');
}

TEST(Records, HeaderWrittenAtPositionOneStartsWithTheTag) {
  test::TempDir dir;
  BadgeHeader70 header;
  header.VersionTag.Assign(kVersionTag70);
  auto file = RecordFile::Open(dir / "h.qbd", RecordFile::Mode::kReadWrite);
  // Positions count from 1, so the header's position must put the tag at file offset 0. The
  // expected bytes are the tag in its disk form, with 0xDF as the sixth byte.
  file.Write(header, container70::kHeaderPosition);
  file.Close();
  const Bytes b = test::ReadFileBytes(dir / "h.qbd");
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), (Bytes{0x37, 0x2E, 0x30, 0x2E, 0x30, 0xDF, 0x31, 0x35}));
}

// ---- The record layouts as absolute offsets, typed from the format's tables ----
//
// Every field of every record: name, offset from the record's start, bytes, and
// the member by its own name. The check finds each field by these numbers only,
// so a field list whose order, width or member is wrong fails here even when
// the production offsets agree with themselves.

template <class R>
struct FieldRow {
  std::string_view name;
  std::size_t offset;
  std::size_t size;
  Bytes (*bytes)(const R&);  // the member's disk form
};

// Gives the disk form of one member without going through the field list of the record that holds
// it. The buffer has exactly the size DiskSize gives for the type, so Put must write neither more
// nor less.
template <class T>
Bytes DiskBytes(const T& value) {
  Bytes out(DiskSize<T>());
  std::uint8_t* cursor = out.data();
  detail::Put(cursor, value);
  return out;
}

// Expects an alias R for the record in the function that uses it. The member's name serves both as
// text and as real member access in a lambda, so a misspelled name doesn't compile. The lambda
// captures nothing, which lets it become the plain function pointer of FieldRow.
#define QBD_FIELD(member, offset, size) \
  FieldRow<R> { #member, offset, size, [](const R& r) { return DiskBytes(r.member); } }

// Rows stand in disk order without gaps or overlaps, since ExpectLayout compares each offset with
// the end of the row before. An array is one row: PictureSpans covers 51 * 4 = 204 bytes.
std::vector<FieldRow<BadgeHeader70>> Header70Layout() {
  using R = BadgeHeader70;
  return {
      QBD_FIELD(VersionTag, 0, 8),           QBD_FIELD(LayoutName, 8, 50),
      QBD_FIELD(TableName, 58, 75),          QBD_FIELD(DatabaseFile, 133, 60),
      QBD_FIELD(Text2048, 193, 2048),        QBD_FIELD(CardFormatName, 2241, 75),
      QBD_FIELD(Text5, 2316, 5),             QBD_FIELD(NumberA, 2321, 8),
      QBD_FIELD(NumberB, 2329, 8),           QBD_FIELD(SettingA, 2337, 2),
      QBD_FIELD(SettingB, 2339, 2),          QBD_FIELD(SettingC, 2341, 2),
      QBD_FIELD(SettingD, 2343, 2),          QBD_FIELD(Value32, 2345, 4),
      QBD_FIELD(OptionA, 2349, 2),           QBD_FIELD(OptionB, 2351, 2),
      QBD_FIELD(OptionC, 2353, 2),           QBD_FIELD(OptionD, 2355, 2),
      QBD_FIELD(OptionE, 2357, 2),           QBD_FIELD(SettingE, 2359, 2),
      QBD_FIELD(SettingF, 2361, 2),          QBD_FIELD(SettingG, 2363, 2),
      QBD_FIELD(Text20, 2365, 20),           QBD_FIELD(SettingH, 2385, 2),
      QBD_FIELD(ObjectCount, 2387, 2),       QBD_FIELD(PictureSpans, 2389, 204),
      QBD_FIELD(PictureCount, 2593, 2),      QBD_FIELD(SettingI, 2595, 2),
      QBD_FIELD(ReservedInt1, 2597, 2),      QBD_FIELD(ReservedText1, 2599, 25),
      QBD_FIELD(ReservedText2, 2624, 125),   QBD_FIELD(ReservedText3, 2749, 150),
      QBD_FIELD(ReservedDouble1, 2899, 8),   QBD_FIELD(ReservedDouble2, 2907, 8),
      QBD_FIELD(ReservedInt2, 2915, 2),      QBD_FIELD(ReservedInt3, 2917, 2),
  };
}

// The doubles at 881 and 889 sit on odd offsets: disk records are packed, so offsets can't be
// worked out from alignment.
std::vector<FieldRow<DataField70>> DataField70Layout() {
  using R = DataField70;
  return {
      QBD_FIELD(Name, 0, 50),               QBD_FIELD(TextA, 50, 50),
      QBD_FIELD(TextB, 100, 50),            QBD_FIELD(TextC, 150, 50),
      QBD_FIELD(ColumnName, 200, 50),       QBD_FIELD(SettingA, 250, 2),
      QBD_FIELD(NumberA, 252, 8),           QBD_FIELD(SettingB, 260, 2),
      QBD_FIELD(TextD, 262, 50),            QBD_FIELD(Color, 312, 15),
      QBD_FIELD(TextE, 327, 250),           QBD_FIELD(ReservedInt1, 577, 2),
      QBD_FIELD(ReservedInt2, 579, 2),      QBD_FIELD(ReservedText1, 581, 150),
      QBD_FIELD(ReservedText2, 731, 150),   QBD_FIELD(ReservedDouble1, 881, 8),
      QBD_FIELD(ReservedDouble2, 889, 8),   QBD_FIELD(ReservedInt3, 897, 2),
      QBD_FIELD(ReservedInt4, 899, 2),
  };
}

// PictureSlots is 26 * 2 bytes and Parameters 26 * 50 bytes. A change to either count moves each
// row below it.
std::vector<FieldRow<BadgeObject70>> BadgeObject70Layout() {
  using R = BadgeObject70;
  return {
      QBD_FIELD(Text, 0, 150),             QBD_FIELD(Value1, 150, 2),      QBD_FIELD(Value2, 152, 2),
      QBD_FIELD(Value3, 154, 2),           QBD_FIELD(PictureSlots, 156, 52), QBD_FIELD(Parameters, 208, 1300),
      QBD_FIELD(FontSize, 1508, 2),        QBD_FIELD(Text2, 1510, 150),    QBD_FIELD(Value4, 1660, 2),
      QBD_FIELD(Value5, 1662, 2),          QBD_FIELD(Value6, 1664, 2),     QBD_FIELD(Value7, 1666, 2),
      QBD_FIELD(Value8, 1668, 2),          QBD_FIELD(Color1, 1670, 4),     QBD_FIELD(Color2, 1674, 4),
      QBD_FIELD(Value9, 1678, 2),          QBD_FIELD(Left, 1680, 8),       QBD_FIELD(Top, 1688, 8),
      QBD_FIELD(Width, 1696, 8),           QBD_FIELD(Height, 1704, 8),     QBD_FIELD(Value10, 1712, 2),
      QBD_FIELD(Value11, 1714, 2),         QBD_FIELD(Value12, 1716, 2),    QBD_FIELD(Value13, 1718, 2),
      QBD_FIELD(Kind, 1720, 2),            QBD_FIELD(Value14, 1722, 2),    QBD_FIELD(Value15, 1724, 2),
      QBD_FIELD(Value16, 1726, 2),         QBD_FIELD(Text3, 1728, 150),    QBD_FIELD(Text4, 1878, 150),
      QBD_FIELD(Number1, 2028, 8),         QBD_FIELD(Number2, 2036, 8),    QBD_FIELD(Value17, 2044, 2),
      QBD_FIELD(Value18, 2046, 2),
  };
}

// Objects is 21 * 1392 bytes and DataFields 11 * 150. What lies inside an element is left to the
// tables of BadgeObject2002 and DataField2002.
std::vector<FieldRow<BadgeFile2002>> BadgeFile2002Layout() {
  using R = BadgeFile2002;
  return {
      QBD_FIELD(LayoutName, 0, 150),   QBD_FIELD(SecondText, 150, 150), QBD_FIELD(NumberA, 300, 2),
      QBD_FIELD(NumberB, 302, 2),      QBD_FIELD(SettingA, 304, 2),     QBD_FIELD(Value32, 306, 4),
      QBD_FIELD(OptionA, 310, 2),      QBD_FIELD(SettingG, 312, 2),     QBD_FIELD(SettingH, 314, 2),
      QBD_FIELD(ObjectCount, 316, 2),  QBD_FIELD(Objects, 318, 29232),  QBD_FIELD(DataFields, 29550, 1650),
  };
}

std::vector<FieldRow<BadgeFile62>> BadgeFile62Layout() {
  using R = BadgeFile62;
  return {
      QBD_FIELD(LayoutName, 0, 50),    QBD_FIELD(ShortTag, 50, 5),      QBD_FIELD(SecondText, 55, 150),
      QBD_FIELD(NumberA, 205, 2),      QBD_FIELD(NumberB, 207, 2),      QBD_FIELD(SettingA, 209, 2),
      QBD_FIELD(Value32, 211, 4),      QBD_FIELD(OptionA, 215, 2),      QBD_FIELD(OptionB, 217, 2),
      QBD_FIELD(OptionC, 219, 2),      QBD_FIELD(OptionD, 221, 2),      QBD_FIELD(OptionE, 223, 2),
      QBD_FIELD(SettingG, 225, 2),     QBD_FIELD(SettingH, 227, 2),     QBD_FIELD(ObjectCount, 229, 2),
      QBD_FIELD(Objects, 231, 30576),  QBD_FIELD(DataFields, 30807, 1650),
  };
}

// Has TableName, DatabaseFile, CardFormatName and Text5 in place of the SecondText of BadgeFile62,
// and room for 26 objects instead of 28.
std::vector<FieldRow<BadgeFile65>> BadgeFile65Layout() {
  using R = BadgeFile65;
  return {
      QBD_FIELD(LayoutName, 0, 50),      QBD_FIELD(ShortTag, 50, 5),       QBD_FIELD(TableName, 55, 85),
      QBD_FIELD(DatabaseFile, 140, 60),  QBD_FIELD(CardFormatName, 200, 75), QBD_FIELD(Text5, 275, 5),
      QBD_FIELD(NumberA, 280, 2),        QBD_FIELD(NumberB, 282, 2),       QBD_FIELD(SettingA, 284, 2),
      QBD_FIELD(Value32, 286, 4),        QBD_FIELD(OptionA, 290, 2),       QBD_FIELD(OptionB, 292, 2),
      QBD_FIELD(OptionC, 294, 2),        QBD_FIELD(OptionD, 296, 2),       QBD_FIELD(OptionE, 298, 2),
      QBD_FIELD(SettingG, 300, 2),       QBD_FIELD(SettingH, 302, 2),      QBD_FIELD(ObjectCount, 304, 2),
      QBD_FIELD(Objects, 306, 28392),    QBD_FIELD(DataFields, 28698, 1650),
  };
}

std::vector<FieldRow<DataField2002>> DataField2002Layout() {
  using R = DataField2002;
  return {QBD_FIELD(Name, 0, 50), QBD_FIELD(TextC, 50, 50), QBD_FIELD(TextD, 100, 50)};
}

// DataField2002 plus a 15-byte Color, hence 165 bytes instead of 150.
std::vector<FieldRow<DataField6x>> DataField6xLayout() {
  using R = DataField6x;
  return {QBD_FIELD(Name, 0, 50), QBD_FIELD(TextC, 50, 50), QBD_FIELD(TextD, 100, 50), QBD_FIELD(Color, 150, 15)};
}

std::vector<FieldRow<BadgeObject2002>> BadgeObject2002Layout() {
  using R = BadgeObject2002;
  return {
      QBD_FIELD(Text, 0, 150),         QBD_FIELD(Value1, 150, 2),     QBD_FIELD(Value2, 152, 2),
      QBD_FIELD(Value3, 154, 2),       QBD_FIELD(PictureFiles, 156, 1050), QBD_FIELD(FontSize, 1206, 2),
      QBD_FIELD(Text2, 1208, 150),     QBD_FIELD(Value4, 1358, 2),    QBD_FIELD(Value5, 1360, 2),
      QBD_FIELD(Value6, 1362, 2),      QBD_FIELD(Value7, 1364, 2),    QBD_FIELD(Value8, 1366, 2),
      QBD_FIELD(Color1, 1368, 4),      QBD_FIELD(Left, 1372, 2),      QBD_FIELD(Top, 1374, 2),
      QBD_FIELD(Width, 1376, 2),       QBD_FIELD(Height, 1378, 2),    QBD_FIELD(Value10, 1380, 2),
      QBD_FIELD(Value11, 1382, 2),     QBD_FIELD(Value12, 1384, 2),   QBD_FIELD(Value19, 1386, 2),
      QBD_FIELD(Kind, 1388, 2),        QBD_FIELD(Value14, 1390, 2),
  };
}

std::vector<FieldRow<BadgeObject6x>> BadgeObject6xLayout() {
  using R = BadgeObject6x;
  return {
      QBD_FIELD(Text, 0, 150),         QBD_FIELD(Value1, 150, 2),     QBD_FIELD(Value2, 152, 2),
      QBD_FIELD(Value3, 154, 2),       QBD_FIELD(PictureFiles, 156, 750), QBD_FIELD(FontSize, 906, 2),
      QBD_FIELD(Text2, 908, 150),      QBD_FIELD(Value4, 1058, 2),    QBD_FIELD(Value5, 1060, 2),
      QBD_FIELD(Value6, 1062, 2),      QBD_FIELD(Value7, 1064, 2),    QBD_FIELD(Value8, 1066, 2),
      QBD_FIELD(Color1, 1068, 4),      QBD_FIELD(Left, 1072, 2),      QBD_FIELD(Top, 1074, 2),
      QBD_FIELD(Width, 1076, 2),       QBD_FIELD(Height, 1078, 2),    QBD_FIELD(Value10, 1080, 2),
      QBD_FIELD(Value11, 1082, 2),     QBD_FIELD(Value12, 1084, 2),   QBD_FIELD(Value19, 1086, 2),
      QBD_FIELD(Kind, 1088, 2),        QBD_FIELD(Value14, 1090, 2),
  };
}

#undef QBD_FIELD

// Checks record R against `layout`. Field k of the disk bytes is filled with
// the byte k + 1; after reading the record, each member (found by its own
// name, not through the field list) must hold exactly those bytes, and the
// field list must name the same fields in the same order with the same widths.
template <class R>
void ExpectLayout(const std::vector<FieldRow<R>>& layout, std::size_t recordSize) {
  // These checks are ASSERTs because the rest relies on them: a table that ran past the record
  // would make the fill below write outside the buffer. The table needs at least one row, as
  // back() is undefined on an empty vector.
  ASSERT_EQ(DiskSize<R>(), recordSize);
  ASSERT_EQ(layout.back().offset + layout.back().size, recordSize) << "the table ends at the record's end";
  Bytes disk(recordSize, 0);
  for (std::size_t k = 0; k < layout.size(); ++k) {
    if (k > 0) {
      // Adjacent rows must meet exactly, so a mistyped offset or width in the table is reported
      // under its own name before the record is judged.
      ASSERT_EQ(layout[k].offset, layout[k - 1].offset + layout[k - 1].size) << layout[k].name;
    }
    // Numbering from 1 keeps a filled byte apart from the zeros of the buffer. In BadgeHeader70
    // SettingA is row 9 and gets 0x0A twice, SettingB gets 0x0B twice; if the two were swapped in
    // Fields, each member would show the other's byte. Markers stay distinct for up to 255 rows.
    std::fill_n(disk.begin() + static_cast<std::ptrdiff_t>(layout[k].offset), layout[k].size,
                static_cast<std::uint8_t>(k + 1));
  }
  const R record = Deserialize<R>(disk);
  for (std::size_t k = 0; k < layout.size(); ++k) {
    // The elements of an array share one marker, so their order among themselves isn't seen here;
    // the tests above that set single elements look at that.
    EXPECT_EQ(layout[k].bytes(record), Bytes(layout[k].size, static_cast<std::uint8_t>(k + 1)))
        << layout[k].name << " does not hold the bytes at offset " << layout[k].offset;
  }
  std::size_t k = 0;
  // Unpacks the tuple of fields and calls the inner lambda once per field. The fold over the comma
  // operator runs left to right, so k is the field's place in the list.
  std::apply(
      [&](auto... field) {
        (
            [&](auto f) {
              // A field list longer than the table must not index past it. k still advances, and
              // the final comparison reports the difference.
              if (k < layout.size()) {
                EXPECT_EQ(f.name, layout[k].name) << "field " << k;
                EXPECT_EQ(OffsetOf<R>(f.name), layout[k].offset) << f.name;
                EXPECT_EQ(DiskSize<typename FieldTraits<decltype(f)>::Type>(), layout[k].size) << f.name;
              }
              ++k;
            }(field),
            ...);
      },
      R::Fields());
  EXPECT_EQ(k, layout.size()) << "fields in the record vs rows in the table";
}

TEST(RecordLayouts, EveryFieldOfEveryRecordIsAtItsAbsoluteOffset) {
  {
    SCOPED_TRACE("BadgeHeader70");
    // An ASSERT that fails inside ExpectLayout returns only from that function, so the other
    // records are still checked. The trace in its own braces tells which record a failure belongs
    // to, and the size is typed as a number, independent of DiskSize.
    ExpectLayout<BadgeHeader70>(Header70Layout(), 2919);
  }
  {
    SCOPED_TRACE("DataField70");
    ExpectLayout<DataField70>(DataField70Layout(), 901);
  }
  {
    SCOPED_TRACE("BadgeObject70");
    ExpectLayout<BadgeObject70>(BadgeObject70Layout(), 2048);
  }
  {
    SCOPED_TRACE("BadgeFile2002");
    ExpectLayout<BadgeFile2002>(BadgeFile2002Layout(), 31200);
  }
  {
    SCOPED_TRACE("BadgeFile62");
    ExpectLayout<BadgeFile62>(BadgeFile62Layout(), 32457);
  }
  {
    SCOPED_TRACE("BadgeFile65");
    ExpectLayout<BadgeFile65>(BadgeFile65Layout(), 30348);
  }
  {
    SCOPED_TRACE("DataField2002");
    ExpectLayout<DataField2002>(DataField2002Layout(), 150);
  }
  {
    SCOPED_TRACE("DataField6x");
    ExpectLayout<DataField6x>(DataField6xLayout(), 165);
  }
  {
    SCOPED_TRACE("BadgeObject2002");
    ExpectLayout<BadgeObject2002>(BadgeObject2002Layout(), 1392);
  }
  {
    SCOPED_TRACE("BadgeObject6x");
    ExpectLayout<BadgeObject6x>(BadgeObject6xLayout(), 1092);
  }
}

}  // namespace
}  // namespace qbd
