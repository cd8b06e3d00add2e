#pragma once
// Text of a layout (file and layout names, picture names, messages) made safe
// to stand in an HTML page: outside input never becomes markup.

#include <string>
#include <string_view>

namespace qbd {

// Text with & < > " ' escaped, for HTML text and quoted attribute values.
// Bytes that are not UTF-8 show as \xE9 (EscapeInvalidUtf8); a zero byte
// becomes U+FFFD.
std::string EscapeHtml(std::string_view text);

}  // namespace qbd
