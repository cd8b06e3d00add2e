#include "imaging/png_writer.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <numeric>

#include "imaging/literal_deflate.hpp"
#include "test_pictures.hpp"

namespace qbd {
namespace {

// ---- The PNG writer. ----

TEST(WritePng, EveryFilterKeepsThePixelsAndNoThreadCountChangesTheBytes) {
  // 300 pixels a row make strips of 218 rows: three strips, the last one short.
  const QImage picture = test::TestPicture(300, 500, /*alpha=*/true);
  const QImage single_pixel = test::TestPicture(1, 1, true);
  for (PngFilter filter : {PngFilter::kNone, PngFilter::kSub, PngFilter::kUp, PngFilter::kAverage, PngFilter::kPaeth,
                           PngFilter::kAdaptive}) {
    SCOPED_TRACE(static_cast<int>(filter));
    const Bytes png = WritePng(picture, {filter, 1});
    EXPECT_EQ(test::DecodePng(png), picture);
    for (int threads : {2, 5}) EXPECT_EQ(WritePng(picture, {filter, threads}), png) << threads << " threads";
    EXPECT_EQ(test::DecodePng(WritePng(single_pixel, {filter, 0})), single_pixel);
  }
}

// ---- Deflate of literals, checked by zlib's inflate. ----

// Inflates raw deflate data; `ended` tells whether a final block was seen.
Bytes Inflate(const Bytes& deflated, bool* ended) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  Bytes out(1 << 20);
  z.next_in = const_cast<Bytef*>(deflated.data());
  z.avail_in = static_cast<uInt>(deflated.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&z, Z_SYNC_FLUSH);
  EXPECT_TRUE(status == Z_OK || status == Z_STREAM_END) << (z.msg ? z.msg : "");
  EXPECT_EQ(z.avail_in, 0u) << "bytes left over";
  *ended = status == Z_STREAM_END;
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

TEST(DeflateLiterals, InflatesToTheInput) {
  Bytes every_value(3 * 256);
  std::iota(every_value.begin(), every_value.end(), 0);
  Bytes several_blocks(3 * kLiteralBlockBytes + 100);
  for (std::size_t i = 0; i < several_blocks.size(); ++i) several_blocks[i] = static_cast<std::uint8_t>((i * i) % 7);
  // Fibonacci frequencies make the optimal code 20 bits deep; deflate allows 15.
  Bytes deep_code;
  for (std::uint32_t symbol = 0, count = 1, next = 1; symbol < 20; ++symbol, count = std::exchange(next, count + next))
    deep_code.insert(deep_code.end(), count, static_cast<std::uint8_t>(symbol));

  const struct {
    const char* name;
    Bytes data;
  } cases[] = {{"one byte", {42}},
               {"every byte value", every_value},
               {"several blocks", several_blocks},
               {"code deeper than deflate allows", deep_code}};
  for (const auto& c : cases) {
    Bytes deflated;
    DeflateLiterals(c.data, /*final=*/true, deflated);
    bool ended = false;
    EXPECT_EQ(Inflate(deflated, &ended), c.data) << c.name;
    EXPECT_TRUE(ended) << c.name;
  }
}

TEST(DeflateLiterals, RunsThatAreNotFinalJoinIntoOneStream) {
  const Bytes first(1000, 7), second{1, 2, 3};
  Bytes deflated;
  DeflateLiterals(first, false, deflated);
  bool ended = true;
  EXPECT_EQ(Inflate(deflated, &ended), first);
  EXPECT_FALSE(ended);

  DeflateLiterals(second, true, deflated);
  Bytes both = first;
  both.insert(both.end(), second.begin(), second.end());
  EXPECT_EQ(Inflate(deflated, &ended), both);
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace qbd
