#pragma once
// Deflate (RFC 1951) without back-references: each block codes its bytes with
// a Huffman code made for that block alone.
//
// The residuals of a filtered photograph hardly ever repeat, so a search for
// repeats (what zlib spends most of its time on) gains almost nothing there;
// coding literals only compresses them about as well, several times faster.

#include <cstdint>
#include <span>

#include "formats/record.hpp"

namespace qbd {

// Appends `data` (not empty) to `out` as raw deflate blocks of at most
// kLiteralBlockBytes bytes each, ending on a byte boundary. With `final` the
// last block ends the stream; without, an empty stored block ends the run (as
// zlib's Z_SYNC_FLUSH does), so that another run can follow it directly.
void DeflateLiterals(std::span<const std::uint8_t> data, bool final, Bytes& out);

// Bytes per block: small enough for each block's code to follow the local
// statistics, large enough that a block's code table (about 100 bytes) costs
// little.
inline constexpr std::size_t kLiteralBlockBytes = 128 * 1024;

}  // namespace qbd
