#pragma once
// Windows-1252, the code page of every text stored in a QBD document.
//
// Text inside the program is UTF-8; text on disk is one byte per character in
// Windows-1252. The five byte values that the code page leaves undefined (81, 8D,
// 8F, 90, 9D) decode to the C1 control of the same value and encode back to the
// same byte, so decoding and encoding any byte string is lossless.

#include <string>
#include <string_view>

namespace qbd {

// Stored in place of a character that Windows-1252 cannot represent, and of
// every byte of malformed UTF-8.
inline constexpr char kWin1252Replacement = '?';

// UTF-8 to Windows-1252, one byte per character.
std::string EncodeWin1252(std::string_view utf8);

// Windows-1252 to UTF-8. Zero bytes stay zero bytes.
std::string DecodeWin1252(std::string_view bytes);

// Removes blanks (byte 20) from both ends; zero bytes and other characters stay.
std::string_view TrimBlanks(std::string_view text);

}  // namespace qbd
