/*
 * Turns single field values into dump text: fixed-width bytes become a quoted, escaped string with
 * its padding counted, and a double the shortest decimal that reads back the same.
 */
#include "formats/dump.hpp"

#include <cstdio>

namespace qbd {

std::string DescribeText(std::string_view win1252) {
  // An empty view also returns here, so back() below has a character to look at.
  if (win1252.find_first_not_of('\0') == std::string_view::npos) {
    std::string zeros = std::to_string(win1252.size());
    zeros.insert(0, 1, '<');
    return zeros + " zero bytes>";
  }
  // Only the run of the very last character is cut: AB, a zero byte and two blanks give "AB\0" + 2
  // blanks.
  const auto end = win1252.find_last_not_of(win1252.back()) + 1;
  const auto tail = (win1252.back() == ' ' || win1252.back() == '\0') ? win1252.size() - end : 0;
  std::string out = "\"";
  for (const char c : DecodeWin1252(win1252.substr(0, win1252.size() - tail))) {
    switch (c) {
      case '\0': out += "\\0"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  out += "\"";
  if (tail > 0) out += " + " + std::to_string(tail) + (win1252.back() == ' ' ? " blanks" : " zero bytes");
  return out;
}

std::string DescribeNumber(double value) {
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  // to_chars writes no terminating zero, so result.ptr marks the end.
  return std::string(buffer.data(), result.ptr);
}

}  // namespace qbd
