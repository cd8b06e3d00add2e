#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qbd {

// A failure of a conversion run: an arithmetic failure of a mapping, a count
// that the document cannot hold, a destination that cannot be written. The
// message describes the cause in words a user understands.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What keeps a layout from converting, as a preflight or a loader finds it.
enum class ProblemKind {
  kUnreadableLayout,   // the layout file cannot be read, or its object count cannot be
  kMissingPicture,     // a picture file that does not exist
  kUnreadablePicture,  // a picture file that exists but cannot be opened (a folder, permissions, two matches)
  kDamagedPicture,     // a picture file that cannot be decoded
  kPictureTooLarge,    // a picture over the caps on size and memory
  kPictureOutside,     // a name that leads out of the graphics folder
  kUnmappable,         // a value that the mapping into 7.0 cannot take
};

// A picture that a layout names and that the loader cannot have, in parts, so
// that a face can say what to do about it.
struct PictureFailure {
  ProblemKind kind = ProblemKind::kMissingPicture;
  int object = 0;      // the object that names the picture
  std::string name;    // the picture's name as the layout stores it, trimmed, in UTF-8
  std::string folder;  // the graphics folder it was looked for in
  std::string cause;   // what the file system or the picture list said
  int element = -1;    // the name's element of a picture set (kind 3); -1 for a single picture
};

// The loader's failure on a picture. Its message is the whole sentence:
// "object 3 names the picture "photo.jpg", looked for in /a/graphics: <cause>".
class PictureLoadError : public std::runtime_error {
 public:
  explicit PictureLoadError(PictureFailure failure);
  const PictureFailure& Failure() const { return failure_; }

 private:
  PictureFailure failure_;
};

// a + b as a signed 16-bit sum; `what` names the value in the overflow message.
std::int16_t Add16(std::int16_t a, int b, std::string_view what);

}  // namespace qbd
