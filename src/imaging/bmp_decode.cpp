// BMP headers checked for what they claim, and bit-field BMPs decoded here.
//
// Qt 6.4's BMP reader does not scale 16-bit channels to 8 bits (white comes
// out as 248) and mishandles masks other than the common ones (11-11-10,
// 10-10-10-2, 4-4-4-4). No maintained library at hand decodes them better
// (Qt's is the only BMP reader among our dependencies), and the layout is
// simple, so 16- and 32-bit bit-field pictures are decoded here, every read
// bounds-checked. BMPs with a palette, 24-bit ones and run-length ones stay
// with Qt's reader, which reads them right.

#include <algorithm>
#include <cstdio>
#include <bit>
#include <cstdint>

#include "imaging/byte_order.hpp"
#include "imaging/decode_detail.hpp"

namespace qbd::detail {
namespace {

using Span = std::span<const std::uint8_t>;

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;  // OS/2 1.x: 16-bit sizes, no compression
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kMaxInfoHeaderSize = 124;  // BITMAPV5HEADER
constexpr std::size_t kRedMaskAt = kFileHeaderSize + kInfoHeaderSize;  // masks follow at 4-byte steps
constexpr std::size_t kAlphaMaskAt = kRedMaskAt + 12;

enum Compression : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kJpeg = 4, kPng = 5, kAlphaBitFields = 6 };

using bytes::U16Le;
using bytes::U32Le;

[[noreturn]] void Damaged(const std::filesystem::path& name, const std::string& what) {
  Fail(name, "the BMP header is damaged: " + what);
}

std::string Hex(std::uint32_t value) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// One channel of a bit-field pixel: where it sits and how to widen or narrow
// it to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint64_t max = 0;  // 2^width - 1

