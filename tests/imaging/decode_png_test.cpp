// PNG of every colour type and depth, made with libpng in the test, decoded
// pixel by pixel against values worked out here from the samples written.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>

#include "imaging/decode.hpp"
#include "conversion/picture_list.hpp"

namespace qbd {
namespace {

// Round-trips small pictures: a PngCase fixes every sample by formula, the samples are packed into
// rows, libpng writes them to memory, and the result of DecodePicture is compared with the RGBA
// worked out from the same formula. Rows and Expected both ask Samples::at, so no reference
// picture is stored, and a change to that formula reaches both sides at once. Further tests
// assemble a PNG with zlib alone to cover all 16-bit values, check the EXIF orientation, and patch
// or cut finished files to compare the exact refusal messages.
constexpr int kWidth = 13, kHeight = 7;  // odd, so that every Adam7 pass and bit packing shows

// The table at the end of the parameterised test fills these fields by position, so their order
// matters: {"rgb8_key", kRgb, 8, false, true} is keyed but not interlaced.
struct PngCase {
  const char* name;
  int colour_type;
  int bit_depth;
  bool interlaced = false;
  bool key = false;  // a tRNS chunk: a colour key, or alphas of palette entries
};

// Samples stored for a pixel, which sets the row length in Rows. A palette pixel counts as one,
// because the file holds its index and not its colour.
int Channels(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
  }
}

// The samples of the test picture: varied values over the whole range, the
// colour key on every third pixel and, beside it, colours that differ from
// the key only in the low byte of a 16-bit sample.
struct Samples {
  PngCase spec;
  // All ones in the low bits, so it serves both as the largest sample and as a mask: 3 at 2 bits,
  // 65535 at 16.
  int max() const { return (1 << spec.bit_depth) - 1; }
  // Capped because MakePng builds a palette for every spec, 16-bit ones included, although only
  // palette files get it written.
  int palette_size() const { return std::min(256, max() + 1); }
  // Differs from channel to channel, so that mixed-up channels show: 85, 92 and 99 at 8 bits. The
  // mask keeps it within the depth.
  std::uint16_t key(int c) const { return static_cast<std::uint16_t>((max() / 3 + 7 * c) & max()); }
  // Must depend on nothing but the spec and the position, since the writer and the expectation
  // call it separately and have to get the same sample.
  std::uint16_t at(int x, int y, int c) const {
    const bool keyed_type = spec.colour_type == PNG_COLOR_TYPE_GRAY || spec.colour_type == PNG_COLOR_TYPE_RGB;
    if (spec.key && keyed_type && (x + y) % 3 == 0) return key(c);
    // The key of channel 0 is 0x5555 at 16 bits and this gives 0x5554. Both become 85 in 8 bits,
    // so a decoder that compared with the key after reducing would wrongly make these pixels
    // transparent.
    if (spec.key && keyed_type && spec.bit_depth == 16 && (x + y) % 3 == 1) return key(c) ^ 1;
    // The sum in brackets stays small enough for int; the product is unsigned and wraps by
    // definition. The shift drops the low bits, which vary least.
    const std::uint32_t v = static_cast<std::uint32_t>((x * 7919 + y * 104729 + c * 31337) * 2654435761u) >> 7;
    if (spec.colour_type == PNG_COLOR_TYPE_PALETTE) return static_cast<std::uint16_t>(v % palette_size());
    return static_cast<std::uint16_t>(v & max());
  }
  // The casts wrap on purpose: entry 7 is {3, 248, 80}, its red being 259 - 256. Green alone
  // already makes all 256 entries distinct.
  png_color palette_entry(int i) const {
    return {static_cast<png_byte>(i * 37), static_cast<png_byte>(255 - i), static_cast<png_byte>(i * 11 + 3)};
  }
  png_byte palette_alpha(int i) const { return static_cast<png_byte>(i * 50 + 5); }  // entries 0..4
  // At 8 bits only 5 of the 256 entries get an alpha, which tests that the others come out opaque;
  // at 2 bits all four get one.
  int palette_alphas() const { return std::min(5, palette_size()); }
};

std::uint8_t To8(std::uint32_t v, int depth) {
  // Adding half the divisor rounds to the nearest: at 16 bits 128 gives 65407 / 65535 = 0, but 129
  // gives 65662 / 65535 = 1. The product fits in 32 bits up to depth 16.
  const std::uint32_t max = (1u << depth) - 1;
  return static_cast<std::uint8_t>((v * 255 + max / 2) / max);  // v * 255 / max, rounded
}

// The RGBA that a reference decoder gives for pixel (x, y).
std::array<std::uint8_t, 4> Expected(const Samples& s, int x, int y) {
  const int d = s.spec.bit_depth;
  switch (s.spec.colour_type) {
    case PNG_COLOR_TYPE_PALETTE: {
      const int i = s.at(x, y, 0);
      const png_color c = s.palette_entry(i);
      return {c.red, c.green, c.blue, s.spec.key && i < s.palette_alphas() ? s.palette_alpha(i) : std::uint8_t{255}};
    }
    case PNG_COLOR_TYPE_GRAY: {
      const std::uint8_t g = To8(s.at(x, y, 0), d);
      // Compares samples, not positions, because a computed sample can equal the key by chance,
      // easily so at 2 bits with four possible values. The comparison is made at full depth,
      // before To8.
      return {g, g, g, s.spec.key && s.at(x, y, 0) == s.key(0) ? std::uint8_t{0} : std::uint8_t{255}};
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA: {
      const std::uint8_t g = To8(s.at(x, y, 0), d);
      return {g, g, g, To8(s.at(x, y, 1), d)};
    }
    case PNG_COLOR_TYPE_RGB: {
      // Only a match in all three channels makes the pixel transparent; one equal channel is not
      // enough.
      const bool keyed = s.spec.key && s.at(x, y, 0) == s.key(0) && s.at(x, y, 1) == s.key(1) && s.at(x, y, 2) == s.key(2);
      return {To8(s.at(x, y, 0), d), To8(s.at(x, y, 1), d), To8(s.at(x, y, 2), d),
              keyed ? std::uint8_t{0} : std::uint8_t{255}};
    }
    default:
      return {To8(s.at(x, y, 0), d), To8(s.at(x, y, 1), d), To8(s.at(x, y, 2), d), To8(s.at(x, y, 3), d)};
  }
}

// The packed rows of the picture, as PNG stores them before filtering.
std::vector<Bytes> Rows(const Samples& s) {
  const int channels = Channels(s.spec.colour_type), depth = s.spec.bit_depth;
  std::vector<Bytes> rows;
  for (int y = 0; y < kHeight; ++y) {
    // Rounded up to whole bytes: 13 samples of 1 bit take 2 bytes, of 2 bits 4 bytes. It starts
    // zeroed because the short samples are merged in with |= and the unused bits at the end must
    // stay 0.
    Bytes row((kWidth * channels * depth + 7) / 8, 0);
    // i counts samples along the whole row and is not reset for each pixel.
    for (int x = 0, i = 0; x < kWidth; ++x)
      for (int c = 0; c < channels; ++c, ++i) {
        const std::uint16_t v = s.at(x, y, c);
        if (depth == 16) {
          // PNG stores 16-bit samples with the high byte first.
          row[2 * i] = static_cast<std::uint8_t>(v >> 8);
          row[2 * i + 1] = static_cast<std::uint8_t>(v);
        } else if (depth == 8) {
          row[i] = static_cast<std::uint8_t>(v);
        } else {
          // The leftmost sample takes the highest bits. At depth 2, sample 5 starts at bit 10:
          // byte 1, shifted left by 8 - 2 - 2 = 4.
          row[i * depth / 8] |= static_cast<std::uint8_t>(v << (8 - depth - i * depth % 8));
        }
      }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The write callback of libpng. The pointer it fetches is the one MakePng hands to
// png_set_write_fn, so that must be a Bytes that outlives the writing.
void Append(png_structp png, png_bytep data, std::size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Writes the PNG with libpng. Plain data only here: libpng leaves by longjmp.
bool WriteWithLibpng(png_structp png, png_infop info, const Samples* s, png_bytepp rows, const png_color* palette,
                     const png_byte* alphas, int exif_orientation) {
  // An error in any libpng call below jumps back here and returns false. The jump runs no
  // destructors, so the vectors belong to MakePng and come in as bare pointers.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, kWidth, kHeight, s->spec.bit_depth, s->spec.colour_type,
               s->spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (s->spec.colour_type == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette, s->palette_size());
  // Both forms of transparency are passed; libpng writes the alphas for a palette picture and the
  // key for a grey or RGB one.
  if (s->spec.key) {
    png_color_16 key{};
    key.gray = s->key(0);
    key.red = s->key(0), key.green = s->key(1), key.blue = s->key(2);
    png_set_tRNS(png, info, alphas, s->palette_alphas(), &key);
  }
  // 0 means no EXIF chunk at all, which is how the pixel tests get their files.
  if (exif_orientation != 0) {
    png_byte exif[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0,
                       static_cast<png_byte>(exif_orientation), 0, 0, 0, 0, 0, 0};
    png_set_eXIf_1(png, info, sizeof exif, exif);
  }
  png_write_info(png, info);
  png_set_interlace_handling(png);
  // Takes full, already packed rows even for Adam7; libpng picks the pixels of each pass itself.
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

Bytes MakePng(const PngCase& spec, int exif_orientation = 0) {
  const Samples s{spec};
  std::vector<Bytes> rows = Rows(s);
  std::vector<png_bytep> row_pointers;
  // These point into the buffers of rows, which must not be changed or resized until the file is
  // written.
  for (Bytes& row : rows) row_pointers.push_back(row.data());
  std::vector<png_color> palette;
  for (int i = 0; i < s.palette_size(); ++i) palette.push_back(s.palette_entry(i));
  std::vector<png_byte> alphas;
  for (int i = 0; i < s.palette_alphas(); ++i) alphas.push_back(s.palette_alpha(i));

  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, Append, nullptr);
  const bool written = WriteWithLibpng(png, info, &s, row_pointers.data(), palette.data(), alphas.data(), exif_orientation);
  // Freed before the result is checked, so a failed write releases the libpng structures too.
  png_destroy_write_struct(&png, &info);
  // EXPECT, not ASSERT, since ASSERT cannot be used in a function that returns a value. After a
  // failure the caller gets whatever was written so far.
  EXPECT_TRUE(written) << spec.name;
  return out;
}

class DecodePngTest : public ::testing::TestWithParam<PngCase> {};

TEST_P(DecodePngTest, GivesTheSamplesOfTheFileAs8BitRgba) {
  const PngCase spec = GetParam();
  const DecodedPicture picture = DecodePicture(MakePng(spec), "test.png");
  EXPECT_EQ(picture.format, "png");
  EXPECT_EQ(picture.orientation, 1);
  // Format and size stop the test when wrong, because the loop below reads four bytes a pixel
  // straight from the scan lines.
  ASSERT_EQ(picture.image.format(), QImage::Format_RGBA8888);
  ASSERT_EQ(picture.image.size(), QSize(kWidth, kHeight));
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t* got = picture.image.constScanLine(y) + 4 * x;
      const auto want = Expected(Samples{spec}, x, y);
      // Counts every wrong pixel but prints the first three only, so a broken format does not
      // flood the log with 91 messages.
      if (std::memcmp(got, want.data(), 4) != 0 && ++wrong <= 3)
        ADD_FAILURE() << spec.name << " (" << x << ", " << y << "): got " << int{got[0]} << " " << int{got[1]} << " "
                      << int{got[2]} << " " << int{got[3]} << ", want " << int{want[0]} << " " << int{want[1]} << " "
                      << int{want[2]} << " " << int{want[3]};
    }
  EXPECT_EQ(wrong, 0) << spec.name;
}

constexpr int kGrey = PNG_COLOR_TYPE_GRAY, kGreyAlpha = PNG_COLOR_TYPE_GRAY_ALPHA, kRgb = PNG_COLOR_TYPE_RGB,
              kRgba = PNG_COLOR_TYPE_RGB_ALPHA, kPalette = PNG_COLOR_TYPE_PALETTE;

// Covers each pairing of colour type and depth that PNG allows, then keys, alphas and interlacing
// on some of them. The names become test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    EveryColourTypeAndDepth, DecodePngTest,
    ::testing::Values(PngCase{"grey1", kGrey, 1}, PngCase{"grey2", kGrey, 2}, PngCase{"grey4", kGrey, 4},
                      PngCase{"grey8", kGrey, 8}, PngCase{"grey16", kGrey, 16},
                      PngCase{"grey2_key", kGrey, 2, false, true}, PngCase{"grey8_key", kGrey, 8, false, true},
                      PngCase{"grey16_key", kGrey, 16, false, true}, PngCase{"grey_alpha8", kGreyAlpha, 8},
                      PngCase{"grey_alpha16", kGreyAlpha, 16}, PngCase{"rgb8", kRgb, 8}, PngCase{"rgb16", kRgb, 16},
                      PngCase{"rgb8_key", kRgb, 8, false, true}, PngCase{"rgb16_key", kRgb, 16, false, true},
                      PngCase{"rgba8", kRgba, 8}, PngCase{"rgba16", kRgba, 16}, PngCase{"palette1", kPalette, 1},
                      PngCase{"palette2_alpha", kPalette, 2, false, true}, PngCase{"palette4", kPalette, 4},
                      PngCase{"palette8_alpha", kPalette, 8, false, true},
                      PngCase{"interlaced_grey2", kGrey, 2, true}, PngCase{"interlaced_rgb16_key", kRgb, 16, true, true},
                      PngCase{"interlaced_palette4_alpha", kPalette, 4, true, true},
                      PngCase{"interlaced_rgba16", kRgba, 16, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodePng, ReducesEvery16BitValueTo8BitsRoundingToTheNearest) {
  // A 256 x 256 grey picture holding every 16-bit value once.
  Bytes raw;
  for (int y = 0; y < 256; ++y) {
    raw.push_back(0);  // filter: none
    // The row is the high byte and the column the low byte, so pixel (x, y) holds 256 * y + x.
    for (int x = 0; x < 256; ++x) raw.insert(raw.end(), {static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x)});
  }
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // Appends one chunk: big-endian length, type, data, checksum. The checksum covers type and data
  // but not the length, hence type_at is taken after the length is written.
  const auto chunk = [&](const char* type, const Bytes& data) {
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(data.size() >> shift));
    const std::size_t type_at = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const auto crc = crc32(0, png.data() + type_at, static_cast<uInt>(png.size() - type_at));
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(crc >> shift));
  };
  chunk("IHDR", {0, 0, 1, 0, 0, 0, 1, 0, 16, 0, 0, 0, 0});
  Bytes z(compressBound(static_cast<uLong>(raw.size())));
  uLongf z_size = static_cast<uLongf>(z.size());
  ASSERT_EQ(compress(z.data(), &z_size, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
  // compressBound gave the worst case; compress then set z_size to the bytes really used, and the
  // rest must not get into the IDAT chunk.
  z.resize(z_size);
  chunk("IDAT", z);
  chunk("IEND", {});
  const QImage image = DecodePicture(png, "all.png").image;
  int wrong = 0;
  for (std::uint32_t v = 0; v < 65536; ++v) {
    // Looks up v where it was stored and reads the red byte. Taking the high byte alone would fail
    // here: 129 must give 1, not 0.
    const std::uint8_t got = image.constScanLine(static_cast<int>(v >> 8))[4 * (v & 0xFF)];
    if (got != To8(v, 16) && ++wrong <= 3) ADD_FAILURE() << v << ": got " << int{got} << ", want " << int{To8(v, 16)};
  }
  EXPECT_EQ(wrong, 0);
}

TEST(DecodePng, ReportsTheExifOrientationAndKeepsThePixelsAsStored) {
  // Orientation 6 stands for a quarter turn, so a decoder that applied it would return 7 x 13
  // instead of 13 x 7.
  const DecodedPicture picture = DecodePicture(MakePng({"rgb8", kRgb, 8}, 6), "turned.png");
  EXPECT_EQ(picture.orientation, 6);
  EXPECT_EQ(picture.image.size(), QSize(kWidth, kHeight));
}

// ---- Damaged files: refused, with the cause. ----

// The offset of the first chunk of `type` in `png`.
std::size_t ChunkAt(const Bytes& png, const char* type) {
  // Starts after the 8-byte signature. The condition keeps the length and type fields of a chunk
  // inside the file before they are read.
  for (std::size_t at = 8; at + 8 <= png.size();) {
    if (std::memcmp(png.data() + at + 4, type, 4) == 0) return at;
    // Steps over the length, type and checksum (4 bytes each) and the data. The offset returned is
    // that of the length field.
    at += 12 + (std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 | std::size_t{png[at + 2]} << 8 | png[at + 3]);
  }
  ADD_FAILURE() << "no " << type;
  return 0;
}

// `png` with a bit of the checksum of the chunk at `at` flipped.
Bytes WrongChecksum(Bytes png, std::size_t at) {
  const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 | std::size_t{png[at + 2]} << 8 | png[at + 3];
  // The checksum follows the 8 bytes of length and type and the data. The data stay intact, so
  // only a decoder that verifies checksums refuses the file; png is a copy, so the caller's file
  // is unchanged.
  png.at(at + 8 + length) ^= 0x01;
  return png;
}

// The message of the refusal, or a fixed text when the file decodes, so that a wrongly accepted
// file shows up as a plain mismatch. Exceptions of other types pass through and fail the test.
std::string FailureOf(const Bytes& file, const std::string& name) {
  try {
    DecodePicture(file, name);
  } catch (const PictureError& error) {
    return error.what();
  }
  return "(decoded)";
}

TEST(DecodePng, RefusesDamagedFilesSayingWhatIsWrong) {
  // Keyed, so that the file has a tRNS chunk to damage as well.
  const Bytes rgb = MakePng({"rgb16_key", kRgb, 16, false, true});
  const std::size_t idat = ChunkAt(rgb, "IDAT"), trns = ChunkAt(rgb, "tRNS"), iend = ChunkAt(rgb, "IEND");
  Bytes huge = rgb;  // a 10000 x 10000 16-bit header
  // The IHDR data start at 16: width at 16 to 19, height at 20 to 23, big-endian. 0x2710 is 10000,
  // and the upper two bytes are already 0.
  huge[16 + 2] = 0x27, huge[16 + 3] = 0x10, huge[20 + 2] = 0x27, huge[20 + 3] = 0x10;
  // Recomputed over the type and the 13 data bytes; otherwise the file would be refused for its
  // checksum before its size mattered.
  const auto ihdr_crc = static_cast<std::uint32_t>(crc32(0, huge.data() + 12, 17));
  for (int i = 0; i < 4; ++i) huge[29 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ihdr_crc >> (24 - 8 * i));
  const struct {
    const char* name;
    Bytes file;
    const char* message;
  } cases[] = {
      {"crc.png", WrongChecksum(rgb, idat), "crc.png: the PNG file is damaged (IDAT: CRC error)"},
      {"key.png", WrongChecksum(rgb, trns), "key.png: the PNG file is damaged (tRNS: CRC error)"},
      {"cut.png", Bytes(rgb.begin(), rgb.begin() + static_cast<std::ptrdiff_t>(idat + 30)),
       "cut.png: the file ends before the picture does (was it cut short while copying?)"},
      {"header.png", Bytes(rgb.begin(), rgb.begin() + 20),
       "header.png: the file ends before the picture does (was it cut short while copying?)"},
      {"huge.png", huge,
       "huge.png: the picture is too large to convert (10000 x 10000 pixels, a 16-bit PNG: about 768 MiB; at most 256 "
       "MiB)"},
  };
  for (const auto& c : cases) EXPECT_EQ(FailureOf(c.file, c.name), c.message);

  // A file whose picture is whole but whose end chunk is missing is read.
  const Bytes no_end(rgb.begin(), rgb.begin() + static_cast<std::ptrdiff_t>(iend));
  // iend is the offset of the chunk's length field, so the cut removes all of IEND and nothing
  // before it.
  EXPECT_EQ(DecodePicture(no_end, "no-end.png").image, DecodePicture(rgb, "whole.png").image);
}

}  // namespace
}  // namespace qbd
