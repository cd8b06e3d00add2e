#pragma once
// Checking a 7.0 document against everything its container promises: the
// version tag and the length; the picture count and the directory (every
// picture inside the picture area, in order, one zero byte between two
// pictures and none after the last, the last ending at the end of the file);
// every embedded picture a complete PNG (signature, chunk lengths and CRCs, a
// sane IHDR, image data that inflates to exactly the size the IHDR implies
// with a valid filter byte on every row, IEND last); the zero bytes between
// the sections; the ObjectCount; every picture named by exactly one element of
// PictureSlots of one slot that the loader visits (1 to ObjectCount - 1),
// every other element of those slots -1 and every element of the other slots
// 0; and what every slot that a conversion filled always holds.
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
// about its content is a VerifyResult.
VerifyResult Verify70(const std::filesystem::path& path);

// Checks a 7.0 document held in memory.
VerifyResult Verify70(std::span<const std::uint8_t> bytes);

}  // namespace qbd
