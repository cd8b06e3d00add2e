#pragma once
// The picture list on Qt's image readers.
//
// Load reads a picture file and decodes it to check it, then drops the
// descriptor, and keeps the file's name, its key (device, inode, size and
// checksum of the bytes) and what the change report tells of it; Encode opens
// the file again by the same name, reads it, checks that it is the same file
// with the same bytes, and writes PNG of its pixels.
//
// Decoding once and holding one decoded picture at a time cannot both hold
// for every picture: the pixels decoded on loading would have to wait for the
// writer while every other picture is loaded. So Load keeps the pixels it
// decodes, for Encode to write without decoding them again: those of small
// pictures while all the small ones kept take at most kKeptPixelBytes, and
// beside them those of one larger picture, the last loaded, which are let go
// as soon as another picture is read. A layout of one picture, or of small
// ones and a large one loaded last, is decoded once; a large picture whose
// pixels were let go is decoded again to be encoded. A list holds, beside the
// small pictures it keeps, at most one decoded and one encoded picture at a
// time, whatever the number and size of the pictures, and an open file only
// while it reads.
//
// Given a cache, Encode takes a picture's PNG from there when another list
// (another layout of the same batch) has encoded the same file with the same
// bytes already, and Load skips the decoding of such a file that another list
// has checked; the bytes and the facts are the same either way.

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "conversion/picture_list.hpp"
#include "imaging/decode.hpp"
#include "imaging/picture_cache.hpp"

namespace qbd {

class QtPictureList final : public PictureList {
 public:
  // At most this many bytes of the pixels of small pictures are kept from
  // Load to Encode: five photographs of 1024 x 768, not one of 3000 x 2000.
  static constexpr std::int64_t kKeptPixelBytes = std::int64_t{16} << 20;

  explicit QtPictureList(EncodedPictureCache* cache = nullptr) : cache_(cache) {}

  // At most this many threads encode one picture (0: one per processor). For
  // lists that run side by side; never changes the bytes.
  void SetEncoderThreads(int threads) { encoderThreads_ = threads; }

  // From now on, Load keeps a copy of each picture at most `longestSide`
  // pixels wide and high (0: none), for drawing report cards from the
  // pictures the conversion decodes anyway. With a cache, a picture that
  // another list decoded comes from there.
  void KeepPreviews(int longestSide) { previewSide_ = longestSide; }
  bool KeepsPreviews() const { return previewSide_ > 0; }
  // The copy of picture `index`; a null picture without KeepPreviews.
  QImage Preview(int index) const;
  // What tells the bytes of picture `index` from any other (its size and
  // checksum): the same text, the same picture.
  std::string ContentKey(int index) const;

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
    QImage decoded;       // the pixels decoded on loading, while kept
    QImage preview;       // with KeepPreviews
  };
  std::size_t Checked(int index) const;  // `index`, or PictureError when there is no such picture
  void LetGoOfLarge();  // before another picture is read

  EncodedPictureCache* cache_;
  int encoderThreads_ = 0;
  int previewSide_ = 0;
  std::vector<Entry> entries_;
  std::int64_t keptBytes_ = 0;  // of the small pictures' pixels kept
  int largeKept_ = -1;          // the entry that keeps a larger picture's pixels, if any
};

// Decodes the picture of an open file, read from its start, with the checks
// and caps of the picture list. Throws PictureError.
DecodedPicture DecodePictureFile(const PictureFile& file);

}  // namespace qbd
