#pragma once
// Pictures for the imaging tests, made in the test.

#include <QImage>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "formats/record.hpp"

namespace qbd::test {

// A photograph-like picture: smooth gradients, fine noise and a flat band,
// with varying alpha when `alpha` is set. The same arguments give the same
// pixels.
QImage TestPicture(int width, int height, bool alpha = false);

// A JPEG written by libjpeg, for what Qt's writer never makes: CMYK (with
// the Adobe marker of inverted samples) and chosen scans. `components` is 3
// (RGB) or 4 (CMYK); `progressive`: quality 10, every component at full
// resolution, libjpeg's simple progression. `fillRow(y, row)` gives the
// samples of row y.
Bytes LibjpegJpeg(int width, int height, int components, bool progressive,
                  const std::function<void(int y, std::span<std::uint8_t> row)>& fillRow);

// A 1 x 1 GIF whose only pixel is pure red (Qt writes no GIF).
Bytes RedPixelGif();

// A 24-bit BMP whose header claims `width` x `height` pixels (negative
// height: rows stored top-down) in the given compression, followed by
// `pixel_bytes` zero bytes.
Bytes Bmp(std::int32_t width, std::int32_t height, std::size_t pixel_bytes, std::uint32_t compression = 0);

// An MNG animation of one frame of `frame_width` x `frame_height` pixels
// (what its header announces) whose picture is `png`, a whole PNG file,
// whatever its own size.
Bytes Mng(std::uint32_t frame_width, std::uint32_t frame_height, const Bytes& png);

// The PNG decoded by Qt, in QImage::Format_RGBA8888.
QImage DecodePng(const Bytes& png);

// The chunk types of a PNG, in order.
std::vector<std::string> ChunkTypes(const Bytes& png);

}  // namespace qbd::test
