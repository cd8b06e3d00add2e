// BMP bit fields and headers, grey TIFFs with alpha, JPEG ends and EXIF
// orientation: files built byte by byte in the test.

#include "imaging/decode.hpp"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <cmath>
#include <cstring>
#include <span>
#include <string_view>

#include "conversion/picture_list.hpp"
#include "imaging/decode_detail.hpp"
#include "test_pictures.hpp"

namespace qbd {
namespace {

// Builds BMP, TIFF and JPEG files in memory, by hand or through Qt and libjpeg, and checks the
// pixels, the orientation or the exact refusal that DecodePicture gives. The builders return whole
// files; the damage tests then overwrite a header field or cut bytes off. Expected pixels come
// from the masks and samples written or, for JPEG, from Qt's reader or the undamaged file.
// Refusals go through FailureOf, which returns the text of a PictureError, or "(decoded)" when
// nothing was thrown; other exceptions pass through and fail the test.
std::string FailureOf(const Bytes& file, const std::string& name) {
  try {
    DecodePicture(file, name);
  } catch (const PictureError& error) {
    return error.what();
  }
  return "(decoded)";
}

// Little-endian, as BMP and the TIFFs here need. It overwrites and never grows the buffer: at()
// throws when the field lies outside, so the file must have its size first.
void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b.at(at) = static_cast<std::uint8_t>(v);
  b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  // Low half first, so 0x12345678 is stored as 78 56 34 12.
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}

// ---- Kinds of file ----

// `image` as Qt's writer of `format` writes it.
Bytes Written(const QImage& image, const char* format) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  // EXPECT lets the test go on after a failed write, with whatever bytes reached the buffer; the
  // format in the message tells which writer failed.
  EXPECT_TRUE(QImageWriter(&buffer, format).write(image)) << format;
  return Bytes(buffer.data().begin(), buffer.data().end());
}

// Takes a string_view because many headers contain zero bytes. Those callers must give the length:
// a bare literal ends at its first zero, so "\0\0\2\0\1\0" without the 6 would be empty.
Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Only the kinds whose header we read before decoding, and whose decoders
// are held to what it announced, are decoded: every other kind is refused
// by its first bytes, whatever the file is called and whatever Qt's plugins
// would make of it (most of these Qt decodes).
TEST(DecodePicture, RefusesEveryOtherKindByItsFirstBytes) {
  const QImage small = test::TestPicture(4, 4);
  Bytes targa{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 24, 0, 10, 20, 30};  // 1 x 1, 24 bits
  // Targa has no signature at its start; this footer is what names the format. It is 8 zero bytes,
  // 17 characters and a closing zero, 26 in all.
  const Bytes footer = Text(std::string_view("\0\0\0\0\0\0\0\0TRUEVISION-XFILE.\0", 26));
  targa.insert(targa.end(), footer.begin(), footer.end());
  // Several names carry the extension of another kind, such as an icon called icon.bmp, to show
  // that the name does not decide. The WAVE entry shares its RIFF start with WebP and must still
  // be refused as unknown.
  const struct {
    const char* name;
    Bytes file;
    const char* kind;  // as the refusal names it; null: a kind we do not know
  } cases[] = {
      {"logo.png", test::Mng(16, 16, Written(small, "png")), "an MNG animation"},
      {"logo.jng", Text(std::string_view("\x8BJNG\r\n\x1A\n\0\0\0\0", 12)), "a JNG picture"},
      {"icon.bmp", Written(small, "ico"), "a Windows icon"},
      {"pointer.cur", Text(std::string_view("\0\0\2\0\1\0", 6)), "a Windows cursor"},
      {"app.icns", Text(std::string_view("icns\0\0\0\x08", 8)), "an Apple icon"},
      {"layers.psd", Text(std::string_view("8BPS\0\1", 6)), "a Photoshop document"},
      {"photo.jpg", Written(small, "ppm"), "a Netpbm picture"},
      {"photo.gif", Written(small, "xpm"), "an XPM picture"},
      {"badge.tga", targa, "a Targa picture"},
      {"drawing.png",
       Text("\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\"/>"),
       "an SVG drawing"},
      {"scan.pdf", Text("%PDF-1.4\n"), "a PDF document"},
      {"noise.png", Bytes(500, 0x5A), nullptr},
      {"sound.webp", Text(std::string_view("RIFF\x04\0\0\0WAVEfmt ", 16)), nullptr},
  };
  for (const auto& c : cases) {
    // A known kind is named in the refusal; an unknown one gets the general sentence. Both list
    // the kinds that are accepted, so adding a kind to the decoder changes both texts.
    const std::string expected =
        c.kind != nullptr
            ? std::string(c.name) + ": the file is " + c.kind +
                  ", which cannot be embedded (only PNG, JPEG, BMP, GIF, TIFF and WebP pictures can)"
            : std::string(c.name) + ": the file is not a picture of a kind that can be embedded (PNG, JPEG, BMP, GIF, TIFF or WebP)";
    EXPECT_EQ(FailureOf(c.file, c.name), expected) << c.name;
  }
}

