#include "render/html_escape.hpp"

#include "formats/utf8.hpp"

namespace qbd {

std::string EscapeHtml(std::string_view text) {
  // Valid UTF-8 first, so that the bytes of a character are never split; no
  // byte of a character of two or more bytes is one of those escaped here.
  const std::string utf8 = EscapeInvalidUtf8(text);
  std::string out;
  out.reserve(utf8.size());
  for (const char c : utf8) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '\0': out += "\uFFFD"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace qbd
