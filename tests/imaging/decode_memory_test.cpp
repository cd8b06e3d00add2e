// The memory a picture is estimated to need, from the header its decoder
// reads (files built byte by byte in the test), and the refusal of what is
// over the budget.

#include "imaging/decode_memory.hpp"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <zlib.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "conversion/picture_list.hpp"
#include "imaging/decode.hpp"

namespace qbd {
namespace {


std::string FailureOf(const Bytes& file, const std::string& name) {
  try {
    DecodePicture(file, name);
  } catch (const PictureError& error) {
    return error.what();
  }
  return "(decoded)";
}

void PutBe(Bytes& b, std::uint32_t v, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}
void PutLe(Bytes& b, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> 8 * i));
}

// A JPEG up to its first scan header: SOI, a frame (SOF `marker`) of
// components with sampling factors `hv` (0x22: 2 x 2), then SOS naming
// `scan_components` of them. No pixel data.
Bytes JpegHeader(std::uint8_t marker, int width, int height, std::vector<std::uint8_t> hv, int scan_components) {
  Bytes jpeg{0xFF, 0xD8, 0xFF, marker};
  PutBe(jpeg, static_cast<std::uint32_t>(8 + 3 * hv.size()), 2);
  jpeg.push_back(8);
  PutBe(jpeg, static_cast<std::uint32_t>(height), 2);
  PutBe(jpeg, static_cast<std::uint32_t>(width), 2);
  jpeg.push_back(static_cast<std::uint8_t>(hv.size()));
  for (std::size_t c = 0; c < hv.size(); ++c) jpeg.insert(jpeg.end(), {static_cast<std::uint8_t>(c + 1), hv[c], 0});
  jpeg.insert(jpeg.end(), {0xFF, 0xDA});
  PutBe(jpeg, static_cast<std::uint32_t>(6 + 2 * scan_components), 2);
  jpeg.push_back(static_cast<std::uint8_t>(scan_components));
  for (int c = 0; c < scan_components; ++c) jpeg.insert(jpeg.end(), {static_cast<std::uint8_t>(c + 1), 0});
  jpeg.insert(jpeg.end(), {0, 63, 0});
  return jpeg;
}

// A PNG signature and IHDR, then the chunks `after` names (each empty), e.g.
// {"tRNS", "IDAT"}; every checksum right.
Bytes PngHeader(std::uint32_t width, std::uint32_t height, int depth, int colour_type,
                std::vector<const char*> after = {"IDAT"}) {
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto chunk = [&](const char* type, const Bytes& body) {
    PutBe(png, static_cast<std::uint32_t>(body.size()), 4);
    const std::size_t from = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), body.begin(), body.end());
    PutBe(png, static_cast<std::uint32_t>(crc32(0, png.data() + from, static_cast<uInt>(png.size() - from))), 4);
  };
  Bytes ihdr;
  PutBe(ihdr, width, 4);
  PutBe(ihdr, height, 4);
  ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colour_type), 0, 0, 0});
  chunk("IHDR", ihdr);
  for (const char* type : after) chunk(type, std::strcmp(type, "tRNS") == 0 ? Bytes(6, 0) : Bytes{});
  return png;
}

Bytes BmpHeader(std::int32_t width, std::int32_t height, int bits) {
  Bytes bmp{'B', 'M'};
  PutLe(bmp, 54, 4), PutLe(bmp, 0, 4), PutLe(bmp, 54, 4), PutLe(bmp, 40, 4);
  PutLe(bmp, static_cast<std::uint32_t>(width), 4), PutLe(bmp, static_cast<std::uint32_t>(height), 4);
  PutLe(bmp, 1, 2), PutLe(bmp, static_cast<std::uint32_t>(bits), 2);
  bmp.resize(54, 0);
  return bmp;
}

// A whole GIF: a logical screen of `screen_width` x `screen_height`, one
// frame of `width` x `height` (its pixel data a token), a transparent colour
// when `transparent` is set.
Bytes Gif(int width, int height, bool transparent, int screen_width = 0, int screen_height = 0) {
  Bytes gif{'G', 'I', 'F', '8', '9', 'a'};
  PutLe(gif, static_cast<std::uint32_t>(screen_width), 2), PutLe(gif, static_cast<std::uint32_t>(screen_height), 2);
  gif.insert(gif.end(), {0x80, 0, 0});  // a global table of 2 colours
  gif.insert(gif.end(), 6, 0);
  gif.insert(gif.end(), {0x21, 0xF9, 4, static_cast<std::uint8_t>(transparent ? 1 : 0), 0, 0, 0, 0});
  gif.insert(gif.end(), {0x2C, 0, 0, 0, 0});
  PutLe(gif, static_cast<std::uint32_t>(width), 2), PutLe(gif, static_cast<std::uint32_t>(height), 2);
  gif.insert(gif.end(), {0, 2, 2, 0x44, 0x01, 0, 0x3B});
  return gif;
}