TEST(DecodePicture, TellsAnEmptyFileAndTheStartOfASignatureApart) {
  EXPECT_EQ(FailureOf({}, "a.png"), "a.png: the file is empty");
  // Three bytes of the PNG signature are a file cut short, not an unknown kind.
  EXPECT_EQ(FailureOf({0x89, 'P', 'N'}, "a.png"), std::string("a.png: ") + detail::kCutShortCause);
  // Ten bytes end in the middle of "WEBP". A complete but different word there, as in the WAVE
  // case above, gives the other refusal.
  EXPECT_EQ(FailureOf(Text(std::string_view("RIFF\x04\0\0\0WE", 10)), "a.webp"), std::string("a.webp: ") + detail::kCutShortCause);
}

// ---- BMP ----

struct BmpSpec {
  // The tests fill these by position: {40, 16, 3, {...}, 4, 2} is a 40-byte header, 16 bits,
  // compression 3, the masks, then 4 x 2 pixels.
  std::uint32_t info_size = 40;
  std::uint16_t bits = 16;
  std::uint32_t compression = 0;
  std::array<std::uint32_t, 4> masks{};  // written after a 40-byte header, or inside a longer one
  std::int32_t width = 0, height = 0;    // negative height: rows top-down
};

// A BMP holding `pixels` (row by row from the top, each a 16- or 32-bit value).
Bytes Bmp(const BmpSpec& spec, const std::vector<std::uint32_t>& pixels) {
  const bool bit_fields = spec.compression == 3 || spec.compression == 6;
  // Only a 40-byte header has its masks behind it: three (12 bytes) for compression 3, four (16
  // bytes) for compression 6. Longer headers hold them inside, so nothing is added.
  const std::size_t masks_after = spec.info_size == 40 && bit_fields ? (spec.compression == 6 ? 16 : 12) : 0;
  // The file header takes 14 bytes. A 40-byte header with three masks puts the pixels at 14 + 40 +
  // 12 = 66, one without masks at 54.
  const std::size_t pixels_at = 14 + spec.info_size + masks_after;
  const std::size_t bytes = spec.bits / 8;
  const std::size_t width = static_cast<std::size_t>(std::abs(spec.width)), height = static_cast<std::size_t>(std::abs(spec.height));
  // BMP rows are padded to a multiple of 4 bytes: one 16-bit pixel takes 4 bytes, three take 8.
  const std::size_t row_bytes = (width * bytes + 3) / 4 * 4;
  Bytes bmp(pixels_at + row_bytes * height, 0);
  bmp[0] = 'B', bmp[1] = 'M';
  Put32(bmp, 2, static_cast<std::uint32_t>(bmp.size()));
  Put32(bmp, 10, static_cast<std::uint32_t>(pixels_at));
  Put32(bmp, 14, spec.info_size);
  Put32(bmp, 18, static_cast<std::uint32_t>(spec.width));
  // A negative height is stored in two's complement, -2 as 0xFFFFFFFE, which marks the rows as
  // top-down.
  Put32(bmp, 22, static_cast<std::uint32_t>(spec.height));
  Put16(bmp, 26, 1);
  Put16(bmp, 28, spec.bits);
  Put32(bmp, 30, spec.compression);
  // The masks begin at 54 whether they follow a 40-byte header or sit inside a longer one, so one
  // loop serves both. The condition stops it at the pixels: no mask fits when they start at 54,
  // three fit at 66, all four at 70.
  for (std::size_t i = 0; i < 4; ++i)
    if (54 + 4 * i + 4 <= pixels_at) Put32(bmp, 54 + 4 * i, spec.masks[i]);
  // Without pixels the area stays zero but keeps its full size, which is enough for the tests that
  // only damage the header. Otherwise there must be width * height values.
  for (std::size_t y = 0; y < height && !pixels.empty(); ++y) {
    // Rows are stored from the bottom up unless the height is negative: with two rows, the top one
    // is stored row 1.
    const std::size_t stored_row = spec.height < 0 ? y : height - 1 - y;
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t at = pixels_at + stored_row * row_bytes + x * bytes;
      if (bytes == 2) Put16(bmp, at, pixels[y * width + x]);
      else Put32(bmp, at, pixels[y * width + x]);
    }
  }
  return bmp;
}

