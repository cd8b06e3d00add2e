// The change report, made from a legacy layout and the 7.0 document that the
// conversion wrote for it, read back from the file.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "conversion/identify.hpp"
#include "conversion/mappings.hpp"
#include "formats/utf8.hpp"
#include "review/change_report.hpp"
#include "support/fakes.hpp"
#include "support/legacy_builder.hpp"

namespace qbd {
namespace {

// One screen pixel in the unit of the layouts' widths and heights, a hundredth of a millimetre. At
// 96 dpi that is about 26.458, so an enlarged width of 1000 becomes about 1052.917, which the JSON
// test reads as 10.5292 mm. They stay floats because the conversion takes a float pixel, and
// Enlarged widens to double before it doubles, so that expected values can be compared exactly.
const float kPixelAt96 = PixelSizeFromDpi(96);
const float kPixelAt120 = PixelSizeFromDpi(120);
const float kPixelAt72 = PixelSizeFromDpi(72);

// A picture dimension after the enlargement: two screen pixels more.
double Enlarged(float pixel, std::int16_t legacy) { return 2 * static_cast<double>(pixel) + legacy; }

// Reads the header, the data fields and the objects, each from its fixed offset in the written
// file; whatever else Document70 holds keeps its initial value. The spans only point into the file
// and check no bounds, so the file must be long enough to hold the object table that starts at
// 93964.
std::unique_ptr<Document70> ReadBack(const Bytes& file) {
  auto document = std::make_unique<Document70>();
  const auto section = [&](std::size_t offset, std::size_t size) { return std::span(file.data() + offset, size); };
  document->Header = Deserialize<BadgeHeader70>(section(0, DiskSize<BadgeHeader70>()));
  document->DataFields = Deserialize<DataFieldTable70>(section(5564, DiskSize<DataFieldTable70>()));
  document->Objects = Deserialize<ObjectTable70>(section(93964, DiskSize<ObjectTable70>()));
  return document;
}

// Converts `source` through the driver and reports on the written file.
ChangeReport ConvertAndReport(std::int16_t version, const Bytes& source, float pixel,
                              const std::vector<test::PictureFile>& pictures = {},
                              std::vector<PictureReport> pictureReports = {}) {
  const auto result = test::ConvertLayout(source, version, pictures, pixel);
  // ASSERT macros return without a value and so don't compile in a function that returns a report.
  // A failed conversion is therefore recorded here, and the next line leaves with an empty report
  // before ReadBack can index into an empty output.
  EXPECT_EQ(result.outcome, Outcome::kDone) << test::FirstMessage(result);
  if (result.output.empty()) return {};
  const auto converted = ReadBack(result.output);
  // The source bytes are parsed a second time, as the type of their version, because the report
  // compares the legacy layout with the 7.0 file. The temporary pointer lives until the end of the
  // return statement, so the layout outlasts the call that reads it. A version other than 2002 and
  // 6.2 is read as 6.5.
  if (version == kVersion2002) {
    return MakeChangeReport(*std::make_unique<BadgeFile2002>(Deserialize<BadgeFile2002>(source)), *converted,
                            std::move(pictureReports));
  }
  if (version == kVersion62) {
    return MakeChangeReport(*std::make_unique<BadgeFile62>(Deserialize<BadgeFile62>(source)), *converted,
                            std::move(pictureReports));
  }
  return MakeChangeReport(*std::make_unique<BadgeFile65>(Deserialize<BadgeFile65>(source)), *converted,
                          std::move(pictureReports));
}

// The type of the new value matters as well as its number: variants are equal only if they hold
// the same alternative. An int literal is stored as an integer, as for font sizes and colours, and
// a double as a double, as for widths and heights. An expected width written as 1455 would not
// equal a reported 1455.0.
FieldChange Change(int object, int kind, std::string field, std::int32_t from, std::variant<std::int32_t, double> to,
                   std::string_view reason) {
  return {object, kind, std::move(field), from, to, std::string(reason)};
}

// One layout with the report it must give. The members are filled by position in Cases(), and the
// last four are lists that may all be written as {}, so a swapped pair of empty lists goes
// unnoticed by the compiler. Changes and carried are compared in order: by object, and within an
// object font size before width, height or colour.
struct Case {
  std::string name;
  std::int16_t version;
  Bytes source;
  float pixel;
  std::vector<test::PictureFile> pictures;
  std::vector<FieldChange> changes;  // seen on the card
  std::vector<FieldChange> carried;  // only in the file
  std::vector<DroppedItem> dropped;
};

std::vector<Case> Cases() {
  const Bytes picture = {1, 2, 3};  // the fake picture list embeds any bytes
  const std::vector<test::PictureFile> onePicture = {{"a.png", picture}};
  std::vector<Case> cases;

  // Nothing to report: only kind-0 slots change (unreported), and an object
  // without text whose font size is already the smallest 7.0 number.
  for (const std::int16_t version : {kVersion2002, kVersion62, kVersion65}) {
    cases.push_back({"nothing to report, version " + std::to_string(version), version,
                     test::BuildLegacy(version,
                                       [](auto& doc) {
                                         // Object 0 goes from 11 to another font size without a
                                         // report, since kind 0 marks an empty slot.
                                         doc.object(0).fontSize(11).width(3).height(4);  // kind 0
                                         // Size 6 without text keeps its number and shows nothing,
                                         // so it lands in neither list. The same 6 with text is
                                         // reported in the next case, as the card then shows 6 pt
                                         // in place of 3 pt.
                                         doc.object(1).kind(1).fontSize(6).width(100).height(50).color1(255);
                                         doc.dataField(9, "Name");
                                         // The lambda is instantiated once for each layout type,
                                         // and the branch is discarded where the layout has ten
                                         // data fields or fewer. Where field 10 exists it is set
                                         // empty, which must not count as dropped; the 2002 case
                                         // further down fills it and expects a report.
                                         if constexpr (std::tuple_size_v<decltype(doc.raw().DataFields)> > 10) doc.dataField(10, "");
                                       }),
                     kPixelAt96, {}, {}, {}, {}});
  }

  // A legacy size counts half points, a 7.0 size points: 24 (12 pt) becomes 12
  // (12 pt), the same on the card; 6 (3 pt) stays the number 6 and grows to 6 pt.
  cases.push_back({"font sizes", kVersion65,
                   test::BuildLegacy(kVersion65,
                                     [](auto& doc) {
                                       // The legacy number is halved, fractions are cut off and
                                       // the result is raised to at least 6. With text, 24 becomes
                                       // 12 and is only carried, while 9 (4.5 pt) becomes 6, and
                                       // 13 (6.5 pt) becomes 6 too, so both are changes seen on
                                       // the card. Size 12 is the edge where halving gives exactly
                                       // 6 and nothing visible changes.
                                       doc.object(1).kind(1).text("Name").fontSize(24);
                                       doc.object(2).kind(5).text("Club  ").fontSize(9);
                                       doc.object(3).kind(1).text("x").fontSize(13);
                                       doc.object(4).kind(1).text("x").fontSize(6);
                                       doc.object(5).kind(1).text("x").fontSize(12);
                                       doc.object(6).kind(1).fontSize(9);           // shows no text
                                       // Blanks count as no text. The pair 30 and 15 is the same
                                       // 15 pt in any case.
                                       doc.object(7).kind(1).text("   ").fontSize(30);  // blanks only
                                       // This case supplies no picture file, yet the object's
                                       // width and height grow from 0 by two pixels: the
                                       // enlargement goes by the object's kind. Its font size goes
                                       // from 0 to 6 but is only carried, since a single picture
                                       // shows no text.
                                       doc.object(8).kind(2).text("a.png").fontSize(0);
                                       // The size is already 2910 by 3600, so the webcam rule
                                       // leaves the width alone and the font size is the only
                                       // entry for this object.
                                       doc.object(9).kind(8).fontSize(40).height(3600).width(2910);
                                       // Object 25 is the last one the conversion carries, and a
                                       // negative size is raised to 6 like any other that is too
                                       // small.
                                       doc.object(25).kind(7).text("x").fontSize(-3);
                                     }),
                   kPixelAt96, {},
                   {Change(2, 5, "FontSize", 9, 6, kReasonFontScale), Change(3, 1, "FontSize", 13, 6, kReasonFontScale),
                    Change(4, 1, "FontSize", 6, 6, kReasonFontScale),
                    Change(8, 2, "Width", 0, Enlarged(kPixelAt96, 0), kReasonPictureEnlarged),
                    Change(8, 2, "Height", 0, Enlarged(kPixelAt96, 0), kReasonPictureEnlarged),
                    Change(25, 7, "FontSize", -3, 6, kReasonFontScale)},
                   {Change(1, 1, "FontSize", 24, 12, kReasonFontScale), Change(5, 1, "FontSize", 12, 6, kReasonFontScale),
                    Change(6, 1, "FontSize", 9, 6, kReasonFontScale),
                    Change(7, 1, "FontSize", 30, 15, kReasonFontScale), Change(8, 2, "FontSize", 0, 6, kReasonFontScale),
                    Change(9, 8, "FontSize", 40, 20, kReasonFontScale)},
                   {}});

  // Kind 9 takes the number 8 and colour 0 whatever it held. With text, 24 (12 pt) to 8 pt is
  // seen, while 16 is already 8 pt and is only carried. Object 5 holds the number 8 already and
  // shows no text, so it is not listed, although 8 meant 4 pt before. Object 20 has no text, so
  // both of its changes are carried.
  cases.push_back({"kind 9", kVersion2002,
                   test::BuildLegacy(kVersion2002,
                                     [](auto& doc) {
                                       doc.object(3).kind(9).text("Name").fontSize(24).color1(255);
                                       doc.object(4).kind(9).text("Name").fontSize(16).color1(0);
                                       doc.object(5).kind(9).fontSize(8).color1(0);
                                       doc.object(20).kind(9).fontSize(6).color1(-1);
                                     }),
                   kPixelAt96, {},
                   {Change(3, 9, "FontSize", 24, 8, kReasonKind9), Change(3, 9, "Color1", 255, 0, kReasonKind9)},
                   {Change(4, 9, "FontSize", 16, 8, kReasonKind9), Change(20, 9, "FontSize", 6, 8, kReasonKind9),
                    Change(20, 9, "Color1", -1, 0, kReasonKind9)},
                   {}});

  // The width is worked out from the height as 2910 / (3600 / height), and the old width plays no
  // part. Height 1800 gives 2910 / 2 = 1455, height 3600 gives 2910 and so no change, and height
  // -100 gives 2910 / -36, about -80.83. The expected value repeats the two divisions in that
  // order because the doubles must match exactly.
  cases.push_back({"webcam", kVersion62,
                   test::BuildLegacy(kVersion62,
                                     [](auto& doc) {
                                       doc.object(1).kind(8).fontSize(6).width(1000).height(1800);
                                       doc.object(2).kind(8).fontSize(6).width(2910).height(3600);
                                       doc.object(3).kind(8).fontSize(6).width(0).height(-100);
                                     }),
                   kPixelAt96, {},
                   {Change(1, 8, "Width", 1000, 1455.0, kReasonWebcam),
                    Change(3, 8, "Width", 0, 2910 / (3600 / -100.0), kReasonWebcam)},
                   {}, {}});

  cases.push_back({"a picture at 96 dpi", kVersion65,
                   test::BuildLegacy(kVersion65,
                                     [](auto& doc) {
                                       doc.objectCount(2);
                                       doc.object(1).kind(2).text("a.png").fontSize(6).width(1000).height(500);
                                     }),
                   kPixelAt96, onePicture,
                   {Change(1, 2, "Width", 1000, Enlarged(kPixelAt96, 1000), kReasonPictureEnlarged),
                    Change(1, 2, "Height", 500, Enlarged(kPixelAt96, 500), kReasonPictureEnlarged)},
                   {}, {}});

  // Kind 10 is a picture only from 6.2 and 6.5 documents.
  cases.push_back({"a picture set at 120 dpi", kVersion2002,
                   test::BuildLegacy(kVersion2002,
                                     [](auto& doc) {
                                       doc.objectCount(3);
                                       // The set is enlarged by two pixels of the 120 dpi screen,
                                       // while object 2, of the same size but kind 10, must stay
                                       // out of the report for a 2002 layout. Size 6 without text
                                       // keeps font sizes out of both lists.
                                       doc.object(1).kind(3).blankPictureFiles().pictureFile(0, "a.png").fontSize(6)
                                           .width(200).height(300);
                                       doc.object(2).kind(10).fontSize(6).width(200).height(300);
                                     }),
                   kPixelAt120, onePicture,
                   {Change(1, 3, "Width", 200, Enlarged(kPixelAt120, 200), kReasonPictureEnlarged),
                    Change(1, 3, "Height", 300, Enlarged(kPixelAt120, 300), kReasonPictureEnlarged)},
                   {}, {}});

  cases.push_back({"a kind-10 picture at 72 dpi", kVersion62,
                   test::BuildLegacy(kVersion62,
                                     [](auto& doc) {
                                       doc.objectCount(2);
                                       // The enlargement is added to the signed number, so -20 and
                                       // 0 grow by the same two pixels as a positive size would.
                                       doc.object(1).kind(10).text("a.png").fontSize(30).width(-20).height(0);
                                     }),
                   kPixelAt72, onePicture,
                   {Change(1, 10, "Width", -20, Enlarged(kPixelAt72, -20), kReasonPictureEnlarged),
                    Change(1, 10, "Height", 0, Enlarged(kPixelAt72, 0), kReasonPictureEnlarged)},
                   {Change(1, 10, "FontSize", 30, 15, kReasonFontScale)},
                   {}});

  cases.push_back({"objects 26 and 27 of a 6.2 layout", kVersion62,
                   test::BuildLegacy(kVersion62,
                                     [](auto& doc) {
                                       // Objects 0 to 25 are carried, so 26 is the first one
                                       // beyond. It is reported once as dropped, with its kind,
                                       // and its font size of 24 appears in neither list of
                                       // changes.
                                       doc.object(26).kind(4).fontSize(24);
                                       doc.object(27).fontSize(24);  // kind 0: nothing there
                                     }),
                   kPixelAt96, {}, {}, {},
                   {{"object", 26, std::nullopt, 4, std::nullopt}}});

  cases.push_back({"what a 2002 layout holds beyond 7.0", kVersion2002,
                   test::BuildLegacy(kVersion2002,
                                     [](auto& doc) {
                                       doc.objectCount(2);
                                       // Picture name 6 is dropped from the set and reported
                                       // without the blanks around it. Object 2 has a name in the
                                       // same slot but is text, so nothing is reported for it.
                                       doc.object(1).kind(3).blankPictureFiles().pictureFile(0, "a.png")
                                           .pictureFile(6, "  extra\xC3\xA9.png ").fontSize(6).width(-1).height(-1);
                                       doc.object(2).kind(1).fontSize(6).pictureFile(6, "not a picture set");
                                       doc.dataField(10, "Badge number");
                                     }),
                   kPixelAt96, onePicture,
                   {Change(1, 3, "Width", -1, Enlarged(kPixelAt96, -1), kReasonPictureEnlarged),
                    Change(1, 3, "Height", -1, Enlarged(kPixelAt96, -1), kReasonPictureEnlarged)},
                   {},
                   {{"picture name", 6, 1, std::nullopt, "extra\xC3\xA9.png"},
                    {"data field", 10, std::nullopt, std::nullopt, "Badge number"}}});
  return cases;
}

TEST(ChangeReportTest, ListsWhatTheRulesChangeAndDrop) {
  for (const Case& c : Cases()) {
    const auto report = ConvertAndReport(c.version, c.source, c.pixel, c.pictures);
    EXPECT_EQ(report.changes, c.changes) << c.name;
    EXPECT_EQ(report.carried, c.carried) << c.name;
    EXPECT_EQ(report.dropped, c.dropped) << c.name;
    // The conversion does embed a picture in some cases, yet the list stays empty: the report's
    // pictures are the ones handed to MakeChangeReport, and none are given here.
    EXPECT_TRUE(report.pictures.empty()) << c.name;
  }
}

TEST(ChangeReportTest, AnEmptyReportHasEveryKeyWithAnEmptyList) {
  const auto report = ConvertAndReport(kVersion65, test::BuildLegacy(kVersion65, [](auto&) {}), kPixelAt96);
  // nlohmann::json sorts object keys by name, so the dumped text is stable. There is no key for
  // carried changes, because ToJson puts them among the changes and marks them as not visible.
  EXPECT_EQ(ToJson(report).dump(), R"({"changes":[],"dropped":[],"pictures":[]})");
  EXPECT_EQ(DescribeChanges(report), "No object changed.\n");
}

TEST(ChangeReportTest, JsonCarriesEveryChangeAsTheFilesHoldIt) {
  const Bytes source = test::BuildLegacy(kVersion62, [](auto& doc) {
    // The count is 2, yet objects 3 and 26 are expected in the report as well: the report does not
    // stop at the layout's object count.
    doc.objectCount(2);
    doc.object(1).kind(2).text("a.png").fontSize(9).width(1000).height(500);
    doc.object(2).kind(9).fontSize(8).color1(16711680);
    doc.object(3).kind(1).text("Name").fontSize(24);
    doc.object(26).kind(2);
  });
  const auto report = ConvertAndReport(kVersion62, source, kPixelAt96, {{"a.png", {1}}});
  // Through text and back, as a reader of `qbd --json` gets it.
  const auto json = nlohmann::json::parse(ToJson(report).dump());
  // Five entries come from both lists, merged by object: font size, width and height of object 1,
  // the colour of object 2 and the font size of object 3. The size of object 2 is 8 before and
  // after, so it adds none. ASSERT stops the test before the entries are indexed.
  ASSERT_EQ(json["changes"].size(), 5u);
  // The size goes from 4.5 pt to 6 pt, more than half a point, but a picture shows no text. What
  // is not visible is not noticeable either.
  EXPECT_EQ(json["changes"][0], nlohmann::json::parse(R"({"object": 1, "kind": 2, "field": "FontSize", "from": 9,
      "to": 6, "reason": "7.0 font sizes are whole points, at least 6", "visible": false, "noticeable": false,
      "from_text": "4.5 pt", "to_text": "6 pt"})"));
  EXPECT_TRUE(json["changes"][0]["to"].is_number_integer());
  EXPECT_EQ(json["changes"][1]["field"], "Width");
  EXPECT_EQ(json["changes"][1]["from"], 1000);
  EXPECT_TRUE(json["changes"][1]["to"].is_number_float());
  EXPECT_EQ(json["changes"][1]["to"].get<double>(), Enlarged(kPixelAt96, 1000));  // every bit of the double
  EXPECT_EQ(json["changes"][1]["visible"], true);
  EXPECT_EQ(json["changes"][1]["noticeable"], false) << "half a millimetre";
  EXPECT_EQ(json["changes"][1]["to_text"], "10.5292 mm");
  EXPECT_EQ(json["changes"][2]["to"].get<double>(), Enlarged(kPixelAt96, 500));
  // The lowest byte of a colour number is red, so 16711680, or 0xFF0000, is the blue #0000FF.
  EXPECT_EQ(json["changes"][3], nlohmann::json::parse(R"({"object": 2, "kind": 9, "field": "Color1",
      "from": 16711680, "to": 0, "reason": "elements with fixed settings take 8 pt and black", "visible": false,
      "noticeable": false, "from_text": "#0000FF", "to_text": "#000000"})"));
  EXPECT_EQ(json["changes"][4]["object"], 3);
  EXPECT_EQ(json["changes"][4]["visible"], false) << "12 pt stays 12 pt";
  // Fields of a dropped item that hold no value leave out their key, rather than writing it as
  // null.
  EXPECT_EQ(json["dropped"], nlohmann::json::parse(R"([{"what": "object", "index": 26, "kind": 2}])"));
}

TEST(ChangeReportTest, CarriesThePicturesInNumberOrder) {
  std::vector<PictureReport> pictures = {
      {1, "Photo.JPG", "photos/photo.jpg", "jpeg", 640, 480, 91234, 6},
      {0, "logo.png", "logo.png", "png", 120, 80, 5312, 1},
  };
  // The list is passed by copy and the report sorts it by number, so the local one keeps its order
  // 1, 0 and can be compared crosswise below.
  const auto report = ConvertAndReport(kVersion65, test::BuildLegacy(kVersion65, [](auto&) {}), kPixelAt96, {},
                                       pictures);
  ASSERT_EQ(report.pictures.size(), 2u);
  EXPECT_EQ(report.pictures[0], pictures[1]);
  EXPECT_EQ(report.pictures[1], pictures[0]);
  // Orientation is written only when it is not 1, as for the second picture. Both sides are parsed
  // values, so the order of keys does not matter, but the order of the pictures does.
  EXPECT_EQ(ToJson(report)["pictures"], nlohmann::json::parse(R"([
      {"number": 0, "name": "logo.png", "file": "logo.png", "format": "png", "width": 120, "height": 80, "bytes": 5312},
      {"number": 1, "name": "Photo.JPG", "file": "photos/photo.jpg", "format": "jpeg", "width": 640, "height": 480,
       "bytes": 91234, "orientation": 6}])"));
}

TEST(ChangeReportTest, PeopleReadWhatTheCardShowsInPointsAndMillimetres) {
  const Bytes source = test::BuildLegacy(kVersion2002, [](auto& doc) {
    doc.objectCount(2);
    doc.object(1).kind(2).text("a.png").fontSize(9).width(1000).height(500);
    doc.object(2).kind(9).text("Name").fontSize(24).color1(255);
    doc.object(3).kind(8).fontSize(6).width(1000).height(1800);
    // Sizes 28 and 36 become 14 pt and 18 pt, the same as before. With the font size of picture
    // object 1 they make up the three carried ones that the summary counts.
    doc.object(4).kind(1).text("MEMBER").fontSize(28);
    doc.object(5).kind(1).text("VISITOR").fontSize(36);
    // Kind 10 in a 2002 layout is no picture: its text is shown, so 5.5 pt to 6 pt is a visible
    // change, its size is not enlarged, and it is named by its number.
    doc.object(6).kind(10).text("Ten").fontSize(11);
    doc.dataField(10, "Badge number");
  });
  const auto report = ConvertAndReport(kVersion2002, source, kPixelAt96, {{"a.png", {1}}},
                                       {{0, "a.png", "a.png", "png", 120, 80, 5312, 1},
                                        {1, "b.jpg", "sub/B.jpg", "jpeg", 640, 480, 91234, 6}});
  // Objects come first, then the line on what was carried, what was dropped and the pictures.
  // ShownPath builds the expected paths so that they match the way the report shows a path. The
  // orientation is mentioned for 6 but not for 1.
  EXPECT_EQ(DescribeChanges(report),
            "object 1 (single picture): width 10 mm \u2192 10.53 mm (picture enlarged by two screen pixels)\n"
            "object 1 (single picture): height 5 mm \u2192 5.53 mm (picture enlarged by two screen pixels)\n"
            "object 2 (element with fixed settings): font size 12 pt \u2192 8 pt "
            "(elements with fixed settings take 8 pt and black)\n"
            "object 2 (element with fixed settings): colour #FF0000 \u2192 #000000 "
            "(elements with fixed settings take 8 pt and black)\n"
            "object 3 (webcam picture): width 10 mm \u2192 14.55 mm (webcam picture widened to 2910 : 3600)\n"
            "object 6 (kind 10): font size 5.5 pt \u2192 6 pt (7.0 font sizes are whole points, at least 6)\n"
            "3 font sizes carried to the 7.0 scale, same size on the card\n"
            "dropped: data field 10 \"Badge number\"\n"
            "picture 0: \"a.png\" from " + ShownPath("graphics/a.png") + ", png, 120 \u00d7 80 pixels, 5312 bytes\n"
            "picture 1: \"b.jpg\" from " + ShownPath("graphics/sub/B.jpg") + ", jpeg, 640 \u00d7 480 pixels, 91234 bytes, "
            "EXIF orientation 6 (embedded as stored)\n");
}

TEST(ChangeReportTest, WhatWasCarriedUnseenIsOneLine) {
  // The summary counts by field name, so the values and the empty reason are only fillers.
  const auto change = [](std::string field) { return Change(1, 2, std::move(field), 0, 6, ""); };
  const struct {
    std::vector<FieldChange> carried;
    std::string line;
  } rows[] = {
      {{}, ""},
      {{change("FontSize")}, "1 font size carried to the 7.0 scale, same size on the card"},
      {{change("Color1"), change("Color1")}, "2 colours of objects that show no text, not seen on the card"},
      {{change("FontSize"), change("Color1"), change("FontSize")},
       "2 font sizes carried to the 7.0 scale, same size on the card; "
       "1 colour of objects that show no text, not seen on the card"},
  };
  for (const auto& row : rows) {
    ChangeReport report;
    report.carried = row.carried;
    EXPECT_EQ(CarriedSummary(report), row.line);
    // Carried changes do not count as changed objects, so the first line stays. An empty summary
    // adds no blank line.
    EXPECT_EQ(DescribeChanges(report), "No object changed.\n" + row.line + (row.line.empty() ? "" : "\n"));
  }
}

// Zeros at the end are dropped, so 1000.4 reads 10 mm for people and 10.004 mm in the JSON. Colour
// 0x336699 turns into #996633, as red is the lowest byte. A negative colour number is no plain RGB
// value and is shown as the number itself.
TEST(ChangeReportTest, ValuesInTheUsersUnits) {
  // Millimetres with at most two decimals for people; --json keeps four.
  const struct {
    FieldChange change;
    std::string from, to, exactTo;
  } rows[] = {
      {Change(1, 1, "FontSize", 9, 6, ""), "4.5 pt", "6 pt", "6 pt"},
      {Change(1, 1, "FontSize", -3, 6, ""), "-1.5 pt", "6 pt", "6 pt"},
      {Change(1, 1, "Width", -1, 51.916668, ""), "-0.01 mm", "0.52 mm", "0.5192 mm"},
      {Change(1, 1, "Height", 1800, 1852.916668, ""), "18 mm", "18.53 mm", "18.5292 mm"},
      {Change(1, 1, "Width", 1000, 1000.4, ""), "10 mm", "10 mm", "10.004 mm"},
      {Change(1, 1, "Color1", 0x336699, 0, ""), "#996633", "#000000", "#000000"},
      {Change(1, 1, "Color1", -2147483643, 16777215, ""), "colour number -2147483643", "#FFFFFF", "#FFFFFF"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FromText(row.change), row.from) << row.from;
    EXPECT_EQ(ToText(row.change), row.to) << row.to;
    // Exact mode leaves the old values as they are: whole hundredths of a millimetre never need
    // more than two decimals.
    EXPECT_EQ(FromText(row.change, true), row.from) << row.from;
    EXPECT_EQ(ToText(row.change, true), row.exactTo) << row.exactTo;
    EXPECT_EQ(ToJson(ChangeReport{{row.change}, {}, {}, {}, true})["changes"][0]["to_text"], row.exactTo);
  }
}

// The flag changes the name of kind 10 alone. A kind without a name, even a negative one, is shown
// by its number.
TEST(ChangeReportTest, ObjectsAreNamedByTheirKind) {
  const struct {
    int kind;
    bool pictureWithParameters;
    std::string name;
  } rows[] = {
      {1, true, "object 4 (text)"},
      {2, true, "object 4 (single picture)"},
      {3, false, "object 4 (picture set)"},
      {8, true, "object 4 (webcam picture)"},
      {9, true, "object 4 (element with fixed settings)"},
      {10, true, "object 4 (picture with parameters)"},
      {10, false, "object 4 (kind 10)"},
      {6, true, "object 4 (kind 6)"},
      {-3, true, "object 4 (kind -3)"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ObjectName(4, row.kind, row.pictureWithParameters), row.name);
    ChangeReport report;
    report.pictureWithParameters = row.pictureWithParameters;
    report.changes = {Change(4, row.kind, "Color1", 255, 0, "")};
    // With an empty reason the line ends after the new value, without brackets.
    EXPECT_EQ(DescribeChanges(report), row.name + ": colour #FF0000 \u2192 #000000\n");
  }
}

TEST(ChangeReportTest, PeopleReadWhatWasDropped) {
  ChangeReport report;
  report.dropped = {{"object", 26, std::nullopt, 4, std::nullopt},
                    {"object", 27, std::nullopt, 3, std::nullopt},
                    {"picture name", 6, 1, std::nullopt, "extra.png"},
                    {"data field", 10, std::nullopt, std::nullopt, "Badge number"}};
  // Objects use the same names as in the lines on changes, so kind 3 reads as picture set and kind
  // 4 keeps its number. When something was dropped, the line saying that no object changed is left
  // out, even though the list of changes is empty.
  EXPECT_EQ(DescribeChanges(report),
            "dropped: object 26 (kind 4), beyond the 26 objects that the conversion carries\n"
            "dropped: object 27 (picture set), beyond the 26 objects that the conversion carries\n"
            "dropped: picture name 6 \"extra.png\" of object 1\n"
            "dropped: data field 10 \"Badge number\"\n");
}

// What a person notices on a printed card, at the edges of the thresholds:
// half a point of font size, a millimetre of position or size, any colour.
TEST(ChangeReportTest, NoticeableChangesStartAtHalfAPointAndAMillimetre) {
  // Both limits are inclusive and work in both directions: 12 to 12.5 counts and 12 to 12.49 does
  // not. These values are in points, already converted from the files' numbers.
  const struct {
    double from, to;
    bool noticeable;
  } points[] = {{12, 12.49, false}, {12, 12.5, true}, {12, 11.51, false}, {12, 11.5, true}, {4.5, 6, true}};
  for (const auto& row : points) EXPECT_EQ(NoticeablePoints(row.from, row.to), row.noticeable) << row.from << " " << row.to;
  // Lengths are in hundredths of a millimetre, so the limit is a difference of 100. The two pixels
  // of an enlarged picture, about 53, stay below it. A width that is not a number must count as
  // noticeable, which a plain "difference at least 100" would deny, since comparisons with NaN are
  // false.
  const struct {
    double from, to;
    bool noticeable;
  } lengths[] = {{1000, 1099, false}, {1000, 1100, true}, {1000, 901, false}, {1000, 900, true},
                 {1000, 1052.916668, false}, {1000, std::nan(""), true}};
  for (const auto& row : lengths) EXPECT_EQ(NoticeableLength(row.from, row.to), row.noticeable) << row.from << " " << row.to;

  // The same rule through the report's own changes, in the files' numbers.
  const struct {
    // Noticeable has to convert the old font size from half points first: 13 to 6 is half a point,
    // and 24 to 12 is no difference at all. For colours a step of one in a single byte is enough.
    FieldChange change;
    bool noticeable;
  } changes[] = {
      {Change(1, 1, "FontSize", 13, 6, ""), true},    // 6.5 pt to 6 pt
      {Change(1, 1, "FontSize", 24, 12, ""), false},  // 12 pt either way
      {Change(1, 2, "Width", 1000, 1099.0, ""), false},
      {Change(1, 2, "Width", 1000, 1100.0, ""), true},
      {Change(1, 2, "Height", 500, 552.916668, ""), false},
      {Change(1, 8, "Width", 1000, 1455.0, ""), true},
      {Change(1, 9, "Color1", 255, 0, ""), true},
      {Change(1, 9, "Color1", 0x010000, 0x010001, ""), true},
  };
  for (const auto& row : changes) {
    EXPECT_EQ(Noticeable(row.change), row.noticeable) << row.change.field << " " << row.change.from;
  }
}

}  // namespace
}  // namespace qbd