// A lossless WebP whose header claims `width` x `height` pixels, its chunk
// sizes right, its pixel data a few zero bytes.
Bytes WebpHeader(std::uint32_t width, std::uint32_t height, bool alpha) {
  constexpr std::uint32_t kChunk = 24;
  Bytes webp{'R', 'I', 'F', 'F'};
  PutLe(webp, 4 + 8 + kChunk, 4);
  webp.insert(webp.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'});
  PutLe(webp, kChunk, 4);
  webp.push_back(0x2F);
  PutLe(webp, (width - 1) | (height - 1) << 14 | (alpha ? 1u : 0u) << 28, 4);
  webp.resize(20 + kChunk, 0);
  return webp;
}

std::string FailureOf(const Bytes& file) { return FailureOf(file, "p"); }

// Which headers fit the budget: the picture, its PNG (3.42 bytes a pixel
// without alpha, 4 with), the decoder's own form and working memory. A
// header that fits goes on to be decoded, and fails for want of pixels.
TEST(PictureMemory, EstimatesEachFormatFromTheHeaderItsDecoderReads) {
  const struct {
    const char* what;
    Bytes header;
    const char* kind;
    bool fits;
  } cases[] = {
      // A 24-megapixel photograph fits in every form a camera writes it in...
      {"baseline 4:2:0", JpegHeader(0xC0, 6000, 4000, {0x22, 0x11, 0x11}, 3), "a JPEG", true},
      {"progressive 4:2:0", JpegHeader(0xC2, 6000, 4000, {0x22, 0x11, 0x11}, 1), "a progressive JPEG", true},
      {"progressive 4:4:4", JpegHeader(0xC2, 6000, 4000, {0x11, 0x11, 0x11}, 1), "a progressive JPEG", true},
      // ...but not with 8 bytes a pixel of coefficients (CMYK) beside it.
      {"progressive CMYK", JpegHeader(0xC2, 6000, 4000, {0x11, 0x11, 0x11, 0x11}, 1), "a progressive JPEG", false},
      {"grey progressive", JpegHeader(0xC2, 6000, 4000, {0x11}, 1), "a progressive JPEG", true},
      {"PNG RGB", PngHeader(6000, 4000, 8, 2), "a PNG", true},
      {"PNG 16-bit RGB", PngHeader(6000, 4000, 16, 2), "a 16-bit PNG", true},
      {"PNG RGBA", PngHeader(6000, 4000, 8, 6), "a PNG", true},
      {"GIF with a transparent colour", Gif(6000, 4000, true), "a GIF", true},
      {"WebP lossless with alpha", WebpHeader(6000, 4000, true), "a WebP picture", true},
      // 35 megapixels fit without alpha, when the decoder keeps little beside
      // the picture; alpha makes the PNG larger, whether from the colour type
      // or a colour key.
      {"baseline 7000 x 5000", JpegHeader(0xC0, 7000, 5000, {0x22, 0x11, 0x11}, 3), "a JPEG", true},
      {"baseline 7360 x 4912", JpegHeader(0xC0, 7360, 4912, {0x22, 0x11, 0x11}, 3), "a JPEG", false},
      {"progressive 4:2:0, 7000 x 5000", JpegHeader(0xC2, 7000, 5000, {0x22, 0x11, 0x11}, 1), "a progressive JPEG", true},
      {"progressive 4:4:4, 7000 x 5000", JpegHeader(0xC2, 7000, 5000, {0x11, 0x11, 0x11}, 1), "a progressive JPEG", false},
      {"PNG RGB 7000 x 5000", PngHeader(7000, 5000, 8, 2), "a PNG", true},
      {"PNG RGBA 7000 x 5000", PngHeader(7000, 5000, 8, 6), "a PNG", false},
      {"PNG RGBA 6000 x 5000", PngHeader(6000, 5000, 8, 6), "a PNG", true},
      {"PNG RGB with a colour key", PngHeader(7000, 5000, 8, 2, {"tRNS", "IDAT"}), "a PNG", false},
      // Qt's GIF reader and libwebp's lossless decoder keep a second picture.
      {"GIF 7000 x 5000", Gif(7000, 5000, false), "a GIF", false},
      {"WebP lossless 7000 x 5000", WebpHeader(7000, 5000, false), "a WebP picture", false},
  };
  for (const auto& c : cases) {
    const std::string failure = FailureOf(c.header);
    if (c.fits) {
      EXPECT_EQ(failure.find("too large"), std::string::npos) << c.what << ": " << failure;
    } else {
      EXPECT_NE(failure.find(std::string("pixels, ") + c.kind + ": about "), std::string::npos) << c.what << ": " << failure;
    }
    // Every header cut short is read within its bytes (the sanitizer build
    // tells), and fails or not.
    for (std::size_t size = 0; size < c.header.size(); ++size)
      (void)FailureOf(Bytes(c.header.begin(), c.header.begin() + static_cast<std::ptrdiff_t>(size)));
  }
}

// The arithmetic of the estimate: each part that a decoder holds counts, and
// no header value overflows it.
TEST(PictureMemory, AddsWhatTheDecoderHoldsToThePictureAndItsPng) {
  constexpr std::int64_t k24Mp = 6000 * 4000;
  const struct {
    const char* what;
    DecoderMemory decoder;
    bool fits;
  } cases[] = {
      {"RGBA picture and PNG", {6000, 4000, "", 0, 0, 0, true}, true},
      {"and a second picture", {6000, 4000, "", 0, 4 * k24Mp, 0, true}, true},
      {"and a third", {6000, 4000, "", 0, 4 * k24Mp, 4 * k24Mp, true}, false},
      {"a file of 128 MiB beside", {6000, 4000, "", 128 << 20, 0, 0, true}, true},
      {"working memory beyond int64", {6000, 4000, "", 0, 0, std::numeric_limits<std::int64_t>::max(), true}, false},
      {"sides of 2^31", {std::int64_t{1} << 31, std::int64_t{1} << 31, "", 0, 0, 0, true}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(EstimateMemory(c.decoder).bytes <= kPictureMemoryBudget, c.fits) << c.what;
  EXPECT_EQ(SaturatingMul(std::int64_t{7815156176}, std::int64_t{1953789044}), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(SaturatingAdd(std::numeric_limits<std::int64_t>::max(), 1), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(SaturatingMul(3, 5), 15);
}

// The encoder takes the threads its picture's budget leaves room for: two
// within the fixed part, one more for each kEncoderThreadMemory left.
TEST(PictureMemory, EncoderThreadsFitTheBudget) {
  const struct {
    std::int64_t width, height;
    bool opaque;
    int threads;
  } cases[] = {
      {5900, 5900, true, 5},     // 250.3 MiB of 256: room for three more
      {7200, 4800, true, 6},     // 248.6 MiB
      {5700, 5700, false, 4},    // with alpha, 8 bytes a pixel: 252.1 MiB
      {5900, 5900, false, 2},    // over the budget: refused before it is encoded
      {1, 1, false, 169},        // 11 bytes short of 252 MiB left: 167 more
  };
  for (const auto& c : cases)
    EXPECT_EQ(EncoderThreadsWithin(c.width, c.height, c.opaque), c.threads) << c.width << " x " << c.height;
}

TEST(PictureMemory, RefusesBeforeDecodingSayingWhatItWouldCost) {
  const struct {
    const char* name;
    Bytes file;
    const char* message;
  } cases[] = {
      {"cmyk.jpg", JpegHeader(0xC2, 6000, 4000, {0x11, 0x11, 0x11, 0x11}, 1),
       "cmyk.jpg: the picture is too large to convert (6000 x 4000 pixels, a progressive JPEG: about 279 MiB; at most "
       "256 MiB)"},
      {"huge.png", PngHeader(10000, 10000, 16, 2),
       "huge.png: the picture is too large to convert (10000 x 10000 pixels, a 16-bit PNG: about 712 MiB; at most 256 "
       "MiB)"},
      {"wide.png", PngHeader(20000, 10, 8, 2), "wide.png: the picture is too large (20000 x 10 pixels; at most 16384 pixels a side)"},
      {"tall.gif", Gif(10, 40000, false), "tall.gif: the picture is too large (10 x 40000 pixels; at most 16384 pixels a side)"},
      {"bmp", BmpHeader(2000000000, 2000000000, 24),
       "bmp: the picture is too large (2000000000 x 2000000000 pixels; at most 16384 pixels a side)"},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureOf(c.file, c.name), c.message);
}

TEST(PictureMemory, AcceptsA32MegapixelPhotograph) {
  QImage photo(6960, 4640, QImage::Format_RGB32);
  ASSERT_FALSE(photo.isNull());
  photo.fill(qRgb(90, 140, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(50);
  ASSERT_TRUE(writer.write(photo)) << writer.errorString().toStdString();
  const Bytes jpeg(bytes.begin(), bytes.end());

  const DecodedPicture picture = DecodePicture(jpeg, "photo.jpg");
  EXPECT_EQ(picture.image.size(), QSize(6960, 4640));
}

}  // namespace
}  // namespace qbd