// The channel of `pixel` under `mask`, scaled to 8 bits and rounded.
int Channel(std::uint32_t pixel, std::uint32_t mask, int absent) {
  // Also keeps the search for the lowest set bit from running forever, since an empty mask has
  // none.
  if (mask == 0) return absent;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  // The largest value the mask can hold, provided its bits are contiguous. For 0x7C00 it is 31, so
  // the pixel 0x0400 has red 1 and gives 255 / 31 = 8.2, rounded to 8.
  const double max = static_cast<double>(mask >> shift);
  return static_cast<int>(std::lround(((pixel & mask) >> shift) * 255.0 / max));
}

TEST(DecodeBmp, ScalesEveryBitFieldChannelTo8Bits) {
  const std::uint32_t r555 = 0x7C00, g555 = 0x03E0, b555 = 0x001F;
  // The masks appear twice because they play two parts: those in spec are written to the file, the
  // others say how to read the pixels. A file without masks still needs the second set, the 5-5-5
  // layout.
  const struct {
    const char* name;
    BmpSpec spec;
    std::array<std::uint32_t, 4> masks;  // what the pixels mean
  } cases[] = {
      {"16-bit without masks (5-5-5)", {40, 16, 0, {}, 4, 2}, {r555, g555, b555, 0}},
      {"16-bit top-down", {40, 16, 0, {}, 4, -2}, {r555, g555, b555, 0}},
      {"16-bit 5-5-5 masks", {40, 16, 3, {r555, g555, b555}, 4, 2}, {r555, g555, b555, 0}},
      {"16-bit 5-6-5 masks", {40, 16, 3, {0xF800, 0x07E0, 0x001F}, 4, 2}, {0xF800, 0x07E0, 0x001F, 0}},
      {"16-bit 4-4-4-4 (V5 header)", {124, 16, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}, 4, 2},
       {0x0F00, 0x00F0, 0x000F, 0xF000}},
      {"16-bit 1-5-5-5 alpha bit fields", {40, 16, 6, {r555, g555, b555, 0x8000}, 4, 2}, {r555, g555, b555, 0x8000}},
      {"32-bit 11-11-10", {40, 32, 3, {0xFFE00000, 0x001FFC00, 0x000003FF}, 3, 2},
       {0xFFE00000, 0x001FFC00, 0x000003FF, 0}},
      {"32-bit 10-10-10-2 (V3 header)", {56, 32, 3, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}, 3, 2},
       {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}},
      {"32-bit 8-8-8-8 (V4 header)", {108, 32, 3, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}, 3, 2},
       {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
      {"32-bit blue-green-red masks", {40, 32, 3, {0x000000FF, 0x0000FF00, 0x00FF0000}, 3, 2},
       {0x000000FF, 0x0000FF00, 0x00FF0000, 0}},
  };
  for (const auto& c : cases) {
    const std::size_t count = static_cast<std::size_t>(std::abs(c.spec.width * c.spec.height));
    // White, black, every channel alone at full and at its lowest step, then mixed values.
    std::vector<std::uint32_t> pixels{c.masks[0] | c.masks[1] | c.masks[2] | c.masks[3], 0};
    // mask & (0 - mask) keeps the lowest set bit, the smallest step of the channel: 0x0400 for
    // 0x7C00. The full value must give 255 and the step must round correctly.
    for (std::uint32_t mask : c.masks)
      if (mask != 0) pixels.insert(pixels.end(), {mask, mask & (0 - mask)});
    for (std::uint32_t v = 0x9E3779B9; pixels.size() < count; v = v * 2654435761u + 12345) pixels.push_back(v);
    pixels.resize(count);
    if (c.spec.bits == 16)
      for (auto& p : pixels) p &= 0xFFFF;
    const DecodedPicture picture = DecodePicture(Bmp(c.spec, pixels), "test.bmp");
    // Also checks that a negative height comes back as a positive one. It stops the test when
    // wrong, since the loop below indexes the scan lines by this size.
    ASSERT_EQ(picture.image.size(), QSize(std::abs(c.spec.width), std::abs(c.spec.height))) << c.name;
    EXPECT_EQ(picture.format, "bmp");
    for (int i = 0; i < static_cast<int>(count); ++i) {
      const int x = i % picture.image.width(), y = i / picture.image.width();
      const std::uint8_t* got = picture.image.constScanLine(y) + 4 * x;
      const std::uint32_t p = pixels[static_cast<std::size_t>(i)];
      // A colour without a mask would read as 0, but a missing alpha as 255: a BMP without an
      // alpha mask is opaque.
      const int want[4] = {Channel(p, c.masks[0], 0), Channel(p, c.masks[1], 0), Channel(p, c.masks[2], 0),
                           Channel(p, c.masks[3], 255)};
      for (int k = 0; k < 4; ++k) EXPECT_EQ(got[k], want[k]) << c.name << ", pixel " << i << ", channel " << k;
    }
  }
  // The finding that started this: white in a 16-bit BMP is 255, not 248.
  const DecodedPicture white = DecodePicture(Bmp({40, 16, 0, {}, 1, 1}, {0x7FFF}), "white.bmp");
  // Five bits moved up by three give 31 * 8 = 248; scaling gives 31 * 255 / 31 = 255.
  EXPECT_EQ(white.image.pixel(0, 0), qRgba(255, 255, 255, 255));
}

