#pragma once
// PNG files made in the review tests, in any colour type, bit depth and
// interlace method, so that the verification meets pictures that our own
// encoder never writes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/record.hpp"

namespace qbd::test {

struct PngSpec {
  std::uint32_t width = 4;
  std::uint32_t height = 3;
  int bitDepth = 8;
  int colourType = 6;  // RGBA
  int interlace = 0;   // 1: Adam7
  int paletteEntries = 0;  // a PLTE chunk of this many colours when not 0
  std::uint8_t seed = 0;   // varies the pixels
};

// A complete PNG: IHDR, PLTE when asked, one IDAT whose rows use the filter
// types 0 to 4 in turn, IEND.
Bytes MakePng(const PngSpec& spec);

// One chunk: length, type, data and CRC.
Bytes PngChunk(std::string_view type, const Bytes& data);

struct ChunkPlace {
  std::string type;
  std::size_t offset;  // of the length field, inside the PNG
  std::uint32_t length;
};
// The chunks of a PNG in order.
std::vector<ChunkPlace> PngChunks(const Bytes& png);

}  // namespace qbd::test
