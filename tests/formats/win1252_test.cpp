/*
 * Checks the Windows-1252 codec and the blank trimmer against fixed bytes. Each table row is run
 * in both directions, so it must be an exact round trip, and a sweep over the 256 byte values
 * covers what the rows leave out. Input that encoding cannot preserve is tested apart, in one
 * direction.
 */
#include "formats/win1252.hpp"

#include <gtest/gtest.h>

namespace qbd {
namespace {

struct CodecCase {
  const char* name;
  std::string utf8;
  std::string bytes;
};

class Win1252Codec : public testing::TestWithParam<CodecCase> {};

TEST_P(Win1252Codec, EncodesAndDecodes) {
  const auto& c = GetParam();
  EXPECT_EQ(EncodeWin1252(c.utf8), c.bytes);
  EXPECT_EQ(DecodeWin1252(c.bytes), c.utf8);
}

// A hex escape takes in every hex digit after it, so "\xDF" and "15" are separate literals. The
// explicit length 3 keeps the bytes after the zero.
INSTANTIATE_TEST_SUITE_P(
    Table, Win1252Codec,
    testing::Values(CodecCase{"Ascii", "qbd_desc1", "qbd_desc1"},
                    CodecCase{"VersionTag", "7.0.0\xC3\x9F" "15", "7.0.0\xDF" "15"},
                    CodecCase{"Latin1", "caf\xC3\xA9 \xC3\xBF", "caf\xE9 \xFF"},
                    CodecCase{"EuroAndQuotes", "\xE2\x82\xAC\xE2\x80\x9Cx\xE2\x80\x9D", "\x80\x93x\x94"},
                    CodecCase{"ZeroBytesStay", std::string("a\0b", 3), std::string("a\0b", 3)},
                    CodecCase{"UndefinedBytesAreC1Controls", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D",
                              "\x81\x8D\x8F\x90\x9D"},
                    CodecCase{"LastOfHighRange", "\xC5\xB8", "\x9F"}),
    [](const auto& info) { return info.param.name; });

TEST(Win1252, EveryByteSurvivesDecodeAndEncode) {
  std::string all;
  // An int counter, since an 8-bit one could never reach 256.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(EncodeWin1252(DecodeWin1252(all)), all);
}

TEST(Win1252, UnrepresentableAndMalformedBecomeReplacement) {
  // A well-formed character gives one mark however many bytes it has; the overlong pair below
  // gives one per byte.
  EXPECT_EQ(EncodeWin1252("\xE4\xB8\xAD"), "?");            // a CJK character
  EXPECT_EQ(EncodeWin1252("\xF0\x9F\x98\x80!"), "?!");        // an emoji
  EXPECT_EQ(EncodeWin1252("a\xFF" "b"), "a?b");               // a stray byte
  EXPECT_EQ(EncodeWin1252("\xC3"), "?");                      // a cut sequence
  EXPECT_EQ(EncodeWin1252("\xC0\xAF"), "??");                 // an overlong form
}

TEST(Win1252, TrimRemovesBlanksOnly) {
  EXPECT_EQ(TrimBlanks("  logo.png  "), "logo.png");
  EXPECT_EQ(TrimBlanks("   "), "");
  EXPECT_EQ(TrimBlanks(""), "");
  EXPECT_EQ(TrimBlanks(" a b "), "a b");
  // With length 4 the view ends in a zero byte, which shields the blank before it from trimming.
  EXPECT_EQ(TrimBlanks(std::string_view("\0x \0", 4)), std::string_view("\0x \0", 4));
  EXPECT_EQ(TrimBlanks("\tx\t"), "\tx\t");
}

}  // namespace
}  // namespace qbd
