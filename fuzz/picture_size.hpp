#pragma once
// Keeps the pictures of a fuzz input small, so that an execution takes
// milliseconds: the decoder's own caps allow pictures of 100 megapixels, whose
// decoding is a matter for the benchmarks, not for finding faults.

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <cstdint>
#include <span>

namespace qbd::fuzz {

inline constexpr std::int64_t kMaxFuzzPixels = 1 << 22;  // 4 megapixels

// False when the header of the picture file declares more than
// kMaxFuzzPixels; true for everything else, undecodable files included.
inline bool SmallPicture(std::span<const std::uint8_t> file) {
  QByteArray bytes =
      QByteArray::fromRawData(reinterpret_cast<const char*>(file.data()), static_cast<qsizetype>(file.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  const QSize size = reader.size();
  return !size.isValid() || std::int64_t{size.width()} * size.height() <= kMaxFuzzPixels;
}

}  // namespace qbd::fuzz