  static Channel Of(std::uint32_t mask) {
    Channel c;
    c.mask = mask;
    if (mask == 0) return c;
    c.shift = std::countr_zero(mask);
    c.max = (std::uint64_t{1} << std::popcount(mask)) - 1;
    return c;
  }
  bool contiguous() const { return mask == 0 || std::has_single_bit((mask >> shift) + 1ull); }
  // v * 255 / max, rounded to the nearest.
  std::uint8_t Scale(std::uint32_t pixel) const {
    const std::uint64_t v = (pixel & mask) >> shift;
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

}  // namespace

bool DecodeBmp(Span s, const std::filesystem::path& name, DecodedPicture& picture) {
  if (s.size() < kFileHeaderSize + 4) Fail(name, kCutShortCause);
  const std::uint32_t pixels_at = U32Le(s, 10);
  const std::uint32_t info_size = U32Le(s, 14);
  if (info_size < kCoreHeaderSize || info_size > kMaxInfoHeaderSize)
    Damaged(name, "an information header of " + std::to_string(info_size) + " bytes");
  if (s.size() < kFileHeaderSize + std::max<std::size_t>(info_size, 16)) Fail(name, kCutShortCause);

  std::int64_t width, height;
  std::uint32_t bits, compression = kRgb;
  if (info_size == kCoreHeaderSize) {
    width = U16Le(s, 18);
    height = U16Le(s, 20);
    bits = U16Le(s, 24);
  } else {
    width = static_cast<std::int32_t>(U32Le(s, 18));
    height = static_cast<std::int32_t>(U32Le(s, 22));  // negative: rows stored top-down
    bits = U16Le(s, 28);
    if (info_size >= 20) compression = U32Le(s, 30);
  }
  const bool top_down = height < 0;
  height = top_down ? -height : height;
  if (bits == 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
    Damaged(name, "a bit count of " + std::to_string(bits));
  if (width <= 0) Damaged(name, "a width of " + std::to_string(width) + " pixels");
  if (height == 0) Damaged(name, "a height of 0 pixels");
  // What converting it takes, from this header, whichever decoder reads the
  // pixels: palette pictures come from Qt's reader as 1 byte a pixel, turned
  // into RGBA beside it; the others are decoded straight into 32-bit pixels.
  CheckPictureMemory(name, EstimateMemory({width, height, "a BMP", static_cast<std::int64_t>(s.size()),
                                           bits <= 8 ? SaturatingMul(width, height) : 0, 0, bits <= 8 || bits == 24}));

  // OS/2 2.x headers (16 to 64 bytes) number their compressions differently;
  // Qt's reader judges those.
  const bool windows_header = info_size == kInfoHeaderSize || info_size == 52 || info_size == 56 ||
                              info_size == 108 || info_size == kMaxInfoHeaderSize;
  if (compression == kJpeg || compression == kPng)
    Fail(name, "BMP files that hold a JPEG or PNG picture are not supported");
  if (windows_header) {
    const bool fits = compression == kRgb ? true
                      : compression == kRle8 ? bits == 8
                      : compression == kRle4 ? bits == 4
                      : compression == kBitFields || compression == kAlphaBitFields ? bits == 16 || bits == 32
                                                                                       : false;
    if (compression > kAlphaBitFields) Damaged(name, "compression method " + std::to_string(compression));
    if (!fits)
      Damaged(name, "compression method " + std::to_string(compression) + " with a bit count of " +
                        std::to_string(bits));
  }

  if (!windows_header && compression != kRgb) return false;

  // Pixel rows whose size follows from the header must all be there: Qt's
  // reader would fill the missing ones with black.
  const std::uint64_t row_bytes = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
  const bool rows_known = compression == kRgb || compression == kBitFields || compression == kAlphaBitFields;
  if (pixels_at > s.size() || (rows_known && (s.size() - pixels_at) / row_bytes < static_cast<std::uint64_t>(height)))
    Fail(name, kCutShortCause);

  const bool bit_fields = windows_header && (compression == kBitFields || compression == kAlphaBitFields);
  if (!(bits == 16 || (bits == 32 && bit_fields))) return false;

  // The masks: after a 40-byte header (3 or, with alpha bit fields, 4 of
  // them), or inside a longer one at the same places.
  std::uint32_t masks[4] = {0x7C00, 0x03E0, 0x001F, 0};  // 16-bit without masks: 5-5-5
  if (bit_fields) {
    const bool has_alpha = compression == kAlphaBitFields || info_size >= 56;
    const std::size_t masks_end = has_alpha ? kAlphaMaskAt + 4 : kAlphaMaskAt;
    if (s.size() < masks_end) Fail(name, kCutShortCause);
    for (std::size_t i = 0; i < 3; ++i) masks[i] = U32Le(s, kRedMaskAt + 4 * i);
    masks[3] = has_alpha ? U32Le(s, kAlphaMaskAt) : 0;
  }
  Channel channels[4];
  for (int i = 0; i < 4; ++i) {
    if (bits == 16) masks[i] &= 0xFFFF;  // bits beyond the pixel are never set
    channels[i] = Channel::Of(masks[i]);
    if (!channels[i].contiguous())
      Fail(name, "the BMP bit-field mask " + Hex(masks[i]) + " is not supported (its bits are not contiguous)");
  }

  picture.format = "bmp";
  picture.image = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBA8888);
  if (picture.image.isNull()) Fail(name, "there is not enough memory to decode the picture");
  const std::size_t bytes_per_pixel = bits / 8;
  for (std::int64_t row = 0; row < height; ++row) {
    const std::uint8_t* in = s.data() + pixels_at + row * row_bytes;
    std::uint8_t* out = picture.image.scanLine(static_cast<int>(top_down ? row : height - 1 - row));
    for (std::int64_t x = 0; x < width; ++x, in += bytes_per_pixel, out += 4) {
      const std::uint32_t pixel = bits == 16 ? U16Le({in, 2}, 0) : U32Le({in, 4}, 0);
      for (int c = 0; c < 3; ++c) out[c] = channels[c].mask != 0 ? channels[c].Scale(pixel) : 0;
      out[3] = channels[3].mask != 0 ? channels[3].Scale(pixel) : 255;
    }
  }
  return true;
}

}  // namespace qbd::detail
