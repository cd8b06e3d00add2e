#include "formats/utf8.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>
#include <string>
#include <type_traits>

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

// A folder and a file named in several scripts, as UTF-8 bytes and as the
// characters they stand for.
constexpr char kUtf8Name[] =
    "\xC3\x84rzte B\xC3\xBCro/Stra\xC3\x9F" "e \xC3\x98st \xE8\xA8\xAA\xE5\x95\x8F\xE8\x80\x85 "
    "\xF0\x9F\x98\x80.qbd";
constexpr char16_t kUtf16Name[] = u"\u00C4rzte B\u00FCro/Stra\u00DFe \u00D8st \u8A2A\u554F\u8005 \U0001F600.qbd";

TEST(EscapeControlCharacters, ShowsWhatWouldSteerATerminal) {
  struct Case {
    std::string text, shown;
  };
  for (const auto& c : std::vector<Case>{
           {"a\x1b[31mred\x1b[0m\rfake.png", "a\\x1B[31mred\\x1B[0m\\x0Dfake.png"},
           {"two\nlines\tand a tab", "two\nlines\tand a tab"},
           {std::string("nul\0bell\a del\x7f", 14), "nul\\x00bell\\x07 del\\x7F"},
           {"csi \xC2\x9B" "2J, nel \xC2\x85", "csi \\u009B2J, nel \\u0085"},
           {"M\xC3\xBCller \xC2\xA0 caf\xE9 \xC2", "M\xC3\xBCller \xC2\xA0 caf\xE9 \xC2"},
       }) {
    EXPECT_EQ(EscapeControlCharacters(c.text), c.shown);
  }
}

TEST(PathFromUtf8, NamesTheCharactersTheTextHolds) {
  const std::filesystem::path path = PathFromUtf8(kUtf8Name);
  EXPECT_EQ(path.u16string(), kUtf16Name);
  EXPECT_EQ(path.filename().u16string(), u"Stra\u00DFe \u00D8st \u8A2A\u554F\u8005 \U0001F600.qbd");
  EXPECT_EQ(PathFromUtf8(Utf8FromPath(path)), path);
}

// `text` with the system's separator in place of each `/`.
std::string Preferred(std::string text) {
  std::replace(text.begin(), text.end(), '/', static_cast<char>(std::filesystem::path::preferred_separator));
  return text;
}

// A path is shown with one separator, the system's, however it was put
// together: a text given with `/` on Windows, a folder and a name joined.
TEST(Utf8FromPath, ShowsThePathWithTheSystemsSeparator) {
  EXPECT_EQ(Utf8FromPath(PathFromUtf8(kUtf8Name)), Preferred(kUtf8Name));
  EXPECT_EQ(Utf8FromPath(PathFromUtf8("C:/x/Missing/graphics") / "stamp.bmp"), Preferred("C:/x/Missing/graphics/stamp.bmp"));
  EXPECT_EQ(Utf8FromPath(PathFromUtf8("../a/b.qbd")), Preferred("../a/b.qbd"));
}

TEST(Utf8FromPath, GivesTheUtf8OfAPathMadeFromCharacters) {
  EXPECT_EQ(Utf8FromPath(std::filesystem::path(kUtf16Name)), Preferred(kUtf8Name));
  EXPECT_EQ(Utf8FromPath(std::filesystem::path(u"graphics") / u"logo.png"),
            Utf8FromPath(PathFromUtf8("graphics") / PathFromUtf8("logo.png")));
  EXPECT_EQ(Utf8FromPath({}), "");
}

// Linux names are bytes: one made on a Latin-1 system is no UTF-8 and must
// still name the same file after it has been text in between.
TEST(PathFromUtf8, KeepsBytesThatAreNoUtf8WherePathsAreBytes) {
  if constexpr (!std::is_same_v<std::filesystem::path::value_type, char>) {
    GTEST_SKIP() << "this system's paths are UTF-16, so a name is always characters";
  } else {
    const std::string bytes = "caf\xE9/\xFF\x80.qbd";
    EXPECT_EQ(PathFromUtf8(bytes).native(), bytes);
    EXPECT_EQ(Utf8FromPath(std::filesystem::path(bytes)), bytes);
  }
}

}  // namespace
}  // namespace qbd
