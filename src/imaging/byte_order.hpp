#pragma once
// Numbers stored in picture files, read from a span of bytes. The one place
// in src/imaging where byte order is spelled out; every caller checks that
// the bytes are there first.

#include <cstddef>
#include <cstdint>
#include <span>

namespace qbd::bytes {

using Span = std::span<const std::uint8_t>;

inline std::uint32_t U16Le(Span s, std::size_t at) { return s[at] | std::uint32_t{s[at + 1]} << 8; }
inline std::uint32_t U32Le(Span s, std::size_t at) { return U16Le(s, at) | U16Le(s, at + 2) << 16; }
inline std::uint32_t U16Be(Span s, std::size_t at) { return std::uint32_t{s[at]} << 8 | s[at + 1]; }
inline std::uint32_t U32Be(Span s, std::size_t at) { return U16Be(s, at) << 16 | U16Be(s, at + 2); }

// Either order, as a TIFF structure (EXIF) says which it uses.
inline std::uint32_t U16(Span s, std::size_t at, bool little) { return little ? U16Le(s, at) : U16Be(s, at); }
inline std::uint32_t U32(Span s, std::size_t at, bool little) { return little ? U32Le(s, at) : U32Be(s, at); }

}  // namespace qbd::bytes
