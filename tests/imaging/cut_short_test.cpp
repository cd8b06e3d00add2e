// Pictures that end before their picture does are refused as cut short, by
// the decoder of their format; whole ones, and damaged ones, are not.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>

#include "conversion/picture_list.hpp"
#include "imaging/decode.hpp"
#include "imaging/decode_detail.hpp"
#include "test_pictures.hpp"

namespace qbd {
namespace {

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

Bytes Cut(Bytes bytes, std::size_t drop) { return Bytes(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(drop)); }

// A JPEG of a test picture as Qt writes it, baseline or progressive.
Bytes Jpeg(bool progressive) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setProgressiveScanWrite(progressive);
  EXPECT_TRUE(writer.write(test::TestPicture(64, 48)));
  return Bytes(buffer.data().begin(), buffer.data().end());
}

// `jpeg` with its last two bytes (the end marker) replaced by `end`.
Bytes WithEnd(const Bytes& jpeg, Bytes end) { return Join({Cut(jpeg, 2), end}); }

// True when decoding `file` fails as cut short.
bool RefusedAsCutShort(const Bytes& file) {
  try {
    DecodePicture(file, "p");
  } catch (const PictureError& error) {
    return error.what() == std::string("p: ") + detail::kCutShortCause;
  }
  return false;
}

TEST(CutShort, FindsFilesThatEndBeforeTheirPicture) {
  const Bytes soi{0xFF, 0xD8};
  const Bytes thumbnail_end{0xFF, 0xE1, 0x00, 0x06, 0xFF, 0xD9, 0x00, 0x00};  // an APP1 segment holding FF D9
  const Bytes scan{0xFF, 0xDA, 0x00, 0x02, 0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56};  // stuffed FF, a restart
  const Bytes eoi{0xFF, 0xD9};
  const Bytes jpeg = Join({soi, thumbnail_end, scan, eoi});
  const Bytes baseline = Jpeg(false);
  const Bytes progressive = Jpeg(true);
  const Bytes gif = test::RedPixelGif();
  const std::size_t row = 8;  // 2 pixels of 24 bits, padded to 4 bytes

  const struct {
    const char* name;
    Bytes file;
    bool cut_short;
  } cases[] = {
      {"jpeg", jpeg, false},
      {"jpeg with bytes after its end", Join({jpeg, {0x00, 0x00, 0x1A}}), false},
      {"jpeg ending inside a segment", Join({soi, Cut(thumbnail_end, 3)}), true},
      {"jpeg ending after a thumbnail's end marker", Join({soi, thumbnail_end}), true},
      {"whole jpeg without its end marker", Cut(baseline, 2), false},
      {"whole jpeg with a damaged end marker", WithEnd(baseline, {0xFF, 0x00}), false},
      {"whole jpeg whose end marker is blanked", WithEnd(baseline, {0x00, 0x00}), false},
      {"jpeg ending in its scan data", Cut(baseline, baseline.size() / 3), true},
      {"jpeg ending before its scan data", Bytes(baseline.begin(), baseline.begin() + 200), true},
      {"whole progressive jpeg without its end marker", Cut(progressive, 2), false},
      {"progressive jpeg ending in a late scan", Cut(progressive, 40), true},
      {"progressive jpeg ending in its first scan", Cut(progressive, progressive.size() * 3 / 4), true},
      {"gif", gif, false},
      {"gif without its trailer", Cut(gif, 1), false},
      {"gif ending in its image data", Cut(gif, 2), true},
      {"gif ending in its colour table", Bytes(gif.begin(), gif.begin() + 15), true},
      {"gif with an extension before its image",
       Join({Bytes(gif.begin(), gif.begin() + 19), {0x21, 0xF9, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00},
             Bytes(gif.begin() + 19, gif.end())}),
       false},
      {"bmp", test::Bmp(2, 2, 2 * row), false},
      {"bmp stored top-down", test::Bmp(2, -2, 2 * row), false},
      {"bmp one byte short", test::Bmp(2, 2, 2 * row - 1), true},
      {"run-length bmp, left to the reader", test::Bmp(2, 2, 1, 1), false},
      {"jpeg with FF 00 between its segments", Join({Bytes(baseline.begin(), baseline.begin() + 2), {0xFF, 0x00},
                                                     Bytes(baseline.begin() + 2, baseline.end())}), false},
      {"empty", Bytes{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(RefusedAsCutShort(c.file), c.cut_short) << c.name;
}

}  // namespace
}  // namespace qbd
