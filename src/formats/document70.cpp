/*
 * Loads a document's three fixed sections, each from its own position, and walks the header's
 * directory of spans to find where each picture lies, without reading any picture bytes.
 */
#include "formats/document70.hpp"

#include <memory>
#include <string>

namespace qbd {

std::unique_ptr<Document70> ReadDocument70(RecordFile& file) {
  auto document = std::make_unique<Document70>();
  file.Read(document->Header, container70::kHeaderPosition);
  file.Read(document->DataFields, container70::kDataFieldTablePosition);
  file.Read(document->Objects, container70::kObjectTablePosition);
  return document;
}

std::vector<PictureSpan> LocatePictures(const BadgeHeader70& header, std::int64_t fileLength,
                                        const std::filesystem::path& path) {
  const int count = header.PictureCount;
  // Checked before the loop because the count bounds the indexing of PictureSpans; 0 gives an
  // empty list.
  if (count < 0 || count > kMaxPictures) {
    throw FileError(DescribeFileError(path, "the picture count " + std::to_string(count) + " is not between 0 and " +
                                                std::to_string(kMaxPictures)));
  }
  std::vector<PictureSpan> pictures;
  std::int64_t position = container70::kPictureAreaPosition;
  for (int k = 0; k < count; ++k) {
    const std::int64_t span = header.PictureSpans[static_cast<std::size_t>(k)];
    // A span is one byte more than its picture: span 11 at position 101 gives length 10, bytes 101
    // to 110, and the next picture starts at 112.
    const std::int64_t length = span - 1;
    if (span < 1 || position + length - 1 > fileLength) {
      throw FileError(DescribeFileError(path, "picture " + std::to_string(k) + " (span " + std::to_string(span) +
                                                  ") does not lie inside the file"));
    }
    pictures.push_back({position, length});
    position += span;
  }
  return pictures;
}

}  // namespace qbd
