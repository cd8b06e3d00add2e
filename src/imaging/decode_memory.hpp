#pragma once
// What converting one picture costs in memory, and the budget it must fit in.
// Each decoder reads its format's header (through the library that decodes
// the format, where one does), says what it will hold, and the estimate below
// is checked before it allocates the picture.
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
//   of one with alpha 4 bytes and a little; or
// - once encoded: the PNG that the batch's cache of encoded pictures keeps
//   and the copy of it that the writer gets, the RGBA picture let go before
//   the copy is made (a little more than the picture and its PNG for the
//   PNG of a picture with alpha, which can be larger than its pixels).
// Beside those, a fixed 4 MiB: the compressor's and decoders' working state,
// and two encoder threads with the few strips compressed but not yet
// appended. Each further encoder thread takes kEncoderThreadMemory more, and
// a picture is encoded on as many threads as its budget leaves room for
// (EncoderThreadsWithin), so the fixed part holds on any number of processors.
// The figures are in bench/README.md ("Memory of one picture").

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

namespace qbd {

// At most this much memory for converting one picture, beside what the
// program itself takes.
inline constexpr std::int64_t kPictureMemoryBudget = 256ll << 20;
// The part of every estimate that does not grow with the picture.
inline constexpr std::int64_t kPictureFixedMemory = 4ll << 20;

// Arithmetic on header values that never overflows: a result beyond int64
// is int64's maximum, which every budget refuses. Negative operands are
// taken as 0.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b);
std::int64_t SaturatingMul(std::int64_t a, std::int64_t b);

struct PictureMemory {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::string kind;        // "a progressive JPEG", "a 16-bit PNG", ...
  std::int64_t bytes = 0;  // the estimated peak, kPictureFixedMemory included
};

// What a decoder holds while it decodes, as the header it has just read
// tells: the RGBA picture of width x height pixels beside these.
struct DecoderMemory {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::string kind;
  std::int64_t file = 0;      // the file's bytes, and any copy the decoder makes of them
  std::int64_t ownForm = 0;   // the decoder's own picture, where it is not the RGBA one
  std::int64_t working = 0;   // coefficients, a strip or tile, a second frame
  bool opaque = true;         // no alpha: a smaller PNG
};

// The peak of decoding then encoding such a picture.
PictureMemory EstimateMemory(const DecoderMemory& decoder);

// What decoding and encoding a picture of `width` x `height` pixels needs
// beside the decoder's own: the RGBA picture, then the picture and its PNG,
// then the PNG twice, the fixed part included.
std::int64_t EncodeMemory(std::int64_t width, std::int64_t height, bool opaque);

// What each encoder thread beyond the first two holds: its two compressors,
// a strip raw and compressed, and two strips waiting to be appended (0.95
// MiB measured on pure noise).
inline constexpr std::int64_t kEncoderThreadMemory = 3ll << 19;  // 1.5 MiB

// The most threads a picture of `width` x `height` pixels, opaque or not, can
// be encoded on within the budget: two, and one more for every
// kEncoderThreadMemory that EncodeMemory leaves.
int EncoderThreadsWithin(std::int64_t width, std::int64_t height, bool opaque);

// Fails with "<name>: the picture is too large to convert (W x H pixels,
// KIND: about N MiB; at most 256 MiB)" when `memory` is over the budget, and
// with the side cap's message first when a side is over kMaxPictureSide.
void CheckPictureMemory(const std::filesystem::path& name, const PictureMemory& memory);

}  // namespace qbd