TEST(DecodeBmp, RefusesAbsurdHeadersSayingWhatIsWrong) {
  // Changes one field of a copy, so each case starts from the same sound file. The last argument
  // is the size of the field in bytes: the bit count has 2, the other fields changed here 4.
  const auto with = [](Bytes bmp, std::size_t at, std::uint32_t value, int width = 4) {
    if (width == 2) Put16(bmp, at, value);
    else Put32(bmp, at, value);
    return bmp;
  };
  // 54 bytes of headers and two rows of 8 bytes, 70 in all. The cases that cut the file or move
  // the pixel offset to 100000 rely on this size.
  const Bytes bmp = Bmp({40, 16, 0, {}, 4, 2}, {});
  const Bytes fields = Bmp({40, 16, 3, {0xF800, 0x07E0, 0x001F}, 4, 2}, {});
  // The sizes are read as signed: 0xFFFFFFFF is a width of -1. The height 0x80000000 is the lowest
  // 32-bit value, whose magnitude 2147483648 does not fit in a signed 32-bit integer, yet the
  // message must show it correctly. The mask 0xF0F0 has a gap between two runs of bits.
  const struct {
    Bytes file;
    const char* message;
  } cases[] = {
      {with(bmp, 28, 0, 2), "a.bmp: the BMP header is damaged: a bit count of 0"},
      {with(bmp, 28, 17, 2), "a.bmp: the BMP header is damaged: a bit count of 17"},
      {with(bmp, 18, 1'000'000), "a.bmp: the picture is too large (1000000 x 2 pixels; at most 16384 pixels a side)"},
      {with(bmp, 18, 0xFFFFFFFF), "a.bmp: the BMP header is damaged: a width of -1 pixels"},
      {with(bmp, 22, 0), "a.bmp: the BMP header is damaged: a height of 0 pixels"},
      {with(bmp, 22, 0x80000000), "a.bmp: the picture is too large (4 x 2147483648 pixels; at most 16384 pixels a side)"},
      {with(bmp, 14, 7), "a.bmp: the BMP header is damaged: an information header of 7 bytes"},
      {with(bmp, 14, 0x10000), "a.bmp: the BMP header is damaged: an information header of 65536 bytes"},
      {with(bmp, 30, 9), "a.bmp: the BMP header is damaged: compression method 9"},
      {with(bmp, 30, 1), "a.bmp: the BMP header is damaged: compression method 1 with a bit count of 16"},
      {with(bmp, 30, 4), "a.bmp: BMP files that hold a JPEG or PNG picture are not supported"},
      {with(fields, 54, 0xF0F0), "a.bmp: the BMP bit-field mask 0x0000F0F0 is not supported (its bits are not contiguous)"},
      {Bytes(bmp.begin(), bmp.end() - 1), "a.bmp: the file ends before the picture does (was it cut short while copying?)"},
      {Bytes(bmp.begin(), bmp.begin() + 20), "a.bmp: the file ends before the picture does (was it cut short while copying?)"},
      {with(bmp, 10, 100000), "a.bmp: the file ends before the picture does (was it cut short while copying?)"},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureOf(c.file, "a.bmp"), c.message);
}

