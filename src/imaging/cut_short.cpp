// GIF files that end before their first picture does. Qt's GIF reader fills
// what is missing with the background and reports success, so a half-copied
// picture would be embedded without complaint. (The other formats tell it
// themselves: libjpeg's and libpng's sessions, our BMP reader, and Qt's TIFF
// and WebP readers fail.)

#include "imaging/decode_detail.hpp"

namespace qbd::detail {

// Header, screen descriptor, global colour table, then extension blocks
// until the first image, whose data sub-blocks must end with a zero-length one.
bool GifCutShort(std::span<const std::uint8_t> s) {
  constexpr std::size_t kScreenEnd = 13;
  if (s.size() < kScreenEnd) return true;
  auto colour_table_bytes = [](std::uint8_t flags) -> std::size_t {
    return (flags & 0x80) ? 3u << ((flags & 0x07) + 1) : 0;
  };
  // Steps over a run of sub-blocks starting at `at`; returns the position after
  // its terminator, or s.size() + 1 when the run is not closed.
  auto skip_sub_blocks = [&](std::size_t at) {
    while (at < s.size() && s[at] != 0) at += s[at] + 1u;
    return at < s.size() ? at + 1 : s.size() + 1;
  };
  std::size_t at = kScreenEnd + colour_table_bytes(s[10]);
  while (at < s.size()) {
    const std::uint8_t block = s[at];
    if (block == 0x21) {  // extension: label, then sub-blocks
      at = skip_sub_blocks(at + 2);
    } else if (block == 0x2C) {  // image descriptor (10 bytes), colour table, LZW size, data
      if (at + 10 > s.size()) return true;
      at += 10 + colour_table_bytes(s[at + 9]) + 1;
      return skip_sub_blocks(at) > s.size();
    } else {
      return false;  // trailer or something Qt's reader will judge itself
    }
  }
  return true;
}

}  // namespace qbd::detail
