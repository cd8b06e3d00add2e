// Serialization of fields and records: byte order, text padding, nesting.

#include "formats/record.hpp"

#include <gtest/gtest.h>

#include "formats/dump.hpp"

namespace qbd {
namespace {

// Checks how records become bytes and back. The Fields list fixes which members are stored and in
// what order, packed without alignment gaps and with the low byte of a number first. Inner is
// nested in Sample to cover arrays of records. Serialize and Deserialize are tested as inverses,
// and Dump as the readable form of the same fields.
struct Inner {
  std::int16_t A = 0;
  FixedText<3> B;
  static constexpr auto Fields() { return std::tuple{Field{"A", &Inner::A}, Field{"B", &Inner::B}}; }
};

struct Sample {
  FixedText<8> Tag;
  std::int16_t Short = 0;
  std::int32_t Long = 0;
  double Real = 0;
  std::array<std::int16_t, 3> Numbers{};
  std::array<Inner, 2> Inners{};
  static constexpr auto Fields() {
    using R = Sample;
    return std::tuple{Field{"Tag", &R::Tag},         Field{"Short", &R::Short},
                      Field{"Long", &R::Long},       Field{"Real", &R::Real},
                      Field{"Numbers", &R::Numbers}, Field{"Inners", &R::Inners}};
  }
};
static_assert(DiskSize<Sample>() == 8 + 2 + 4 + 8 + 6 + 2 * 5);
// Real follows 8 + 2 + 4 = 14 bytes. Inners follows 8 more for Real and 6 for Numbers, at 28.
static_assert(OffsetOf<Sample>("Real") == 14 && OffsetOf<Sample>("Inners") == 28);

Bytes B(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

// Wraps the value in a record with a single field, so that Serialize returns the bytes of that
// value and nothing else.
template <class T>
Bytes BytesOf(const T& value) {
  struct Wrap {
    T v;
    static constexpr auto Fields() { return std::tuple{Field{"v", &Wrap::v}}; }
  };
  return Serialize(Wrap{value});
}

TEST(FieldBytes, NumbersAreLittleEndian) {
  EXPECT_EQ(BytesOf<std::int16_t>(-1), B({0xFF, 0xFF}));
  EXPECT_EQ(BytesOf<std::int16_t>(0x1234), B({0x34, 0x12}));
  EXPECT_EQ(BytesOf<std::int32_t>(16777215), B({0xFF, 0xFF, 0xFF, 0x00}));
  EXPECT_EQ(BytesOf<std::int32_t>(-2), B({0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(BytesOf(250.0), B({0, 0, 0, 0, 0, 0x40, 0x6F, 0x40}));
  EXPECT_EQ(BytesOf(50.0), B({0, 0, 0, 0, 0, 0, 0x49, 0x40}));
}

TEST(FieldBytes, TextIsPaddedCutOrLeftZero) {
  FixedText<8> text;
  EXPECT_EQ(BytesOf(text), Bytes(8, 0)) << "a field never assigned is zero bytes";
  text.Assign("");
  EXPECT_EQ(BytesOf(text), Bytes(8, 0x20));
  // The two-byte UTF-8 character becomes the single byte 0xDF, so nine bytes of text fill exactly
  // eight. The literal is split because a hex escape would swallow the digits 15 after it.
  text.Assign("7.0.0\xC3\x9F" "15");
  EXPECT_EQ(BytesOf(text), B({0x37, 0x2E, 0x30, 0x2E, 0x30, 0xDF, 0x31, 0x35}));
  EXPECT_EQ(text.Text(), "7.0.0\xC3\x9F" "15");

  FixedText<50> name;
  name.Assign(std::string(60, 'x') );
  EXPECT_EQ(name.Raw(), std::string(50, 'x'));
  name.Assign("ab");
  EXPECT_EQ(name.Raw(), "ab" + std::string(48, ' '));
  EXPECT_EQ(name.Text(), "ab" + std::string(48, ' ')) << "reading never trims";
}

TEST(FieldBytes, CopyKeepsBytesAndCutsOrPads) {
  FixedText<10> source;
  source.bytes = {'a', 'b', '\0', ' ', '\x9D', 'c', 'd', 'e', 'f', 'g'};
  FixedText<10> same;
  same.CopyFrom(source);
  EXPECT_EQ(same.Raw(), source.Raw());
  FixedText<4> shorter;
  shorter.CopyFrom(source);
  // The explicit length keeps the zero byte inside the expected string; without it the text would
  // end after two letters.
  EXPECT_EQ(shorter.Raw(), std::string("ab\0 ", 4));
  FixedText<12> longer;
  longer.CopyFrom(source);
  EXPECT_EQ(longer.Raw(), std::string(source.Raw()) + "  ");
}

TEST(Record, RoundTripsThroughItsBytes) {
  Sample s;
  s.Tag.Assign("tag");
  s.Short = -3;
  s.Long = 0x01020304;
  s.Real = -0.5;
  s.Numbers = {1, -1, 300};
  s.Inners[1].A = 7;
  s.Inners[1].B.Assign("xyz");
  const Bytes bytes = Serialize(s);
  ASSERT_EQ(bytes.size(), DiskSize<Sample>());
  // Short starts at 8, and -3 is 0xFFFD, stored with 0xFD first. The second Inner starts at 28 + 5
  // = 33.
  EXPECT_EQ(bytes[8], 0xFD);
  EXPECT_EQ(bytes[10], 0x04) << "Long follows Short with no gap";
  EXPECT_EQ(bytes[22], 1);
  EXPECT_EQ(bytes[33], 7) << "second nested record";
  const auto back = Deserialize<Sample>(bytes);
  EXPECT_EQ(Serialize(back), bytes);
  EXPECT_EQ(back.Numbers[2], 300);
  EXPECT_EQ(back.Inners[1].B.Raw(), "xyz");
  EXPECT_THROW(Deserialize<Sample>(std::span<const std::uint8_t>(bytes.data(), bytes.size() - 1)),
               std::length_error);
}

TEST(Record, DumpNamesEveryField) {
  Sample s;
  s.Tag.Assign("ab");
  s.Short = 5;
  s.Real = 1.25;
  s.Numbers = {1, 2, 3};
  // Setting the raw bytes puts a zero in the middle, which the dump shows as an escape; a text
  // that is zero throughout is summed up instead.
  s.Inners[0].B.bytes = {'a', '\0', 'b'};
  EXPECT_EQ(Dump(s),
            "Tag = \"ab\" + 6 blanks\n"
            "Short = 5\n"
            "Long = 0\n"
            "Real = 1.25\n"
            "Numbers = [1, 2, 3]\n"
            "Inners[0].A = 0\n"
            "Inners[0].B = \"a\\0b\"\n"
            "Inners[1].A = 0\n"
            "Inners[1].B = <3 zero bytes>\n");
}

}  // namespace
}  // namespace qbd
