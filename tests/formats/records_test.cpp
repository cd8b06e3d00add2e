// Every record: its disk size, and distinct values written into it land at the
// offsets of the format's tables.

#include <gtest/gtest.h>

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

TEST(Records, HeaderFieldsLandAtTheirOffsets) {
  BadgeHeader70 h;
  h.VersionTag.Assign(kVersionTag70);
  h.LayoutName.Assign("Layout");
  h.TableName.Assign("qbd_user");
  h.DatabaseFile.Assign("quorbi.mdb");
  h.CardFormatName.Assign("Business Card");
  h.NumberA = 320;
  h.SettingA = 11;
  h.Value32 = 0x0A0B0C0D;
  h.OptionA = -1;
  h.SettingG = 933;
  h.SettingH = 17;
  h.ObjectCount = 26;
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
  EXPECT_EQ(TextAt(b, 208 + 25 * 50, 1), "z");
  EXPECT_EQ(Int16At(b, 1508), 6);
  EXPECT_EQ(TextAt(b, 1510, 3), "two");
  EXPECT_EQ(Int16At(b, 1668), 8);
  EXPECT_EQ(Int32At(b, 1670), 255);
  EXPECT_EQ(Int32At(b, 1674), 16777215);
  EXPECT_EQ(Int16At(b, 1678), 1);
  EXPECT_EQ(DoubleAt(b, 1680), 1.5);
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
  o2.PictureFiles[6].Assign("seven.png");
  o2.FontSize = 9;
  o2.Color1 = 0x11223344;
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
  Bytes bytes(DiskSize<BadgeFile65>(), 0);
  bytes[0] = 'A';  // LayoutName "A" followed by 49 zero bytes
  bytes[55] = ' ';
  const auto doc = Deserialize<BadgeFile65>(bytes);
  EXPECT_EQ(doc.LayoutName.Raw(), "A" + std::string(49, '\0'));
  EXPECT_EQ(doc.TableName.Raw(), " " + std::string(84, '\0'));
}

TEST(Records, ProbeIsTheFirst55Bytes) {
  VersionProbe probe;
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
  file.Write(header, container70::kHeaderPosition);
  file.Close();
  const Bytes b = test::ReadFileBytes(dir / "h.qbd");
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 8), (Bytes{0x37, 0x2E, 0x30, 0x2E, 0x30, 0xDF, 0x31, 0x35}));
}

}  // namespace
}  // namespace qbd