// ---- TIFF ----

// An uncompressed 2 x 1 TIFF: `samples` samples a pixel of `bits` bits,
// `photometric` as given, an extra sample of type `extra` (none when 0), the
// bytes of `data` (little-endian).
Bytes Tiff(std::uint16_t photometric, std::uint16_t samples, const Bytes& data, std::uint16_t extra = 2,
           std::uint16_t bits = 8) {
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
  };
  // TIFF wants its entries in ascending order of tag, and the code below reaches two of them by
  // position: index 2 (bits per sample) and index 5 (place of the data). A new entry in between
  // would shift these.
  std::vector<Entry> entries{{256, 3, 1, 2},           {257, 3, 1, 1}, {258, 3, samples, bits}, {259, 3, 1, 1},
                             {262, 3, 1, photometric}, {273, 4, 1, 0}, {277, 3, 1, samples},  {278, 3, 1, 1},
                             {279, 4, 1, static_cast<std::uint32_t>(data.size())}};
  if (samples == 2) entries[2].value = bits | bits << 16;  // two SHORTs fit in the entry
  // Tag 338 is the highest, so appending it keeps the order. Without it the second sample has no
  // stated meaning, which the refusal test uses.
  if (extra != 0) entries.push_back({338, 3, 1, extra});
  Bytes tiff{'I', 'I', 42, 0, 8, 0, 0, 0};
  // The 8-byte header, the entry count, 12 bytes for each entry and 4 zero bytes that say no
  // directory follows: 134 with ten entries. It can be worked out only once the list is complete.
  const std::size_t data_at = 8 + 2 + 12 * entries.size() + 4;
  entries[5].value = static_cast<std::uint32_t>(data_at);
  tiff.resize(data_at);
  Put16(tiff, 8, static_cast<std::uint32_t>(entries.size()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::size_t at = 10 + 12 * i;
    Put16(tiff, at, entries[i].tag);
    Put16(tiff, at + 2, entries[i].type);
    Put32(tiff, at + 4, entries[i].count);
    // A single SHORT fills the first two bytes of the 4-byte value field and the rest stays 0. The
    // pair of bit depths and the LONG values fill all four.
    if (entries[i].type == 3 && entries[i].count == 1) Put16(tiff, at + 8, entries[i].value);
    else Put32(tiff, at + 8, entries[i].value);
  }
  tiff.insert(tiff.end(), data.begin(), data.end());
  return tiff;
}

