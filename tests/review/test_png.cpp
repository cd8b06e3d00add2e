/*
 * Builds PNG files byte by byte and finds the chunks of one again, leaving compression and the CRC
 * to zlib. MakePng collects the rows of the picture, or of each Adam7 pass, deflates them as one
 * stream and wraps header, palette and image data through PngChunk. PngChunks walks a finished
 * file back into types, offsets and lengths. Pixel bytes are stored under changing filter types
 * without being filtered, so the decoded picture is arbitrary but well formed. A spec is taken as
 * it is: whether PNG allows the combination is up to the caller.
 */
#include "review/test_png.hpp"

#include <zlib.h>

#include <array>
#include <stdexcept>

namespace qbd::test {

namespace {

void Put32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Big-endian, as PNG stores its numbers. at() throws std::out_of_range when fewer than four bytes
// are left.
std::uint32_t Get32(const Bytes& in, std::size_t at) {
  return (std::uint32_t{in.at(at)} << 24) | (std::uint32_t{in.at(at + 1)} << 16) | (std::uint32_t{in.at(at + 2)} << 8) |
         in.at(at + 3);
}

int ChannelsOf(int colourType) { return colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1; }

// Rows of a pass: a filter byte, then the pixels.
void AppendRows(Bytes& raw, std::uint32_t cols, std::uint32_t rows, const PngSpec& spec) {
  // An empty Adam7 pass has no filter bytes either, so it must add nothing to the stream.
  if (cols == 0 || rows == 0) return;
  // Rows are padded to whole bytes: 13 grey pixels of 2 bits are 26 bits, so 4 bytes.
  const std::size_t rowBytes = (static_cast<std::size_t>(cols) * spec.bitDepth * ChannelsOf(spec.colourType) + 7) / 8;
  for (std::uint32_t y = 0; y < rows; ++y) {
    raw.push_back(static_cast<std::uint8_t>(y % 5));
    for (std::size_t x = 0; x < rowBytes; ++x) {
      // Palette indices stay below the palette's size.
      const auto value = static_cast<std::uint8_t>(spec.seed + 7 * y + 3 * x);
      raw.push_back(spec.colourType == 3 ? 0 : value);
    }
  }
}

}  // namespace

Bytes PngChunk(std::string_view type, const Bytes& data) {
  // Filled by index: GCC 12 warns wrongly about inserts into a fresh vector.
  Bytes out(12 + data.size());
  const auto put32 = [&](std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  };
  put32(0, static_cast<std::uint32_t>(data.size()));
  for (std::size_t i = 0; i < 4; ++i) out[4 + i] = static_cast<std::uint8_t>(type[i]);
  for (std::size_t i = 0; i < data.size(); ++i) out[8 + i] = data[i];
  // The CRC covers type and data but not the length field, hence the start at 4.
  const uLong crc = crc32(0L, out.data() + 4, static_cast<uInt>(4 + data.size()));
  put32(8 + data.size(), static_cast<std::uint32_t>(crc));
  return out;
}

Bytes MakePng(const PngSpec& spec) {
  Bytes raw;
  if (spec.interlace == 0) {
    AppendRows(raw, spec.width, spec.height, spec);
  } else {
    constexpr std::array<std::array<std::uint32_t, 4>, 7> kPasses = {
        {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
    for (const auto& [x0, y0, dx, dy] : kPasses) {
      // Rounds up: width 7 in the pass with x0 4 and dx 8 gives (7 - 4 + 7) / 8 = 1 column. The
      // guard keeps the unsigned subtraction from wrapping.
      const std::uint32_t cols = spec.width > x0 ? (spec.width - x0 + dx - 1) / dx : 0;
      const std::uint32_t rows = spec.height > y0 ? (spec.height - y0 + dy - 1) / dy : 0;
      AppendRows(raw, cols, rows, spec);
    }
  }
  Bytes compressed(compressBound(static_cast<uLong>(raw.size())));
  // Goes in as the buffer's capacity and comes out as the compressed length.
  uLongf size = compressed.size();
  if (compress2(compressed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  compressed.resize(size);

  Bytes ihdr;
  Put32(ihdr, spec.width);
  Put32(ihdr, spec.height);
  ihdr.insert(ihdr.end(), {static_cast<std::uint8_t>(spec.bitDepth), static_cast<std::uint8_t>(spec.colourType), 0, 0,
                           static_cast<std::uint8_t>(spec.interlace)});

  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto append = [&](const Bytes& chunk) { png.insert(png.end(), chunk.begin(), chunk.end()); };
  append(PngChunk("IHDR", ihdr));
  if (spec.paletteEntries > 0) append(PngChunk("PLTE", Bytes(3 * static_cast<std::size_t>(spec.paletteEntries), 0x80)));
  append(PngChunk("IDAT", compressed));
  append(PngChunk("IEND", {}));
  return png;
}

std::vector<ChunkPlace> PngChunks(const Bytes& png) {
  std::vector<ChunkPlace> chunks;
  // Starts behind the 8-byte signature; 12 bytes are the smallest chunk, one without data.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = Get32(png, at);
    chunks.push_back({std::string(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                  png.begin() + static_cast<std::ptrdiff_t>(at + 8)),
                      at, length});
    at += 12 + length;
  }
  return chunks;
}

}  // namespace qbd::test
