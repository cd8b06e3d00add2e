#pragma once
// PNG encoding of 32-bit RGBA pictures.
//
// The rows are cut into strips of a fixed size that depends only on the
// picture's width; each strip is filtered and deflated on its own by zlib, on
// as many threads as the machine offers (fewer when no more can be started),
// and the strips are joined into one zlib stream. The output is built once:
// each strip is appended as soon as every strip before it is, and freed at
// once, with only a few strips (twice the threads) taken and not yet
// appended, so the encoder needs the picture, its PNG and little more. The output depends only on
// the pixels and the settings, never on the number of threads: no time, no text, no gamma or colour-profile chunk, and a
// fixed stored resolution, so the same picture gives the same bytes in every
// program and on every screen.

#include <QImage>

#include "formats/record.hpp"

namespace qbd {

// Resolution stored in every PNG we write: 96 dots per inch, as pixels per
// metre (96 / 0.0254, rounded).
inline constexpr unsigned kPngPixelsPerMetre = 3780;

enum class PngFilter {
  kNone,
  kSub,
  kUp,
  kAverage,
  kPaeth,
  kAdaptive,  // per row, the filter whose residuals have the smallest sum of magnitudes
};

struct PngSettings {
  PngFilter filter;
  int threads;  // at most this many threads, 0 for one per processor; never changes the bytes
};

// The settings the picture list encodes with, chosen by measuring the
// candidates in bench/ (bench/README.md has the figures).
extern const PngSettings kPictureSettings;

// Encodes `image`, which must be in QImage::Format_RGBA8888, as an 8-bit RGBA
// PNG.
Bytes WritePng(const QImage& image, const PngSettings& settings = kPictureSettings);

}  // namespace qbd
