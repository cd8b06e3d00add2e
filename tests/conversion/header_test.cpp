// Header conversion, checked on the header bytes of the written 7.0 file: one
// row per rule and legacy version, failure rows beside the success rows.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "conversion/conversion.hpp"
#include "conversion/identify.hpp"
#include "formats/records70.hpp"
#include "support/fakes.hpp"
#include "support/files.hpp"
#include "support/legacy_builder.hpp"

namespace qbd {
namespace {

// A legacy document made in the test, with its version code.
struct Source {
  std::int16_t version;
  // A function rather than bytes, so the document is built when the test asks for it and not when
  // the table of rows is made. Each call builds a new one.
  std::function<Bytes()> bytes;
};

// Callers name the document type explicitly, since it cannot be deduced from a lambda. With the
// type given, a lambda taking auto& converts to the std::function for that record.
template <class Document>
Source Make(std::int16_t version, std::function<void(Document&)> setup) {
  // The setup is captured by copy because the builder runs long after Make has returned. It gets
  // the raw record and so writes fields directly.
  return {version, [setup] {
            test::LegacyDocument<Document> doc;
            setup(doc.raw());
            return doc.bytes();
          }};
}

// Expected bytes of a header field.
std::string I16(std::int16_t v) {
  // The value becomes unsigned before the shift, so a negative number brings no sign bits along.
  // For -300 this is 0xFED4, giving the bytes D4 and FE, low byte first.
  const auto u = static_cast<std::uint16_t>(v);
  return {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
}
// Takes the bits of the double from the low end, so the result does not depend on the byte order
// of the machine. 320.0 is 0x4074000000000000 and gives six zero bytes, then 74 and 40.
std::string F64(double v) {
  auto bits = std::bit_cast<std::uint64_t>(v);
  std::string out;
  for (int i = 0; i < 8; ++i, bits >>= 8) out += static_cast<char>(bits & 0xFF);
  return out;
}
// Cuts a text that is too long and fills a short one with blanks: "Visitor" at length 50 is 7
// letters and 43 blanks.
std::string Padded(std::string_view text, std::size_t length) {
  std::string out(text.substr(0, length));
  out.resize(length, ' ');
  return out;
}
// Zero bytes and blanks are different results for a header field, so the two have separate
// helpers.
std::string Zeros(std::size_t length) { return std::string(length, '\0'); }
// Each character tells its position modulo 10, so a text that was shifted or cut in the wrong
// place differs from the expected one. Digits(12) is "012345678901".
std::string Digits(std::size_t length) {
  std::string out;
  for (std::size_t i = 0; i < length; ++i) out += static_cast<char>('0' + i % 10);
  return out;
}

using Expected = std::vector<std::pair<std::string_view, std::string>>;  // header field, its bytes

// One document and the header fields it is expected to produce. Fields that a row does not list
// are not checked by it. The name becomes part of the test's name, so it is limited to letters,
// digits and underscores.
struct HeaderCase {
  std::string name;
  Source source;
  Expected expected;
};

// GoogleTest prints the parameter of a failed test with this. The name says more than a dump of
// the members.
std::ostream& operator<<(std::ostream& os, const HeaderCase& c) { return os << c.name; }

// Adds one row per legacy version for a rule that reads the same in all three.
template <class Setup>
void ForEveryVersion(std::vector<HeaderCase>& rows, const std::string& name, Setup setup, const Expected& expected) {
  // The same generic setup is instantiated for three record types, so it may use only fields that
  // all three have.
  rows.push_back({name + "_2002", Make<BadgeFile2002>(kVersion2002, setup), expected});
  rows.push_back({name + "_62", Make<BadgeFile62>(kVersion62, setup), expected});
  rows.push_back({name + "_65", Make<BadgeFile65>(kVersion65, setup), expected});
}

// The 2002 and 6.2 rows of a rule that 6.5 does not share.
template <class Setup>
void For2002And62(std::vector<HeaderCase>& rows, const std::string& name, Setup setup, const Expected& expected) {
  rows.push_back({name + "_2002", Make<BadgeFile2002>(kVersion2002, setup), expected});
  rows.push_back({name + "_62", Make<BadgeFile62>(kVersion62, setup), expected});
}

// These three fix the record type of a setup, which lets one generic lambda such as zerosInName
// serve for two versions.
Source From65(std::function<void(BadgeFile65&)> setup) { return Make<BadgeFile65>(kVersion65, std::move(setup)); }
Source From62(std::function<void(BadgeFile62&)> setup) { return Make<BadgeFile62>(kVersion62, std::move(setup)); }
Source From2002(std::function<void(BadgeFile2002&)> setup) {
  return Make<BadgeFile2002>(kVersion2002, std::move(setup));
}

// For rows whose expected values do not depend on anything in the document.
const auto kNothing = [](auto&) {};

std::vector<HeaderCase> HeaderCases() {
  std::vector<HeaderCase> rows;

  // Version tag "7.0.0ß15" in Windows-1252.
  ForEveryVersion(rows, "VersionTag", kNothing, {{"VersionTag", "\x37\x2E\x30\x2E\x30\xDF\x31\x35"}});

  // LayoutName: 2002 keeps the first 50 of 150 characters; 6.x copies all 50
  // bytes, zero bytes included.
  rows.push_back({"LayoutName_60CharsCut_2002",
                  From2002([](auto& d) { d.LayoutName.Assign(Digits(60)); }),
                  {{"LayoutName", Digits(50)}}});
  // The 2002 field is wider than the 7.0 one, but a short name still comes out padded with blanks
  // to exactly 50.
  rows.push_back({"LayoutName_Short_2002",
                  From2002([](auto& d) { d.LayoutName.Assign("Visitor"); }),
                  {{"LayoutName", Padded("Visitor", 50)}}});
  // A name that was not assigned holds zero bytes, and these arrive as zero bytes. They are not
  // turned into blanks on the way.
  rows.push_back({"LayoutName_ZeroBytes_2002", From2002([](auto&) {}), {{"LayoutName", Zeros(50)}}});
  // Byte 1 stays zero between the two letters. A copy that stopped at the first zero byte would
  // lose the B.
  const auto zerosInName = [](auto& d) {
    d.LayoutName.bytes[0] = 'A';
    d.LayoutName.bytes[2] = 'B';
  };
  // The length 3 has to be given, since a string made from the literal alone would end at its zero
  // byte, after the A.
  rows.push_back({"LayoutName_ZeroBytes_62", From62(zerosInName), {{"LayoutName", std::string("A\0B", 3) + Zeros(47)}}});
  rows.push_back({"LayoutName_ZeroBytes_65", From65(zerosInName), {{"LayoutName", std::string("A\0B", 3) + Zeros(47)}}});
  rows.push_back({"LayoutName_Full_65",
                  From65([](auto& d) { d.LayoutName.Assign(Digits(50)); }),
                  {{"LayoutName", Digits(50)}}});

  // Database names: defaults for 2002 and 6.2, taken from 6.5 documents.
  For2002And62(rows, "DatabaseDefaults", kNothing,
               {{"TableName", Padded("qbd_user", 75)},
                {"DatabaseFile", Padded("quorbi.mdb", 60)},
                {"CardFormatName", Padded("Business Card", 75)},
                {"Text5", Padded("", 5)}});
  // Of 80 characters the first 75 remain, so the last one kept is a 4.
  rows.push_back({"TableName_80CharsCut_65",
                  From65([](auto& d) { d.TableName.Assign(Digits(80)); }),
                  {{"TableName", Digits(75)}}});
  // 20 characters are followed by 55 blanks.
  rows.push_back({"TableName_20CharsAndBlanks_65",
                  From65([](auto& d) { d.TableName.Assign(Digits(20)); }),
                  {{"TableName", Padded(Digits(20), 75)}}});
  rows.push_back({"DatabaseNames_Copied_65",
                  From65([](auto& d) {
                    // Text5 is set byte by byte, with zero bytes in the middle and a blank at the
                    // end, to show that it is carried over without trimming or padding.
                    d.DatabaseFile.Assign("staff.mdb");
                    d.CardFormatName.Assign("CR80 Landscape");
                    d.Text5.bytes = {'a', 'b', '\0', '\0', ' '};
                  }),
                  {{"DatabaseFile", Padded("staff.mdb", 60)},
                   {"CardFormatName", Padded("CR80 Landscape", 75)},
                   {"Text5", std::string("ab\0\0 ", 5)}}});
  // The defaults belong to 2002 and 6.2. A 6.5 document gets its own fields even when they are
  // nothing but zero bytes.
  rows.push_back({"DatabaseNames_ZeroBytes_65",
                  From65([](auto&) {}),
                  {{"TableName", Zeros(75)}, {"DatabaseFile", Zeros(60)}, {"CardFormatName", Zeros(75)}}});

  // Texts that every converted header holds blank, and the fixed settings.
  ForEveryVersion(rows, "FixedValues", kNothing,
                  {{"Text2048", Padded("", 2048)},
                   {"Text20", Padded("", 20)},
                   {"SettingC", I16(0)},
                   {"SettingD", I16(5)},
                   {"SettingE", I16(0)},
                   {"SettingF", I16(0)},
                   {"SettingI", I16(0)}});

  // NumberA and NumberB become doubles of the same value.
  ForEveryVersion(rows, "Numbers", [](auto& d) {
    // One ordinary value and the smallest of 16 bits, which has to keep its sign on the way to a
    // double.
    d.NumberA = 320;
    d.NumberB = -32768;
  }, {{"NumberA", F64(320.0)}, {"NumberB", F64(-32768.0)}});

  // SettingA + 2 into SettingA and SettingB.
  ForEveryVersion(rows, "SettingA_Minus2", [](auto& d) { d.SettingA = -2; },
                  {{"SettingA", I16(0)}, {"SettingB", I16(0)}});
  // 0 + 2 gives 2, and both target fields get the sum.
  ForEveryVersion(rows, "SettingA_0", [](auto& d) { d.SettingA = 0; }, {{"SettingA", I16(2)}, {"SettingB", I16(2)}});
  // The largest value that still fits: 32765 + 2 is 32767. The next one up fails the run, as the
  // overflow rows below show.
  ForEveryVersion(rows, "SettingA_32765", [](auto& d) { d.SettingA = 32765; },
                  {{"SettingA", I16(32767)}, {"SettingB", I16(32767)}});
  // At the lower end the addition moves away from the limit, so -32768 + 2 is simply -32766.
  ForEveryVersion(rows, "SettingA_Minus32768", [](auto& d) { d.SettingA = -32768; },
                  {{"SettingA", I16(-32766)}, {"SettingB", I16(-32766)}});

  // Value32: four raw bytes.
  ForEveryVersion(rows, "Value32", [](auto& d) { d.Value32 = static_cast<std::int32_t>(0x80FF0102u); },
                  {{"Value32", std::string("\x02\x01\xFF\x80", 4)}});

  // OptionA: inverted for 2002 and 6.2, copied for 6.5.
  For2002And62(rows, "OptionA_0", [](auto& d) { d.OptionA = 0; }, {{"OptionA", I16(-1)}});
  // The inversion is logical, not bitwise. Any value but 0 must give 0, while inverting the bits
  // of 1 would give -2.
  For2002And62(rows, "OptionA_1", [](auto& d) { d.OptionA = 1; }, {{"OptionA", I16(0)}});
  For2002And62(rows, "OptionA_Minus1", [](auto& d) { d.OptionA = -1; }, {{"OptionA", I16(0)}});
  // The value 1 stays 1 and is not brought to the -1 that the other versions write for a set
  // option.
  rows.push_back({"OptionA_1_65", From65([](auto& d) { d.OptionA = 1; }), {{"OptionA", I16(1)}}});
  rows.push_back({"OptionA_0_65", From65([](auto& d) { d.OptionA = 0; }), {{"OptionA", I16(0)}}});
  rows.push_back({"OptionA_Minus1_65", From65([](auto& d) { d.OptionA = -1; }), {{"OptionA", I16(-1)}}});

  // OptionB to OptionE: fixed for 2002, copied for 6.x.
  rows.push_back({"OptionsBToE_2002",
                  From2002([](auto& d) { d.OptionA = 5; }),
                  {{"OptionB", I16(-1)}, {"OptionC", I16(0)}, {"OptionD", I16(0)}, {"OptionE", I16(0)}}});
  // Four different values, so that two fields exchanged by mistake would show.
  const auto options = [](auto& d) {
    d.OptionB = 0;
    d.OptionC = -1;
    d.OptionD = 7;
    d.OptionE = -300;
  };
  const Expected optionsCopied = {{"OptionB", I16(0)}, {"OptionC", I16(-1)}, {"OptionD", I16(7)}, {"OptionE", I16(-300)}};
  rows.push_back({"OptionsBToE_62", From62(options), optionsCopied});
  rows.push_back({"OptionsBToE_65", From65(options), optionsCopied});

  // SettingG: 1 and 3 select 933, everything else 119 (2002, 6.2); copied (6.5).
  for (const auto& [legacy, code] : std::vector<std::pair<std::int16_t, std::int16_t>>{
           {0, 119}, {1, 933}, {2, 119}, {3, 933}, {4, 119}, {-1, 119}, {933, 119}}) {
    // A minus sign is not allowed in a test name, so -1 is spelled "Minus1". The capture copies
    // the loop's value, because the document is built after the loop has ended.
    For2002And62(rows, "SettingG_" + std::string(legacy < 0 ? "Minus" : "") + std::to_string(std::abs(legacy)),
                 [legacy = legacy](auto& d) { d.SettingG = legacy; }, {{"SettingG", I16(code)}});
  }
  // The values 4 and 1 would become 119 and 933 by the rule of the older versions. Here they must
  // pass unchanged.
  rows.push_back({"SettingG_4_65", From65([](auto& d) { d.SettingG = 4; }), {{"SettingG", I16(4)}}});
  rows.push_back({"SettingG_1_65", From65([](auto& d) { d.SettingG = 1; }), {{"SettingG", I16(1)}}});

  // SettingH and ObjectCount copied.
  ForEveryVersion(rows, "SettingH", [](auto& d) { d.SettingH = -300; }, {{"SettingH", I16(-300)}});
  ForEveryVersion(rows, "ObjectCount_1", [](auto& d) { d.ObjectCount = 1; }, {{"ObjectCount", I16(1)}});
  // A negative count is neither refused nor raised to 0 in the header. The loader visits no object
  // for it, and the number itself is passed on.
  ForEveryVersion(rows, "ObjectCount_Negative", [](auto& d) { d.ObjectCount = -5; }, {{"ObjectCount", I16(-5)}});
  // The three full counts are the largest that the loader accepts for each version. One more fails
  // the load.
  rows.push_back({"ObjectCount_Full_2002", From2002([](auto& d) { d.ObjectCount = 21; }), {{"ObjectCount", I16(21)}}});
  rows.push_back({"ObjectCount_Full_62", From62([](auto& d) { d.ObjectCount = 28; }), {{"ObjectCount", I16(28)}}});
  rows.push_back({"ObjectCount_Full_65", From65([](auto& d) { d.ObjectCount = 26; }), {{"ObjectCount", I16(26)}}});

  // The reserved fields at the end of the header are never assigned.
  ForEveryVersion(rows, "ReservedFields", [](auto& d) { d.LayoutName.Assign("x"); },
                  {{"ReservedInt1", Zeros(2919 - OffsetOf<BadgeHeader70>("ReservedInt1"))}});
  return rows;
}

class HeaderConversion : public testing::TestWithParam<HeaderCase> {};

// Runs a whole conversion and then compares the written file at the offset of each listed field.
// The length of the expected string decides how much is compared: a shorter one leaves the end of
// the field unchecked, and the one for ReservedInt1 runs on over the fields behind it up to byte
// 2919.
TEST_P(HeaderConversion, WritesTheHeaderField) {
  const HeaderCase& c = GetParam();
  const auto result = test::ConvertLayout(c.source.bytes(), c.source.version);
  // The comparisons below need an output, so the test ends here if the run failed, with the face's
  // message as the explanation.
  ASSERT_EQ(result.outcome, Outcome::kDone) << (result.face.messages.empty() ? "" : result.face.messages[0].text);
  for (const auto& [field, bytes] : c.expected) {
    EXPECT_EQ(test::TextAt(result.output, OffsetOf<BadgeHeader70>(field), bytes.size()), bytes) << field;
  }
}

// The names have to be unique within the suite, which is why the rows carry the version as a
// suffix.
INSTANTIATE_TEST_SUITE_P(Rules, HeaderConversion, testing::ValuesIn(HeaderCases()),
                         [](const auto& info) { return info.param.name; });

// SettingA + 2 overflows 16 bits: the run fails before anything is written.
struct OverflowCase {
  std::string name;
  Source source;
  // Kept beside the document because the expected message repeats the original value, not the sum.
  std::int16_t settingA;
};

std::ostream& operator<<(std::ostream& os, const OverflowCase& c) { return os << c.name; }

std::vector<OverflowCase> OverflowCases() {
  std::vector<OverflowCase> rows;
  // Both sums, 32768 and 32769, are beyond 32767. The value just below, 32765, is a success row of
  // the table above.
  for (const std::int16_t value : {std::int16_t{32766}, std::int16_t{32767}}) {
    const auto setup = [value](auto& d) { d.SettingA = value; };
    const std::string suffix = std::to_string(value);
    rows.push_back({"SettingA_" + suffix + "_2002", Make<BadgeFile2002>(kVersion2002, setup), value});
    rows.push_back({"SettingA_" + suffix + "_62", Make<BadgeFile62>(kVersion62, setup), value});
    rows.push_back({"SettingA_" + suffix + "_65", Make<BadgeFile65>(kVersion65, setup), value});
  }
  return rows;
}

class HeaderOverflow : public testing::TestWithParam<OverflowCase> {};

// The document loads without trouble and the failure arises while saving. That is why the message
// has the saving prefix and the critical icon, where a failed load has its own prefix and no icon.
TEST_P(HeaderOverflow, FailsWithTheSaveMessageAndWritesNothing) {
  const OverflowCase& c = GetParam();
  const auto result = test::ConvertLayout(c.source.bytes(), c.source.version);
  EXPECT_EQ(result.outcome, Outcome::kFailed);
  ASSERT_EQ(result.face.messages.size(), 1u);
  EXPECT_EQ(result.face.messages[0].text, "Error while saving the file: Overflow: the layout's SettingA of " +
                                              std::to_string(c.settingA) + " plus 2 does not fit in 16 bits");
  EXPECT_EQ(result.face.messages[0].icon, MessageIcon::kCritical);
  EXPECT_EQ(result.face.status(), FailureText());
  EXPECT_TRUE(result.output.empty());
}

INSTANTIATE_TEST_SUITE_P(Rules, HeaderOverflow, testing::ValuesIn(OverflowCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qbd
