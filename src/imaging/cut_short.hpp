#pragma once
// Detection of picture files that end before their picture does.
//
// Qt's JPEG, GIF and BMP readers fill what is missing at the end of a file
// with grey or black and report success, so a half-copied photograph would be
// embedded without complaint. The other formats we read (PNG, TIFF, WebP,
// TGA) make Qt's reader fail by themselves.

#include <cstdint>
#include <span>

namespace qbd {

// True when `file` is a JPEG whose scan data stops before its picture is
// whole (its end marker alone may be missing or damaged), a GIF
// whose first image's data is not closed, or an uncompressed BMP whose pixel
// rows run past the end. False for complete files and for other formats.
bool IsCutShort(std::span<const std::uint8_t> file);

}  // namespace qbd
