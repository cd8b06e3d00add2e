// Any bytes as a picture file: the decoder with its caps and its cut-short
// check, then the PNG encoder.
//
// Promises checked: no crash, no undefined behaviour; a refused picture is a
// PictureError naming the file; a decoded picture is 8-bit RGBA within the
// caps; the PNG written of it is a well-formed 8-bit RGBA PNG (signature,
// chunk order and CRCs, one zlib stream) whose pixels are exactly the ones it
// was given, read back by the strict reader below on zlib; the number of
// encoding threads never changes the bytes.

#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "conversion/picture_list.hpp"
#include "formats/utf8.hpp"
#include "fuzz_support.hpp"
#include "fuzz_targets.hpp"
#include "imaging/decode.hpp"
#include "imaging/png_writer.hpp"
#include "picture_size.hpp"

namespace qbd::fuzz {
namespace {

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// Reads a PNG that must be exactly what the encoder promises: 8-bit RGBA, not
// interlaced, IHDR first, IDATs together, IEND last with nothing after, every
// CRC right. Returns the pixel rows, 4 * width bytes each, one after another.
Bytes ReadStrictPng(const Bytes& png, int width, int height) {
  static constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Require(png.size() >= 8 && std::equal(kSignature.begin(), kSignature.end(), png.begin()), "no PNG signature");
  Bytes compressed;
  std::size_t at = 8;
  int chunk = 0;
  bool ended = false, idatDone = false;
  while (at < png.size()) {
    Require(!ended, "bytes after IEND");
    Require(png.size() - at >= 12, "a chunk is cut short");
    const std::uint32_t length = BigEndian32(&png[at]);
    Require(length <= png.size() - at - 12, "a chunk runs past the end");
    const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           png.begin() + static_cast<std::ptrdiff_t>(at + 8));
    const std::uint8_t* body = &png[at + 8];
    const uLong crc = crc32(crc32(0, nullptr, 0), &png[at + 4], length + 4);
    Require(crc == BigEndian32(body + length), "wrong CRC in chunk " + type);
    if (chunk == 0) {
      Require(type == "IHDR" && length == 13, "IHDR is not the first chunk");
      Require(BigEndian32(body) == static_cast<std::uint32_t>(width) &&
                  BigEndian32(body + 4) == static_cast<std::uint32_t>(height),
              "IHDR size differs from the picture's");
      Require(body[8] == 8 && body[9] == 6 && body[10] == 0 && body[11] == 0 && body[12] == 0,
              "IHDR is not 8-bit RGBA, deflate, filter method 0, no interlace");
    } else if (type == "IDAT") {
      Require(!idatDone, "IDAT chunks are not together");
      compressed.insert(compressed.end(), body, body + length);
    } else {
      Require(type != "IHDR", "a second IHDR");
      if (!compressed.empty()) idatDone = true;
      if (type == "IEND") {
        Require(length == 0, "IEND has data");
        ended = true;
      }
    }
    at += 12 + length;
    ++chunk;
  }
  Require(ended, "no IEND");

  const std::size_t stride = 4 * static_cast<std::size_t>(width);
  Bytes filtered(static_cast<std::size_t>(height) * (stride + 1) + 1);
  z_stream z{};
  Require(inflateInit(&z) == Z_OK, "inflateInit failed");
  z.next_in = compressed.data();
  z.avail_in = static_cast<uInt>(compressed.size());
  z.next_out = filtered.data();
  z.avail_out = static_cast<uInt>(filtered.size());
  const int status = inflate(&z, Z_FINISH);
  const std::size_t produced = filtered.size() - z.avail_out;
  const bool allInput = z.avail_in == 0;
  inflateEnd(&z);
  Require(status == Z_STREAM_END, "the zlib stream is broken or does not end");
  Require(allInput, "bytes after the end of the zlib stream");
  Require(produced == filtered.size() - 1, "the zlib stream holds the wrong number of bytes");

