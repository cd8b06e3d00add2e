#pragma once
// Keeps the pictures of a fuzz input small, so that an execution takes
// milliseconds: the decoder's own caps allow pictures of tens of megapixels,
// whose decoding is a matter for the benchmarks, not for finding faults.

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <cstdint>
#include <span>

namespace qbd::fuzz {

inline constexpr std::int64_t kMaxFuzzPixels = 1 << 22;  // 4 megapixels

// False when the header of the picture file declares more than
// kMaxFuzzPixels; true for everything else, undecodable files included.
// A GIF is as large as its logical screen (bytes 6 to 9), which Qt's reader
// does not report as the size: a 37-byte GIF of 8,450 x 1,273 took seconds.
inline bool SmallPicture(std::span<const std::uint8_t> file) {
  if (file.size() >= 10 && file[0] == 'G' && file[1] == 'I' && file[2] == 'F' &&
      std::int64_t{file[6] | file[7] << 8} * (file[8] | file[9] << 8) > kMaxFuzzPixels)
    return false;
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
