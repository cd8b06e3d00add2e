#pragma once
// The picture list of one document, as the conversion uses it: the loader
// appends the pictures that the layout names, numbered from 0 in the order of
// appending; the writer encodes each of them once.
//
// An implementation holds at most one decoded picture in memory at a time,
// whatever the number and size of the pictures, and encodes the same picture to
// the same bytes every time.

#include <filesystem>
#include <stdexcept>

#include "formats/record.hpp"

namespace qbd {

// A picture that cannot be loaded or encoded; the message names the file and
// the cause.
class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PictureList {
 public:
  virtual ~PictureList() = default;

  // Checks that the file at `path` is a picture that can be decoded and
  // appends it. Throws PictureError.
  virtual void Load(const std::filesystem::path& path) = 0;
  virtual int Count() const = 0;
  // Picture `index` (0 to Count() - 1) encoded as PNG of 32-bit RGBA pixels.
  // Throws PictureError.
  virtual Bytes Encode(int index) = 0;
  virtual void Clear() = 0;
};

}  // namespace qbd
