#pragma once
// Checking a 7.0 document, by one of two profiles.
//
// The container's promises, which every 7.0 document keeps: the version tag
// and the length; the picture count and the directory (every picture inside
// the picture area, in order, one zero byte between two pictures and none
// after the last, the last ending at the end of the file); every embedded
// picture a complete PNG (signature, chunk lengths and CRCs, a sane IHDR,
// image data that inflates to exactly the size the IHDR implies with a valid
// filter byte on every row, IEND last); the zero bytes between the sections;
// an ObjectCount of at most the 51 object slots; and every picture named by
// exactly one element of PictureSlots of one object in use, no element
// naming a picture that does not exist. The objects whose PictureSlots name
// pictures are 1 to ObjectCount - 1; object 0 and the objects from
// ObjectCount on name none, whatever their PictureSlots hold. Values that the
// records allow are no problem, whatever a conversion would write.
//
// Strict: also everything a conversion writes, which a conversion checks its
// own output against: an ObjectCount no larger than a legacy layout's; every
// element of PictureSlots of an object that names pictures -1 or a picture
// number, and of every other object 0; slots 0 to 20 filled; and what every
// slot that a conversion filled always holds (Color2 white, whole Left and
// Top, Value9 1, Value13 6, blank parameters and Text3, ...).
//
// The file is read once, front to back, in bounded memory: the picture area is
// streamed and its image data inflated piece by piece, so a document of 2 GiB
// needs no more memory than an empty one. Any input ends in a result; none
// makes the check crash or loop.
//
// Offsets are 0-based byte offsets from the start of the file (the byte at
// offset 0 is at position 1).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace qbd {

// Which promises a check holds a document to.
enum class VerifyProfile {
  kContainer,  // what every 7.0 document keeps by its container
  kStrict,     // that, and everything a conversion writes
};

struct VerifyProblem {
  std::int64_t offset = 0;  // 0-based byte offset of the first byte found wrong
  std::string where;        // "header", "directory entry 2", "gap", "object 5", "picture 3", "file"
  std::string what;         // what is wrong, e.g. "CRC mismatch in chunk IDAT"

  // "picture 3 at offset 412345: CRC mismatch in chunk IDAT"
  std::string Text() const;
  bool operator==(const VerifyProblem&) const = default;
};

struct VerifyResult {
  int pictureCount = 0;                  // as the header says, once it has been found sane
  // The first problem found, none when sound. The checks run front to back
  // through the file: the tag, the length of the record part, the object
  // count, the picture count and directory, the gaps, the object table (a picture that no slot
  // names is reported last, at its directory entry), then each picture and the
  // zero byte after it.
  std::optional<VerifyProblem> problem;

  bool Sound() const { return !problem.has_value(); }
  // "sound (3 pictures)", or the problem's Text().
  std::string Text() const;
};

// Checks the 7.0 document in the file at `path`. Throws FileError (from
// formats/record_file.hpp) when the file cannot be opened or read; everything
// about its content is a VerifyResult. Strict unless told otherwise, so that
// a conversion's check of its own output never loses a rule by omission.
VerifyResult Verify70(const std::filesystem::path& path, VerifyProfile profile = VerifyProfile::kStrict);

// Checks a 7.0 document held in memory.
VerifyResult Verify70(std::span<const std::uint8_t> bytes, VerifyProfile profile = VerifyProfile::kStrict);

}  // namespace qbd
