#pragma once
// The picture list on Qt's image readers.
//
// Load reads a picture file and decodes it once to check it, then drops the
// pixels and the descriptor, and keeps the file's name, its key (device,
// inode, size and checksum of the bytes) and what the change report tells
// of it; Encode opens the file again by the same name, reads it, checks that
// it is the same file with the same bytes, decodes it and writes PNG. So a
// list holds at most one decoded and one encoded picture at a time, whatever
// the number and size of the pictures, and an open file only while it reads.
//
// Given a cache, Encode takes a picture's PNG from there when another list
// (another layout of the same batch) has encoded the same file with the same
// bytes already, and Load skips the decoding of such a file that another list
// has checked; the bytes and the facts are the same either way.

#include <filesystem>
#include <vector>

#include "conversion/picture_list.hpp"
#include "imaging/decode.hpp"
#include "imaging/picture_cache.hpp"

namespace qbd {

class QtPictureList final : public PictureList {
 public:
  explicit QtPictureList(EncodedPictureCache* cache = nullptr) : cache_(cache) {}

  // At most this many threads encode one picture (0: one per processor). For
  // lists that run side by side; never changes the bytes.
  void SetEncoderThreads(int threads) { encoderThreads_ = threads; }

  void Load(PictureFile file) override;
  // Opens the file at `path`, which a user named directly, and loads it.
  void Load(const std::filesystem::path& path);
  int Count() const override;
  Bytes Encode(int index) override;
  PictureFacts Facts(int index) const override;
  void Clear() override;

 private:
  struct Entry {
    PictureFile file;
    PictureKey identity;  // of the file and its bytes as they were loaded
    PictureFacts facts;
  };
  std::size_t Checked(int index) const;  // `index`, or PictureError when there is no such picture

  EncodedPictureCache* cache_;
  int encoderThreads_ = 0;
  std::vector<Entry> entries_;
};

// Decodes the picture of an open file, read from its start, with the checks
// and caps of the picture list. Throws PictureError.
DecodedPicture DecodePictureFile(const PictureFile& file);

}  // namespace qbd
