#pragma once
// Text from outside the program, file names above all: made fit to show in
// UTF-8 output (the HTML report and the lines of --json), and turned into the
// paths that name files and back.

#include <filesystem>
#include <string>
#include <string_view>

namespace qbd {

// `bytes` as valid UTF-8, for showing. Each well-formed UTF-8 character stays
// as it is; each byte that is not part of one (a stray continuation byte, a
// cut or overlong sequence, a surrogate, a byte C0, C1 or F5 to FF) becomes a
// backslash, an x and its two hex digits in upper case. A name made on a
// Latin-1 system, the bytes 63 61 66 E9 ("café" there), shows as `caf\xE9`,
// and stays apart from `caf\xE8`, where U+FFFD for each such byte would show
// both alike. Zero bytes stay zero bytes.
//
// Only for showing: the result is no name to open. A backslash that the text
// holds already is not escaped, so the six characters `a\xE9` and the two
// bytes 61 E9 show alike. On Windows the backslash separates the folders of
// every path (and of the picture names a layout stores); Linux names rarely
// hold one; doubling each would make all those harder to read for a case
// that hardly occurs.
std::string EscapeInvalidUtf8(std::string_view bytes);

// `text` fit for a terminal: each control character that could move the
// cursor, recolour or rewrite the screen becomes visible text instead. The C0
// controls but newline and tab, and DEL, become `\x` and two hex digits in
// upper case (ESC is `\x1B`, a carriage return `\x0D`); the C1 controls
// U+0080 to U+009F, which some terminals obey as well, become `\u0080` to
// `\u009F`. Everything else stays as it is, bytes that are no UTF-8 too.
std::string EscapeControlCharacters(std::string_view text);

// The program holds every text as UTF-8, file names too: arguments, a Qt
// string's toStdString(), the names a layout stores. These two are the only
// crossings between such a text and a path. A path made straight from a
// std::string reads the bytes in the C runtime's code page on Windows, so
// "\xC3\x84rzte" would name a file "\u00C3\u0084rzte" there; the char8_t forms
// read UTF-8 on Windows and keep the bytes as they are on Linux, where a name
// that is no UTF-8 still opens the same file after a round trip.
//
// The text of a path is what the user sees, so Utf8FromPath writes it with
// the system's own separator: `C:\x\graphics\logo.png` on Windows, never
// `C:\x/graphics\logo.png` for a path put together from parts. That changes
// nothing on Linux, and nothing in what a text opens: Windows takes either
// separator.
std::filesystem::path PathFromUtf8(std::string_view text);
std::string Utf8FromPath(const std::filesystem::path& path);
// A path given as text (an argument, a Qt string) as Utf8FromPath shows it.
std::string ShownPath(std::string_view text);

}  // namespace qbd
