#include "formats/utf8.hpp"

#include <gtest/gtest.h>

namespace qbd {
namespace {

struct ShownCase {
  const char* name;
  std::string bytes;
  std::string shown;
};

class EscapeInvalidUtf8Table : public testing::TestWithParam<ShownCase> {};

TEST_P(EscapeInvalidUtf8Table, ShowsEachByteThatIsNoUtf8AsHex) {
  EXPECT_EQ(EscapeInvalidUtf8(GetParam().bytes), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EscapeInvalidUtf8Table,
    testing::Values(
        ShownCase{"Ascii", "layouts/staff.qbd", "layouts/staff.qbd"},
        ShownCase{"Empty", "", ""},
        ShownCase{"Utf8Stays", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80",
                  "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80"},
        ShownCase{"Latin1Byte", "caf\xE9.qbd", "caf\\xE9.qbd"},
        ShownCase{"UpperCaseHex", "\xAB\xCD", "\\xAB\\xCD"},
        ShownCase{"StrayContinuation", "a\x80z", "a\\x80z"},
        ShownCase{"CutAtTheEnd", "cut \xE2\x80", "cut \\xE2\\x80"},
        ShownCase{"CutBeforeAscii", "\xE2\x80z", "\\xE2\\x80z"},
        ShownCase{"Overlong", "\xC0\xBC", "\\xC0\\xBC"},
        ShownCase{"OverlongThreeBytes", "\xE0\x80\xBC", "\\xE0\\x80\\xBC"},
        ShownCase{"Surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        ShownCase{"AboveU10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        ShownCase{"LeadByteF5", "\xF5", "\\xF5"},
        ShownCase{"LastCharacter", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        ShownCase{"BackslashStays", "graphics\\logo.png", "graphics\\logo.png"},
        ShownCase{"ZeroByteStays", std::string("a\0b", 3), std::string("a\0b", 3)}),
    [](const auto& info) { return info.param.name; });

// Names that differ only in a byte that is no UTF-8 are shown apart.
TEST(EscapeInvalidUtf8, NamesThatDifferInABadByteStayApart) {
  EXPECT_NE(EscapeInvalidUtf8("caf\xE9.qbd"), EscapeInvalidUtf8("caf\xE8.qbd"));
}

}  // namespace
}  // namespace qbd
