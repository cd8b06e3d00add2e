#pragma once
// Checking one embedded picture as a complete PNG while it streams past:
// signature, chunk lengths, types and CRCs (zlib's crc32), a sane IHDR, the
// order of the critical chunks, image data that inflates (zlib) to exactly the
// size the IHDR implies with a valid filter byte at the start of every row,
// and IEND last. Memory stays bounded whatever the picture's size.

#include <cstdint>
#include <optional>

#include "review/byte_stream.hpp"
#include "review/verify.hpp"

namespace qbd::review {

struct PngOutcome {
  std::optional<VerifyProblem> problem;  // where: "picture <number>"
  std::int64_t end = 0;                  // without a problem: the offset just past IEND
};

// Checks the PNG that starts at the reader's offset. `declaredEnd` is where
// the picture directory says it ends (exclusive); the PNG is read by its own
// chunk lengths, so that a wrong directory entry and a damaged picture can be
// told apart: the caller compares `end` with `declaredEnd`.
PngOutcome CheckPng(StreamReader& reader, int number, std::int64_t declaredEnd);

}  // namespace qbd::review
