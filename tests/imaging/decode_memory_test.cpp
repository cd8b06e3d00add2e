// The memory a picture is estimated to need, from headers built byte by byte
// in the test, and the refusal of what is over the budget.

#include "imaging/decode_memory.hpp"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <cstring>
#include <string>
#include <vector>

#include "conversion/picture_list.hpp"
#include "imaging/decode.hpp"

namespace qbd {
namespace {

constexpr std::int64_t kMiB = 1 << 20;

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

// A PNG signature and IHDR (checksum left zero), then the chunks `after`
// names (each empty), e.g. {"tRNS", "IDAT"}.
Bytes PngHeader(std::uint32_t width, std::uint32_t height, int depth, int colour_type, std::vector<const char*> after = {}) {
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PutBe(png, 13, 4);
  png.insert(png.end(), {'I', 'H', 'D', 'R'});
  PutBe(png, width, 4);
  PutBe(png, height, 4);
  png.insert(png.end(), {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(colour_type), 0, 0, 0});
  PutBe(png, 0, 4);
  for (const char* type : after) {
    PutBe(png, 0, 4);
    png.insert(png.end(), type, type + 4);
    PutBe(png, 0, 4);
  }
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

// A little-endian TIFF of one directory: SHORT entries (tag, value).
Bytes TiffHeader(std::vector<std::pair<std::uint16_t, std::uint16_t>> entries) {
  Bytes tiff{'I', 'I', 42, 0};
  PutLe(tiff, 8, 4);
  PutLe(tiff, static_cast<std::uint32_t>(entries.size()), 2);
  for (auto [tag, value] : entries) {
    PutLe(tiff, tag, 2), PutLe(tiff, 3, 2), PutLe(tiff, 1, 4), PutLe(tiff, value, 2), PutLe(tiff, 0, 2);
  }
  PutLe(tiff, 0, 4);
  return tiff;
}

Bytes GifHeader(int width, int height, bool transparent) {
  Bytes gif{'G', 'I', 'F', '8', '9', 'a'};
  PutLe(gif, static_cast<std::uint32_t>(width), 2), PutLe(gif, static_cast<std::uint32_t>(height), 2);
  gif.insert(gif.end(), {0x80, 0, 0});  // a global table of 2 colours
  gif.insert(gif.end(), 6, 0);
  gif.insert(gif.end(), {0x21, 0xF9, 4, static_cast<std::uint8_t>(transparent ? 1 : 0), 0, 0, 0, 0});
  gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0});
  return gif;
}

Bytes WebpHeader(const char* kind, std::uint32_t width, std::uint32_t height, bool alpha) {
  Bytes webp{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
  for (int i = 0; i < 4; ++i) webp.push_back(static_cast<std::uint8_t>(kind[i]));
  PutLe(webp, 10, 4);
  if (std::strcmp(kind, "VP8X") == 0) {
    PutLe(webp, alpha ? 0x10 : 0, 4);
    PutLe(webp, width - 1, 3), PutLe(webp, height - 1, 3);
  } else {  // VP8L
    webp.push_back(0x2F);
    PutLe(webp, (width - 1) | (height - 1) << 14 | (alpha ? 1u : 0u) << 28, 4);
  }
  webp.resize(40, 0);
  return webp;
}

TEST(PictureMemory, ReadsTheJpegFrameFromItsMarkers) {
  const auto frame = ReadJpegFrame(JpegHeader(0xC2, 6000, 4000, {0x22, 0x11, 0x11}, 1));
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 6000);
  EXPECT_EQ(frame->height, 4000);
  EXPECT_TRUE(frame->progressive);
  EXPECT_TRUE(frame->whole_picture_coefficients);
  EXPECT_EQ(frame->components, 3);
  EXPECT_EQ(frame->h[0], 2);
  EXPECT_EQ(frame->v[0], 2);
  EXPECT_EQ(frame->h[1], 1);

  // A baseline picture keeps its coefficients whole only when its first scan
  // lacks a component (the others follow in scans of their own).
  EXPECT_FALSE(ReadJpegFrame(JpegHeader(0xC0, 64, 64, {0x22, 0x11, 0x11}, 3))->whole_picture_coefficients);
  EXPECT_TRUE(ReadJpegFrame(JpegHeader(0xC0, 64, 64, {0x22, 0x11, 0x11}, 1))->whole_picture_coefficients);

  // Stray bytes between segments are stepped over, as libjpeg does.
  Bytes stray = JpegHeader(0xC2, 6000, 4000, {0x11, 0x11, 0x11, 0x11}, 1);
  stray.insert(stray.begin() + 2, {0x00, 0x42});
  ASSERT_TRUE(ReadJpegFrame(stray));
  EXPECT_EQ(ReadJpegFrame(stray)->components, 4);

  // Damaged frames tell nothing; the decoder says what is wrong.
  EXPECT_FALSE(ReadJpegFrame(JpegHeader(0xC0, 64, 64, {0x00, 0x11, 0x11}, 3)));  // sampling factor 0
  EXPECT_FALSE(ReadJpegFrame(JpegHeader(0xC0, 64, 64, {}, 0)));                    // no components
  Bytes cut = JpegHeader(0xC0, 64, 64, {0x22, 0x11, 0x11}, 3);
  cut.resize(10);
  EXPECT_FALSE(ReadJpegFrame(cut));
}

// Which headers fit the budget: the picture, its PNG (3.42 bytes a pixel
// without alpha, 4 with), the decoder's own form and working memory.
TEST(PictureMemory, EstimatesEachFormatFromItsHeader) {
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
      {"PNG RGB", PngHeader(6000, 4000, 8, 2, {"IDAT"}), "a PNG", true},
      {"PNG 16-bit RGB", PngHeader(6000, 4000, 16, 2), "a 16-bit PNG", true},
      {"PNG RGBA", PngHeader(6000, 4000, 8, 6), "a PNG", true},
      {"BMP 24-bit", BmpHeader(6000, 4000, 24), "a BMP", true},
      {"BMP 24-bit top-down", BmpHeader(6000, -4000, 24), "a BMP", true},
      {"BMP 32-bit", BmpHeader(6000, 4000, 32), "a BMP", true},
      {"TIFF 8-bit RGB in strips", TiffHeader({{256, 6000}, {257, 4000}, {258, 8}, {262, 2}, {277, 3}, {278, 16}}), "a TIFF", true},
      // 16-bit samples: Qt's reader makes 8 bytes a pixel before RGBA.
      {"TIFF 16-bit RGB", TiffHeader({{256, 6000}, {257, 4000}, {258, 16}, {262, 2}, {277, 3}, {278, 16}}), "a 16-bit TIFF", false},
      {"TIFF 8-bit RGBA", TiffHeader({{256, 6000}, {257, 4000}, {258, 8}, {262, 2}, {277, 4}, {278, 16}}), "a TIFF", true},
      {"GIF with a transparent colour", GifHeader(6000, 4000, true), "a GIF", true},
      {"WebP lossless with alpha", WebpHeader("VP8L", 6000, 4000, true), "a WebP picture", true},
      // 35 megapixels fit without alpha, when the decoder keeps little beside
      // the picture; alpha makes the PNG larger, whether from the colour type
      // or a colour key.
      {"baseline 7000 x 5000", JpegHeader(0xC0, 7000, 5000, {0x22, 0x11, 0x11}, 3), "a JPEG", true},
      {"baseline 7360 x 4912", JpegHeader(0xC0, 7360, 4912, {0x22, 0x11, 0x11}, 3), "a JPEG", false},
      {"progressive 4:2:0, 7000 x 5000", JpegHeader(0xC2, 7000, 5000, {0x22, 0x11, 0x11}, 1), "a progressive JPEG", true},
      {"progressive 4:4:4, 7000 x 5000", JpegHeader(0xC2, 7000, 5000, {0x11, 0x11, 0x11}, 1), "a progressive JPEG", false},
      {"PNG RGB 7000 x 5000", PngHeader(7000, 5000, 8, 2, {"IDAT"}), "a PNG", true},
      {"PNG RGBA 7000 x 5000", PngHeader(7000, 5000, 8, 6), "a PNG", false},
      {"PNG RGBA 6000 x 5000", PngHeader(6000, 5000, 8, 6), "a PNG", true},
      {"PNG RGB with a colour key", PngHeader(7000, 5000, 8, 2, {"tRNS", "IDAT"}), "a PNG", false},
      {"PNG RGB, key after the pixels", PngHeader(7000, 5000, 8, 2, {"IDAT", "tRNS"}), "a PNG", true},
      {"BMP 24-bit 7000 x 5000", BmpHeader(7000, 5000, 24), "a BMP", true},
      {"BMP 32-bit 7000 x 5000", BmpHeader(7000, 5000, 32), "a BMP", false},
      // Qt's GIF reader and libwebp's lossless decoder keep a second picture.
      {"GIF 7000 x 5000", GifHeader(7000, 5000, false), "a GIF", false},
      {"WebP lossless 7000 x 5000", WebpHeader("VP8L", 7000, 5000, false), "a WebP picture", false},
      {"WebP extended with alpha", WebpHeader("VP8X", 7000, 5000, true), "a WebP picture", false},
  };
  for (const auto& c : cases) {
    const auto memory = EstimatePictureMemory(c.header);
    ASSERT_TRUE(memory) << c.what;
    EXPECT_EQ(memory->kind, c.kind) << c.what;
    EXPECT_EQ(memory->bytes <= kPictureMemoryBudget, c.fits) << c.what << ": " << memory->bytes / kMiB << " MiB";
    // Every header cut short is read within its bytes (the sanitizer build
    // tells), and tells nothing or something.
    for (std::size_t size = 0; size < c.header.size(); ++size)
      (void)EstimatePictureMemory(Bytes(c.header.begin(), c.header.begin() + static_cast<std::ptrdiff_t>(size)));
  }
  for (const char* other : {"GIF87", "\x89PNG\r\n\x1A\n", "P6\n1 1\n255\n"}) {
    const std::string text(other);
    EXPECT_FALSE(EstimatePictureMemory(Bytes(text.begin(), text.end()))) << other;
  }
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
      {"tall.gif", GifHeader(10, 40000, false), "tall.gif: the picture is too large (10 x 40000 pixels; at most 16384 pixels a side)"},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureOf(c.file, c.name), c.message);
}

// A JPEG of 32 megapixels (6960 x 4640, as cameras of that size take them),
// saved by Qt: accepted by the estimate and decoded.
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

  const auto memory = EstimatePictureMemory(jpeg);
  ASSERT_TRUE(memory);
  EXPECT_EQ(memory->width, 6960);
  EXPECT_EQ(memory->kind, "a JPEG");
  EXPECT_LE(memory->bytes, kPictureMemoryBudget);
  const DecodedPicture picture = DecodePicture(jpeg, "photo.jpg");
  EXPECT_EQ(picture.image.size(), QSize(6960, 4640));
}

}  // namespace
}  // namespace qbd
