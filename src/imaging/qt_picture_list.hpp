#pragma once
// The picture list on Qt's image readers.
//
// Load decodes a picture once to check it, then drops the pixels and keeps
// only its path and a stamp of the file; Encode decodes it again and writes
// PNG. So a run holds at most one decoded and one encoded picture at a time,
// whatever the number and size of the pictures.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "conversion/picture_list.hpp"
#include "imaging/decode.hpp"

namespace qbd {

class QtPictureList final : public PictureList {
 public:
  void Load(const std::filesystem::path& path) override;
  int Count() const override;
  Bytes Encode(int index) override;
  void Clear() override;

  // What tells a file apart from the one that was loaded.
  struct FileStamp {
    std::uintmax_t size;
    std::filesystem::file_time_type modified;
    bool operator==(const FileStamp&) const = default;
  };

 private:
  struct Entry {
    std::filesystem::path path;
    FileStamp stamp;
  };
  std::vector<Entry> entries_;
};

}  // namespace qbd
