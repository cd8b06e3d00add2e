#pragma once
// The picture list of one document, as the conversion uses it: the loader
// appends the pictures that the layout names, numbered from 0 in the order of
// appending; the writer encodes each of them once.
//
// A picture enters the list as a file that is already open (see
// picture_names.hpp). The list holds it open only while it reads it: once to
// check it on loading, and again, opened anew by the same name, to encode it;
// the file encoded must then be the same file with the same bytes as the one
// checked, or the picture fails. So a layout of 51 pictures holds one
// descriptor at a time, however many layouts convert side by side.
//
// An implementation decodes a picture once where it can, holds at most one
// decoded picture in memory at a time beside the few small ones it keeps from
// loading to encoding (a bounded number of bytes), whatever the number and
// size of the pictures, and encodes the same picture to the same bytes every
// time.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "formats/record.hpp"
#include "platform/files.hpp"

namespace qbd {

// A picture that cannot be loaded or encoded; the message names the file and
// the cause.
class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An open file that is closed when its owner goes. The handles alive are
// counted, so that an opening that finds the process out of descriptors can
// wait for one of them to close (see picture_names.hpp).
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(platform::File file);
  FileHandle(FileHandle&& other) noexcept : file_(std::move(other.file_)) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  const platform::File& file() const { return file_; }
  platform::NativeHandle get() const { return file_.get(); }
  explicit operator bool() const { return static_cast<bool>(file_); }

 private:
  platform::File file_;
};

// A picture file, open for reading: always a regular file, opened without
// blocking and never through a link that leads out of the graphics folder.
struct PictureFile {
  FileHandle handle;
  std::filesystem::path path;  // for messages: the graphics folder, then `file`
  std::string name;            // as the layout stores it, in UTF-8
  std::string file;            // the file it resolved to, relative to graphics/, as Utf8FromPath shows paths
  // Opens the file again by the same name, with the same checks; throws
  // PictureError. Empty: the handle is kept open instead.
  std::function<FileHandle()> reopen;
};

// What the change report tells about one picture.
struct PictureFacts {
  std::string name;          // as stored in the layout, UTF-8
  std::string file;          // the file it resolved to, relative to graphics/
  std::string format;        // "png", "jpeg", "bmp", ...
  int width = 0;             // pixels
  int height = 0;
  int orientation = 1;       // EXIF orientation as stored, 1 when the file has none
  std::int64_t bytes = 0;    // PNG bytes of the last Encode, 0 before the first
};

class PictureList {
 public:
  virtual ~PictureList() = default;

  // Checks that `file` holds a picture that can be decoded and appends it,
  // keeping the file open. Throws PictureError.
  virtual void Load(PictureFile file) = 0;
  virtual int Count() const = 0;
  // Picture `index` (0 to Count() - 1) encoded as PNG of 32-bit RGBA pixels,
  // from the file that was loaded, provided it has not changed since. Throws
  // PictureError.
  virtual Bytes Encode(int index) = 0;
  // Picture `index` as loaded, and the size of its last encoding. Throws
  // PictureError when there is no such picture.
  virtual PictureFacts Facts(int index) const = 0;
  // Empties the list and closes its files.
  virtual void Clear() = 0;
};

}  // namespace qbd
