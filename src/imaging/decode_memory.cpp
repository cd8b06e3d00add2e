#include "imaging/decode_memory.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "imaging/decode_detail.hpp"

namespace qbd {
namespace {

using Span = std::span<const std::uint8_t>;

constexpr std::int64_t kRgbaBytes = 4;  // a pixel of the picture we decode to
// Sides beyond this make every estimate "too much" without overflowing.
constexpr std::int64_t kEstimableSide = std::int64_t{1} << 24;

std::uint32_t U16Be(Span s, std::size_t at) { return std::uint32_t{s[at]} << 8 | s[at + 1]; }
std::uint32_t U32Be(Span s, std::size_t at) { return U16Be(s, at) << 16 | U16Be(s, at + 2); }
std::uint32_t U16Le(Span s, std::size_t at) { return s[at] | std::uint32_t{s[at + 1]} << 8; }
std::uint32_t U32Le(Span s, std::size_t at) { return U16Le(s, at) | U16Le(s, at + 2) << 16; }

std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

bool Estimable(std::int64_t width, std::int64_t height) {
  return width >= 0 && height >= 0 && width <= kEstimableSide && height <= kEstimableSide;
}

// The estimate of a picture that its decoder needs `decoder` bytes for
// (file, own form, working memory and RGBA picture), or the encoder more.
PictureMemory Estimate(std::int64_t width, std::int64_t height, std::string kind, std::int64_t decoder, bool opaque) {
  PictureMemory memory{width, height, std::move(kind), std::numeric_limits<std::int64_t>::max()};
  if (Estimable(width, height)) memory.bytes = std::max(decoder + kPictureFixedMemory, EncodeMemory(width, height, opaque));
  return memory;
}

// ---- JPEG ----

constexpr int kMaxJpegComponents = 4;

std::optional<PictureMemory> EstimateJpeg(Span file) {
  const std::optional<JpegFrame> frame = ReadJpegFrame(file);
  if (!frame || !Estimable(frame->width, frame->height)) return std::nullopt;
  const std::int64_t pixels = frame->width * frame->height;
  int h_max = 1, v_max = 1;
  for (int c = 0; c < frame->components; ++c) h_max = std::max(h_max, frame->h[c]), v_max = std::max(v_max, frame->v[c]);
  // libjpeg's coefficient arrays: the blocks of 8 x 8 samples of each
  // component, rounded up to whole units of its sampling factors, at 64
  // coefficients of 2 bytes.
  std::int64_t coefficients = 0;
  if (frame->whole_picture_coefficients)
    for (int c = 0; c < frame->components; ++c) {
      const std::int64_t wide = CeilDiv(CeilDiv(frame->width * frame->h[c], h_max * 8), frame->h[c]) * frame->h[c];
      const std::int64_t high = CeilDiv(CeilDiv(frame->height * frame->v[c], v_max * 8), frame->v[c]) * frame->v[c];
      coefficients += wide * high * 128;
    }
  // Qt's reader makes a grey picture of 1 byte a pixel, turned into RGBA
  // beside it; colour ones straight into 32-bit pixels, turned in place.
  const std::int64_t own_form = frame->components == 1 ? pixels : 0;
  const std::int64_t decoder = static_cast<std::int64_t>(file.size()) + coefficients + own_form + kRgbaBytes * pixels;
  return Estimate(frame->width, frame->height, frame->progressive ? "a progressive JPEG" : "a JPEG", decoder, true);
}

// ---- PNG ----

std::optional<PictureMemory> EstimatePng(Span file) {
  constexpr std::size_t kIhdrEnd = 8 + 8 + 13;
  if (file.size() < kIhdrEnd || std::memcmp(file.data() + 12, "IHDR", 4) != 0) return std::nullopt;
  const std::int64_t width = U32Be(file, 16), height = U32Be(file, 20);
  const int depth = file[24], colour_type = file[25];
  // A colour key (tRNS, before the pixels) gives alpha to any colour type.
  bool colour_key = false;
  for (std::size_t at = kIhdrEnd + 4; at + 8 <= file.size();) {
    const std::uint64_t length = U32Be(file, at);
    if (std::memcmp(file.data() + at + 4, "tRNS", 4) == 0) colour_key = true;
    if (std::memcmp(file.data() + at + 4, "IDAT", 4) == 0 || colour_key) break;
    at += 12 + length;
  }
  const bool opaque = (colour_type == 0 || colour_type == 2 || colour_type == 3) && !colour_key;
  // libpng decodes row by row straight into the RGBA picture.
  const std::int64_t decoder = static_cast<std::int64_t>(file.size()) + kRgbaBytes * width * height;
  return Estimate(width, height, depth == 16 ? "a 16-bit PNG" : "a PNG", decoder, opaque);
}

// ---- BMP ----

std::optional<PictureMemory> EstimateBmp(Span file) {
  constexpr std::size_t kFileHeader = 14;
  if (file.size() < kFileHeader + 16) return std::nullopt;
  std::int64_t width, height, bits;
  if (U32Le(file, 14) == 12) {  // OS/2 1.x: 16-bit sizes
    width = U16Le(file, 18), height = U16Le(file, 20), bits = U16Le(file, 24);
  } else {
    width = static_cast<std::int32_t>(U32Le(file, 18));
    height = static_cast<std::int32_t>(U32Le(file, 22));  // negative: rows stored top-down
    bits = U16Le(file, 28);
    height = height < 0 ? -height : height;
  }
  if (width <= 0 || height <= 0) return std::nullopt;  // the decoder says what is wrong
  // Palette pictures come from Qt's reader as 1 byte a pixel, turned into
  // RGBA beside it; the others are decoded into 32-bit pixels.
  const std::int64_t own_form = bits <= 8 ? width * height : 0;
  const std::int64_t decoder = static_cast<std::int64_t>(file.size()) + own_form + kRgbaBytes * width * height;
  return Estimate(width, height, "a BMP", decoder, bits <= 8 || bits == 24);
}

// ---- TIFF ----

std::optional<PictureMemory> EstimateTiff(Span s) {
  const bool little = s.size() >= 8 && s[0] == 'I' && s[1] == 'I';
  if (s.size() < 8 || (!little && !(s[0] == 'M' && s[1] == 'M'))) return std::nullopt;
  const auto u16 = [&](std::size_t at) { return little ? U16Le(s, at) : U16Be(s, at); };
  const auto u32 = [&](std::size_t at) { return little ? U32Le(s, at) : U32Be(s, at); };
  const std::size_t ifd = u32(4);
  if (ifd > s.size() - 2) return std::nullopt;
  std::int64_t width = -1, height = -1, bits = 1, samples = 1, photometric = 2, rows_per_strip = -1;
  std::int64_t tile_width = 0, tile_height = 0;
  for (std::size_t i = 0, count = u16(ifd); i < count && ifd + 2 + 12 * (i + 1) <= s.size(); ++i) {
    const std::size_t entry = ifd + 2 + 12 * i;
    const std::uint32_t type = u16(entry + 2), values = u32(entry + 4);
    constexpr std::uint32_t kShort = 3, kLong = 4;
    if (type != kShort && type != kLong) continue;
    // The first value; more than fit in the entry are stored elsewhere.
    std::size_t at = entry + 8;
    if (values * (type == kShort ? 2ull : 4ull) > 4) {
      at = u32(entry + 8);
      if (at > s.size() - 4) continue;
    }
    const std::int64_t value = type == kShort ? u16(at) : u32(at);
    switch (u16(entry)) {
      case 256: width = value; break;
      case 257: height = value; break;
      case 258: bits = value; break;
      case 262: photometric = value; break;
      case 277: samples = value; break;
      case 278: rows_per_strip = value; break;
      case 322: tile_width = value; break;
      case 323: tile_height = value; break;
      default: break;
    }
  }
  if (width <= 0 || height <= 0 || bits <= 0 || samples <= 0) return std::nullopt;
  if (!Estimable(width, height) || bits > 64 || samples > 64) return std::nullopt;
  const std::int64_t pixels = width * height;
  const std::int64_t colours = photometric == 2 || photometric == 6 || photometric == 8 ? 3 : photometric == 5 ? 4 : 1;
  // Qt's reader: 16-bit colour pictures as 8 bytes a pixel, 16-bit grey as 2,
  // 8-bit grey and palette pictures as 1, turned into RGBA beside it; 8-bit
  // colour straight into 32-bit pixels.
  const std::int64_t own_form = bits > 8 ? (colours >= 3 ? 8 : 2) * pixels : samples == 1 ? pixels : 0;
  // libtiff holds a strip or tile at a time, as stored and as decoded.
  const bool tiled = tile_width > 0 && tile_height > 0;
  const std::int64_t unit_pixels =
      tiled ? std::min(tile_width * tile_height, kEstimableSide * kEstimableSide)
            : width * (rows_per_strip > 0 ? std::min(rows_per_strip, height) : height);
  const std::int64_t strip = 2 * CeilDiv(unit_pixels * samples * bits, 8);
  const std::int64_t decoder = static_cast<std::int64_t>(s.size()) + own_form + strip + kRgbaBytes * pixels;
  return Estimate(width, height, bits == 16 ? "a 16-bit TIFF" : "a TIFF", decoder, samples <= colours);
}

// ---- GIF ----

std::optional<PictureMemory> EstimateGif(Span s) {
  constexpr std::size_t kScreenEnd = 13;
  if (s.size() < kScreenEnd) return std::nullopt;
  const std::int64_t width = U16Le(s, 6), height = U16Le(s, 8);  // the screen: Qt's picture has its size
  // Alpha comes of a transparent colour, which a graphic control extension
  // before the first image names.
  bool transparent = false;
  std::size_t at = kScreenEnd + ((s[10] & 0x80) ? 3u << ((s[10] & 0x07) + 1) : 0);
  while (at + 2 < s.size() && s[at] == 0x21) {
    if (s[at + 1] == 0xF9 && at + 4 < s.size() && (s[at + 3] & 0x01)) transparent = true;
    for (at += 2; at < s.size() && s[at] != 0;) at += s[at] + 1u;  // its sub-blocks
    ++at;
  }
  // Qt's reader keeps a frame of 32-bit pixels beside the one it returns.
  const std::int64_t decoder = static_cast<std::int64_t>(s.size()) + 2 * kRgbaBytes * width * height;
  return Estimate(width, height, "a GIF", decoder, !transparent);
}

// ---- WebP ----

std::optional<PictureMemory> EstimateWebp(Span s) {
  if (s.size() < 31) return std::nullopt;
  std::int64_t width, height;
  bool alpha, lossless;
  if (std::memcmp(s.data() + 12, "VP8 ", 4) == 0) {  // lossy, no alpha
    width = U16Le(s, 26) & 0x3FFF, height = U16Le(s, 28) & 0x3FFF;
    alpha = lossless = false;
  } else if (std::memcmp(s.data() + 12, "VP8L", 4) == 0) {  // lossless: 14 bits each of width - 1 and height - 1, then alpha
    const std::uint32_t bits = U32Le(s, 21);
    width = (bits & 0x3FFF) + 1, height = (bits >> 14 & 0x3FFF) + 1;
    alpha = (bits >> 28 & 1) != 0;
    lossless = true;
  } else if (std::memcmp(s.data() + 12, "VP8X", 4) == 0) {  // extended: flags, then 24 bits each of width - 1 and height - 1
    width = (U32Le(s, 24) & 0xFFFFFF) + 1, height = (U32Le(s, 27) & 0xFFFFFF) + 1;
    alpha = (s[20] & 0x10) != 0;
    lossless = true;  // it may hold either
  } else {
    return std::nullopt;
  }
  // libwebp's lossless decoder keeps a picture of 32-bit pixels of its own.
  const std::int64_t own_form = lossless ? kRgbaBytes * width * height : 0;
  const std::int64_t decoder = static_cast<std::int64_t>(s.size()) + own_form + kRgbaBytes * width * height;
  return Estimate(width, height, "a WebP picture", decoder, !alpha);
}

}  // namespace

std::int64_t EncodeMemory(std::int64_t width, std::int64_t height, bool opaque) {
  if (!Estimable(width, height)) return std::numeric_limits<std::int64_t>::max();
  const std::int64_t pixels = width * height;
  // The PNG at its largest: a filter byte a row, and without alpha 3.42
  // bytes a pixel; with alpha the raw bytes and a tenth of a percent for
  // deflate's block and strip headers.
  const std::int64_t png = opaque ? CeilDiv(pixels * 342, 100) + height
                                  : CeilDiv((kRgbaBytes * pixels + height) * 1001, 1000);
  return kRgbaBytes * pixels + png + kPictureFixedMemory;
}

std::optional<JpegFrame> ReadJpegFrame(Span s) {
  if (s.size() < 4 || s[0] != 0xFF || s[1] != 0xD8) return std::nullopt;
  std::optional<JpegFrame> frame;
  for (std::size_t at = 2; at < s.size();) {
    if (s[at] != 0xFF) {  // stray bytes between segments, which libjpeg steps over too
      ++at;
      continue;
    }
    while (at < s.size() && s[at] == 0xFF) ++at;
    if (at + 3 > s.size()) return std::nullopt;
    const std::uint8_t marker = s[at++];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no segment
    const std::size_t length = U16Be(s, at);
    if (length < 2 || at + length > s.size()) return std::nullopt;
    const bool start_of_frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (start_of_frame && !frame) {
      if (length < 8) return std::nullopt;
      JpegFrame f;
      f.height = U16Be(s, at + 3);
      f.width = U16Be(s, at + 5);
      f.components = s[at + 7];
      f.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      if (f.components < 1 || f.components > kMaxJpegComponents || length < 8 + 3u * f.components) return std::nullopt;
      for (int c = 0; c < f.components; ++c) {
        f.h[c] = s[at + 9 + 3 * c] >> 4;
        f.v[c] = s[at + 9 + 3 * c] & 0x0F;
        if (f.h[c] < 1 || f.h[c] > 4 || f.v[c] < 1 || f.v[c] > 4) return std::nullopt;
      }
      f.whole_picture_coefficients = f.progressive;
      frame = f;
    }
    if (marker == 0xDA) {  // the first scan: with fewer components than the frame, more scans follow
      if (!frame || length < 3) return std::nullopt;
      if (s[at + 2] < frame->components) frame->whole_picture_coefficients = true;
      return frame;
    }
    at += length;
  }
  return frame;
}

std::optional<PictureMemory> EstimatePictureMemory(Span file) {
  const auto starts_with = [&](std::initializer_list<std::uint8_t> magic) {
    return file.size() >= magic.size() && std::equal(magic.begin(), magic.end(), file.begin());
  };
  if (starts_with({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) return EstimatePng(file);
  if (starts_with({0xFF, 0xD8})) return EstimateJpeg(file);
  if (starts_with({'B', 'M'})) return EstimateBmp(file);
  if (starts_with({'I', 'I', 42, 0}) || starts_with({'M', 'M', 0, 42})) return EstimateTiff(file);
  if (starts_with({'G', 'I', 'F', '8'})) return EstimateGif(file);
  if (starts_with({'R', 'I', 'F', 'F'}) && file.size() >= 12 && std::memcmp(file.data() + 8, "WEBP", 4) == 0)
    return EstimateWebp(file);
  return std::nullopt;
}

PictureMemory EstimateQtPictureMemory(std::int64_t file_bytes, std::int64_t width, std::int64_t height,
                                      int native_bits, bool has_alpha, const std::string& format) {
  if (!Estimable(width, height)) return Estimate(width, height, "", 0, true);
  const std::int64_t pixels = width * height;
  const std::int64_t own_form = native_bits > 0 && native_bits != 32 ? CeilDiv(pixels * native_bits, 8) : 0;
  std::string kind;
  if (!format.empty()) {
    kind = "a picture in format ";
    for (char c : format) kind += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return Estimate(width, height, kind, file_bytes + own_form + kRgbaBytes * pixels, !has_alpha);
}

void CheckPictureMemory(const std::filesystem::path& name, const PictureMemory& memory) {
  const std::string size = std::to_string(memory.width) + " x " + std::to_string(memory.height) + " pixels";
  if (memory.width > kMaxPictureSide || memory.height > kMaxPictureSide)
    detail::Fail(name, "the picture is too large (" + size + "; at most " + std::to_string(kMaxPictureSide) +
                           " pixels a side)");
  if (memory.bytes <= kPictureMemoryBudget) return;
  const std::int64_t mib = CeilDiv(memory.bytes, 1 << 20);
  detail::Fail(name, "the picture is too large to convert (" + size + (memory.kind.empty() ? "" : ", " + memory.kind) +
                         ": about " + std::to_string(mib) + " MiB; at most " +
                         std::to_string(kPictureMemoryBudget >> 20) + " MiB)");
}

}  // namespace qbd