TEST(DecodeTiff, KeepsTheAlphaOfGreyPictures) {
  constexpr std::uint16_t kMinIsWhite = 0, kMinIsBlack = 1, kAssociated = 1, kUnassociated = 2;
  // When white is zero the grey is inverted, 255 - 10 = 245 and 255 - 200 = 55, but the alpha is
  // not. Associated grey is divided by its alpha: 10 * 255 / 20 = 127.5 gives 128, and 100 * 255 /
  // 128 = 199.2 gives 199.
  const struct {
    const char* name;
    Bytes file;
    QRgb first, second;
  } cases[] = {
      {"8 bits", Tiff(kMinIsBlack, 2, {10, 20, 200, 128}), qRgba(10, 10, 10, 20), qRgba(200, 200, 200, 128)},
      {"white is zero", Tiff(kMinIsWhite, 2, {10, 20, 200, 128}), qRgba(245, 245, 245, 20), qRgba(55, 55, 55, 128)},
      // Stored multiplied by the alpha: 10 / 20 and 100 / 128 of full grey.
      {"associated alpha", Tiff(kMinIsBlack, 2, {10, 20, 100, 128}, kAssociated), qRgba(128, 128, 128, 20),
       qRgba(199, 199, 199, 128)},
      // v * 255 / 65535: 0x1234 -> 18.1, 0x8000 -> 127.502, 0xFFFF -> 255, 0x7F7F -> 127.
      {"16 bits", Tiff(kMinIsBlack, 2, {0x34, 0x12, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x7F}, kUnassociated, 16),
       qRgba(18, 18, 18, 128), qRgba(255, 255, 255, 127)},
  };
  for (const auto& c : cases) {
    const DecodedPicture picture = DecodePicture(c.file, "ga.tif");
    EXPECT_EQ(picture.format, "tiff") << c.name;
    ASSERT_EQ(picture.image.size(), QSize(2, 1)) << c.name;
    // pixel() returns colours not multiplied by the alpha, so they compare directly with the qRgba
    // values in the table.
    EXPECT_EQ(picture.image.pixel(0, 0), c.first) << c.name;
    EXPECT_EQ(picture.image.pixel(1, 0), c.second) << c.name;
  }
  // Plain grey stays with Qt's reader, which reads it right.
  const DecodedPicture grey = DecodePicture(Tiff(kMinIsBlack, 1, {10, 200}, 0), "grey.tif");
  // With a single sample a pixel and no alpha, the result must be fully opaque.
  EXPECT_EQ(grey.image.pixel(0, 0), qRgba(10, 10, 10, 255));
  EXPECT_EQ(grey.image.pixel(1, 0), qRgba(200, 200, 200, 255));
}

TEST(DecodeTiff, RefusesGreyPicturesWithOtherExtraChannels) {
  // The last argument 0 leaves out the entry that would call the second sample an alpha.
  EXPECT_EQ(FailureOf(Tiff(1, 2, {10, 20, 200, 128}, 0), "extra.tif"),
            "extra.tif: this kind of grey TIFF picture with extra channels is not supported (2 samples a pixel of 8 "
            "bits, no alpha); save the picture as PNG");
  const Bytes whole = Tiff(1, 2, {10, 20, 200, 128});
  // The offset of the directory takes bytes 4 to 7, so 4 bytes lack it altogether and 7 bytes lack
  // only its last one.
  for (std::size_t size : {4, 7})  // a header that ends before the place of its directory
    EXPECT_EQ(FailureOf(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)), "short.tif"),
              "short.tif: the file ends before the picture does (was it cut short while copying?)");
  // One byte short: the header and directory are whole, but the alpha of the second pixel is
  // missing.
  EXPECT_EQ(FailureOf(Bytes(whole.begin(), whole.end() - 1), "cut.tif"),
            "cut.tif: the file ends before the picture does (was it cut short while copying?)");
}

// ---- JPEG ----

Bytes Jpeg(const QImage& image) {
  QBuffer buffer;
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(QImageWriter(&buffer, "jpeg").write(image));
  return Bytes(buffer.data().begin(), buffer.data().end());
}

TEST(DecodeJpeg, ReadsAWholePictureWhoseEndMarkerIsDamaged) {
  const Bytes jpeg = Jpeg(test::TestPicture(64, 48));
  Bytes damaged = jpeg;
  // The file ends with the two-byte marker FF D9; this spoils its second byte and leaves all
  // picture data alone.
  damaged.end()[-1] = 0x00;
  const DecodedPicture whole = DecodePicture(jpeg, "whole.jpg");
  EXPECT_EQ(DecodePicture(damaged, "damaged.jpg").image, whole.image);
  // Here the marker is gone altogether. The picture must still equal the whole one, pixel for
  // pixel.
  EXPECT_EQ(DecodePicture(Bytes(jpeg.begin(), jpeg.end() - 2), "no-end.jpg").image, whole.image);
  // 300 bytes reach well beyond the marker into the picture data, so this file must be refused and
  // not filled up with grey.
  EXPECT_EQ(FailureOf(Bytes(jpeg.begin(), jpeg.end() - 300), "cut.jpg"),
            "cut.jpg: the file ends before the picture does (was it cut short while copying?)");
}

