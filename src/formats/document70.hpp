#pragma once
// Reading a 7.0 document back: its three record sections and where its
// pictures lie. Everything the file claims is checked against its length
// before it is trusted.

#include <cstdint>
#include <memory>
#include <vector>

#include "formats/record_file.hpp"
#include "formats/records70.hpp"

namespace qbd {

struct PictureSpan {
  std::int64_t position;  // 1-based
  std::int64_t length;
};

// Reads the header, the data-field table and the object table. Throws
// FileError when the file is too short for them.
std::unique_ptr<Document70> ReadDocument70(RecordFile& file);

// Where pictures 0 to PictureCount - 1 lie. Throws FileError when the
// directory is out of range or points past the end of a file of `fileLength`.
std::vector<PictureSpan> LocatePictures(const BadgeHeader70& header, std::int64_t fileLength,
                                        const std::filesystem::path& path);

}  // namespace qbd
