#pragma once
// What converting one picture costs in memory, estimated from its header
// before anything is decoded, and the budget it must fit in.
//
// Converting a picture holds, at its peak, either
// - while decoding: the file's bytes, the decoder's own form of the picture
//   where it is not already 8-bit RGBA (a grey or palette picture, 16-bit
//   samples, the frame Qt's GIF reader keeps, libwebp's own buffer) and its
//   working memory (the coefficients of a progressive JPEG, a TIFF strip),
//   and the RGBA picture; or
// - while encoding: the RGBA picture and the PNG, which the encoder builds
//   once, appending each compressed strip as soon as the strips before it
//   are in. The PNG of a picture without alpha takes at most 3.42 bytes a
//   pixel (3.41 measured on pure noise: the alpha bytes cost two bits each),
//   of one with alpha 4 bytes and a little.
// Beside those, a fixed 4 MiB: the compressor's and decoders' working state,
// the encoder's threads and the few strips compressed but not yet appended.
// The figures are in bench/README.md ("Memory of one picture").

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace qbd {

// At most this much memory for converting one picture, beside what the
// program itself takes.
inline constexpr std::int64_t kPictureMemoryBudget = 256ll << 20;
// The part of every estimate that does not grow with the picture.
inline constexpr std::int64_t kPictureFixedMemory = 4ll << 20;

struct PictureMemory {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::string kind;        // "a progressive JPEG", "a 16-bit PNG", ...
  std::int64_t bytes = 0;  // the estimated peak, kPictureFixedMemory included
};

// What decoding and encoding a picture of `width` x `height` pixels needs
// beside the decoder's own: the RGBA picture, then the picture and its PNG,
// the fixed part included.
std::int64_t EncodeMemory(std::int64_t width, std::int64_t height, bool opaque);

// The frame header of a JPEG file: its SOF marker and whether the picture
// comes in more than one scan, which makes libjpeg keep the coefficients of
// the whole picture (2 bytes a sample of every component) until the end.
struct JpegFrame {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool progressive = false;
  bool whole_picture_coefficients = false;  // progressive, or a first scan without every component
  int components = 0;
  int h[4] = {};  // sampling factors
  int v[4] = {};
};
std::optional<JpegFrame> ReadJpegFrame(std::span<const std::uint8_t> file);

// The estimate for a PNG, JPEG, BMP, TIFF, GIF or WebP file from its header;
// nothing for other formats and for headers too damaged to tell (the decoder then
// says what is wrong).
std::optional<PictureMemory> EstimatePictureMemory(std::span<const std::uint8_t> file);

// The estimate for a picture that Qt's reader decodes into pixels of
// `native_bits` bits (0 when it does not tell) before the conversion to
// RGBA, from a file of `file_bytes` bytes in format `format` ("tga", ...):
// the formats EstimatePictureMemory does not know.
PictureMemory EstimateQtPictureMemory(std::int64_t file_bytes, std::int64_t width, std::int64_t height,
                                      int native_bits, bool has_alpha, const std::string& format);

// Fails with "<name>: the picture is too large to convert (W x H pixels,
// KIND: about N MiB; at most 256 MiB)" when `memory` is over the budget, and
// with the side cap's message first when a side is over kMaxPictureSide.
void CheckPictureMemory(const std::filesystem::path& name, const PictureMemory& memory);

}  // namespace qbd