// A CMYK JPEG with an Adobe marker (inverted samples), by libjpeg: Qt
// writes none. The samples of pixel (x, y) follow from x and y.
Bytes CmykJpeg(int width, int height) {
  // Each row holds 4 * width bytes, four samples a pixel. They wrap at 256: pixel (5, 0) has 185 +
  // 120 = 305 for c = 2, stored as 49.
  return test::LibjpegJpeg(width, height, 4, false, [width](int y, std::span<std::uint8_t> row) {
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c)
        row[static_cast<std::size_t>(4 * x + c)] = static_cast<std::uint8_t>((x * 37 + y * 11 + c * 60) & 0xFF);
  });
}

// Pixels decoded as Qt's JPEG reader decodes them, for every colour layout:
// the pictures embedded before libjpeg decoded them for us stay the same.
TEST(DecodeJpeg, DecodesEveryColourLayoutAsQtsReaderDoes) {
  // Progressive mode and quality are parameters because they change the layout of the file: coding
  // in several scans, and the colour sampling named in the table.
  const auto written = [](const QImage& image, bool progressive, int quality) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    writer.setQuality(quality);
    EXPECT_TRUE(writer.write(image));
    return Bytes(buffer.data().begin(), buffer.data().end());
  };
  // Neither side is a multiple of 8 or 16, so the last blocks at the right and bottom are only
  // partly used and their edges are compared too.
  const QImage colour = test::TestPicture(67, 45);
  const struct {
    const char* what;
    Bytes jpeg;
  } cases[] = {
      {"colour, 4:2:0", written(colour, false, 75)},
      {"colour, progressive", written(colour, true, 90)},
      {"colour, 4:4:4", written(colour, false, 95)},
      {"grey", written(colour.convertToFormat(QImage::Format_Grayscale8), false, 80)},
      {"CMYK", CmykJpeg(33, 21)},
  };
  for (const auto& c : cases) {
    QByteArray bytes(reinterpret_cast<const char*>(c.jpeg.data()), static_cast<qsizetype>(c.jpeg.size()));
    // The buffer reads from bytes without owning it, so bytes must stay alive until the reader is
    // done.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    // The stored pixels are wanted, since DecodePicture reports an orientation and does not apply
    // it.
    reader.setAutoTransform(false);
    // Brought to RGBA8888, the layout expected of DecodePicture, because QImage compares grey and
    // colour formats as different. A failed read stays null through the conversion and is caught
    // by the next check.
    const QImage qt = reader.read().convertToFormat(QImage::Format_RGBA8888);
    ASSERT_FALSE(qt.isNull()) << c.what;
    EXPECT_EQ(DecodePicture(c.jpeg, "p.jpg").image, qt) << c.what;
  }
}

TEST(DecodeJpeg, ReportsTheExifOrientationAndKeepsThePixelsAsStored) {
  const Bytes plain = Jpeg(test::TestPicture(40, 20));
  // An APP1 segment with EXIF data whose only entry is orientation 6.
  const Bytes app1{0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0, 0, 0, 8,
                   0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
  // The first two bytes are the start marker, which must stay in front; the segment goes right
  // behind it, before all others. Its length field, 34, counts itself and the data but not the two
  // marker bytes.
  Bytes turned(plain.begin(), plain.begin() + 2);
  turned.insert(turned.end(), app1.begin(), app1.end());
  turned.insert(turned.end(), plain.begin() + 2, plain.end());
  const DecodedPicture picture = DecodePicture(turned, "turned.jpg");
  EXPECT_EQ(picture.orientation, 6);
  EXPECT_EQ(picture.image, DecodePicture(plain, "plain.jpg").image) << "the pixels as stored, 40 x 20";
  // A file without EXIF data reports 1, the upright orientation, so callers need no special value
  // for its absence.
  EXPECT_EQ(DecodePicture(plain, "plain.jpg").orientation, 1);
}

}  // namespace
}  // namespace qbd
