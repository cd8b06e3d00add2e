#pragma once
// Decoding a picture file that a user brought, with caps on what it may make
// us allocate. Every picture that reaches the rest of the program goes
// through here: the conversion, the change report and the card pictures.

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace qbd {

// Caps on what a picture file may make us allocate, checked before decoding.
// Together they keep the memory of decoding one picture under 256 MiB: the
// file's bytes (at most 48 MiB), the RGBA picture (at most 61 MiB) and what
// a decoder needs beside it, of which the most is the coefficients of a
// progressive JPEG (up to 8 bytes a pixel for CMYK without subsampling).
inline constexpr int kMaxPictureSide = 16384;                       // pixels
inline constexpr std::int64_t kMaxPicturePixels = 16'000'000;       // per picture (a 4900 x 3265 photograph)
inline constexpr std::int64_t kMaxPictureFileBytes = 48ll << 20;   // bytes of the file
// What a decoder that does not decode straight to 8-bit RGBA (Qt's readers)
// may allocate for its own form of the picture, before the conversion to
// RGBA, which is done a band of rows at a time where it cannot be done in place.
// Room for 16 bits a channel at the pixel cap.
inline constexpr std::int64_t kMaxDecodedPictureBytes = kMaxPicturePixels * 8;

struct DecodedPicture {
  QImage image;         // QImage::Format_RGBA8888, 8 bits per channel
  std::string format;   // "png", "jpeg", "bmp", "gif", "tiff", "webp", ...
  int orientation = 1;  // EXIF orientation as stored (1 to 8); the pixels are never turned
};

// Decodes `file`, the whole content of the picture file `name`. Throws
// PictureError whose message starts with `name` and says what is wrong.
DecodedPicture DecodePicture(std::span<const std::uint8_t> file, const std::filesystem::path& name);

}  // namespace qbd
