#pragma once
// Decoding a picture file that a user brought, with caps on what it may make
// us allocate. Every picture that reaches the rest of the program goes
// through here: the conversion, the change report and the card pictures.

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "imaging/decode_memory.hpp"

namespace qbd {

// Caps on what a picture file may make us allocate, checked before decoding.
// The memory of converting one picture is estimated from the header its
// decoder reads and must fit in kPictureMemoryBudget
// (imaging/decode_memory.hpp); beside that:
inline constexpr int kMaxPictureSide = 16384;  // pixels
// The file's bytes are read whole before its header is looked at, and are
// part of every estimate: a 24-megapixel 16-bit PNG takes 125 MiB.
inline constexpr std::int64_t kMaxPictureFileBytes = 128ll << 20;
// No picture has more pixels than this: even one without alpha, decoded
// without working memory, needs 7.42 bytes a pixel to convert (its RGBA
// pixels and its PNG), so more is always over the budget. About 35.6
// megapixels: a 7200 x 4800 photograph fits.
inline constexpr std::int64_t kMaxPicturePixels = (kPictureMemoryBudget - kPictureFixedMemory) * 100 / 742;

struct DecodedPicture {
  QImage image;         // QImage::Format_RGBA8888, 8 bits per channel
  std::string format;   // "png", "jpeg", "bmp", "gif", "tiff" or "webp"
  int orientation = 1;  // EXIF orientation as stored (1 to 8); the pixels are never turned
};

// Decodes `file`, the whole content of the picture file `name`. Throws
// PictureError whose message starts with `name` and says what is wrong.
DecodedPicture DecodePicture(std::span<const std::uint8_t> file, const std::filesystem::path& name);

// How many times DecodePicture has been called in this process, refusals
// included: for the tests and benchmarks that count decodings.
std::int64_t PicturesDecoded();

}  // namespace qbd