  Bytes pixels(static_cast<std::size_t>(height) * stride);
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    const std::uint8_t filter = filtered[y * (stride + 1)];
    const std::uint8_t* in = &filtered[y * (stride + 1) + 1];
    std::uint8_t* row = &pixels[y * stride];
    const std::uint8_t* up = y > 0 ? row - stride : nullptr;
    Require(filter <= 4, "a row has an unknown filter type");
    for (std::size_t x = 0; x < stride; ++x) {
      const int a = x >= 4 ? row[x - 4] : 0;
      const int b = up ? up[x] : 0;
      const int c = up && x >= 4 ? up[x - 4] : 0;
      int predicted = 0;
      switch (filter) {
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: predicted = Paeth(a, b, c); break;
        default: break;
      }
      row[x] = static_cast<std::uint8_t>(in[x] + predicted);
    }
  }
  return pixels;
}

void CheckRoundTrip(const QImage& image, const PngSettings& settings, const Bytes& png) {
  const Bytes pixels = ReadStrictPng(png, image.width(), image.height());
  const std::size_t stride = 4 * static_cast<std::size_t>(image.width());
  for (int y = 0; y < image.height(); ++y) {
    const std::uint8_t* given = image.constScanLine(y);
    Require(std::equal(given, given + stride, pixels.begin() + static_cast<std::ptrdiff_t>(y * stride)),
            "the PNG written (filter " + std::to_string(static_cast<int>(settings.filter)) +
                ") decodes to other pixels than it was given");
  }
}

constexpr std::int64_t kMaxRoundTripPixels = std::int64_t{1} << 18;

constexpr std::array<PngFilter, 6> kFilters = {PngFilter::kNone,    PngFilter::kSub,   PngFilter::kUp,
                                               PngFilter::kAverage, PngFilter::kPaeth, PngFilter::kAdaptive};

}  // namespace

int PictureOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  if (!SmallPicture(file)) return -1;  // not added to the corpus
  static const fs::path kName = "graphics/picture";
  DecodedPicture picture;
  try {
    picture = DecodePicture(file, kName);
  } catch (const PictureError& error) {
    // Named as the user sees it: with the system's separator ('\\' on Windows).
    Require(std::string_view(error.what()).starts_with(Utf8FromPath(kName) + ": "), "a refusal does not name the file");
    return 0;
  }
  const QImage& image = picture.image;
  Require(!image.isNull() && image.format() == QImage::Format_RGBA8888, "a decoded picture is not 8-bit RGBA");
  Require(image.width() <= kMaxPictureSide && image.height() <= kMaxPictureSide &&
              std::int64_t{image.width()} * image.height() <= kMaxPicturePixels,
          "a decoded picture exceeds the caps");
  Require(picture.orientation >= 1 && picture.orientation <= 8, "an orientation outside 1 to 8");
  // The encoding round trip runs on pictures of up to a quarter megapixel
  // (several IDAT chunks, every thread a band of rows); a larger one costs a
  // second or more here, and its encoding is a matter for the benchmarks.
  // This also stops a large picture whose header understates its size.
  if (std::int64_t{image.width()} * image.height() > kMaxRoundTripPixels) return 0;

  const Bytes png = WritePng(image);
  CheckRoundTrip(image, kPictureSettings, png);
  // Another filter and thread count, picked by the input.
  const PngSettings other{kFilters[size % kFilters.size()], 1 + static_cast<int>(size % 3)};
  const Bytes otherPng = WritePng(image, other);
  if (other.filter == kPictureSettings.filter) {
    Require(otherPng == png, "the number of threads changed the PNG's bytes");
  } else {
    CheckRoundTrip(image, other, otherPng);
  }
  return 0;
}

}  // namespace qbd::fuzz

#ifndef QBD_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return qbd::fuzz::PictureOneInput(data, size);
}
#endif
