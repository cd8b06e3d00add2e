#include "imaging/cut_short.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <initializer_list>

// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "imaging/decode_memory.hpp"

namespace qbd {
namespace {

using Span = std::span<const std::uint8_t>;

std::uint32_t ReadU16Be(Span s, std::size_t at) { return std::uint32_t{s[at]} << 8 | s[at + 1]; }
std::uint32_t ReadU16Le(Span s, std::size_t at) { return s[at] | std::uint32_t{s[at + 1]} << 8; }
std::uint32_t ReadU32Le(Span s, std::size_t at) { return ReadU16Le(s, at) | ReadU16Le(s, at + 2) << 16; }

// JPEG without an end marker: libjpeg, the format's reference decoder, reads
// the scan data (at an eighth of the size, which skips most of the work) and
// tells whether it stopped early. Plain data only: libjpeg leaves
// ScanStopsEarly by longjmp on an error.
struct JpegCheck {
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  std::jmp_buf jump;
  bool ran_out;        // the data ended; libjpeg went on with an end marker of its own
  bool stopped_early;  // ...and the scan needed data past it
};

void OnJpegError(j_common_ptr info) { std::longjmp(static_cast<JpegCheck*>(info->client_data)->jump, 1); }

void OnJpegMessage(j_common_ptr info, int level) {
  auto* check = static_cast<JpegCheck*>(info->client_data);
  if (level >= 0) return;  // trace messages
  if (info->err->msg_code == JWRN_JPEG_EOF) check->ran_out = true;
  if (info->err->msg_code == JWRN_HIT_MARKER && check->ran_out) check->stopped_early = true;
}

// True when the scan data stops before the picture is whole, or the file
// before its scan data; false when the picture is whole or libjpeg finds the
// file damaged in some other way (Qt's reader, on the same library, then
// says why).
bool ScanStopsEarly(JpegCheck* check, Span s) {
  check->info.err = jpeg_std_error(&check->errors);
  check->errors.error_exit = OnJpegError;
  check->errors.emit_message = OnJpegMessage;
  check->info.client_data = check;
  if (setjmp(check->jump)) {
    jpeg_destroy_decompress(&check->info);  // also safe before it was created: its memory manager is null
    return check->ran_out;  // an error that came of the missing rest of the file
  }
  jpeg_create_decompress(&check->info);
  // libjpeg fails rather than go past the budget of a whole conversion (it
  // has no backing store to spill to).
  check->info.mem->max_memory_to_use = kPictureMemoryBudget;
  jpeg_mem_src(&check->info, s.data(), static_cast<unsigned long>(s.size()));
  jpeg_read_header(&check->info, TRUE);
  check->info.scale_num = 1;
  check->info.scale_denom = 8;
  check->info.dct_method = JDCT_IFAST;
  check->info.do_fancy_upsampling = FALSE;
  // A progressive picture is read whole here; its last scans are missing
  // when some coefficient never reached its full precision.
  jpeg_start_decompress(&check->info);
  bool incomplete = false;
  if (check->info.progressive_mode && check->info.coef_bits != nullptr)
    for (int c = 0; c < check->info.num_components; ++c)
      for (int k = 0; k < DCTSIZE2; ++k) incomplete = incomplete || check->info.coef_bits[c][k] != 0;
  JSAMPARRAY row = (*check->info.mem->alloc_sarray)(
      reinterpret_cast<j_common_ptr>(&check->info), JPOOL_IMAGE,
      check->info.output_width * static_cast<JDIMENSION>(check->info.output_components), 1);
  while (check->info.output_scanline < check->info.output_height) jpeg_read_scanlines(&check->info, row, 1);
  jpeg_destroy_decompress(&check->info);
  return incomplete || check->stopped_early;
}

// JPEG: walk the markers after SOI, stepping over each segment by its length
// (so an embedded thumbnail's EOI is never seen) and over entropy-coded data,
// where 0xFF only occurs stuffed (FF 00) or as a restart marker. Without an
// end marker, the scan data decides: a file whose end marker alone is
// damaged or missing still holds the whole picture.
bool JpegCutShort(Span s) {
  constexpr std::uint8_t kEoi = 0xD9;
  std::size_t at = 2;
  while (at < s.size()) {
    if (s[at] != 0xFF) {  // entropy-coded data or stray bytes
      ++at;
      continue;
    }
    while (at < s.size() && s[at] == 0xFF) ++at;  // fill bytes
    if (at == s.size()) break;
    const std::uint8_t marker = s[at++];
    if (marker == kEoi) return false;
    const bool stands_alone = marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8);
    if (stands_alone) continue;
    if (at + 2 > s.size()) break;
    at += ReadU16Be(s, at);
  }
  JpegCheck check{};
  return ScanStopsEarly(&check, s);
}

// GIF: header, screen descriptor, global colour table, then extension blocks
// until the first image, whose data sub-blocks must end with a zero-length one.
bool GifCutShort(Span s) {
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

// BMP: only uncompressed and bit-field bitmaps have a pixel array whose size
// follows from the header; compressed ones are left to the reader.
bool BmpCutShort(Span s) {
  constexpr std::size_t kFileHeader = 14;
  if (s.size() < kFileHeader + 16) return true;
  const std::uint32_t pixels_at = ReadU32Le(s, 10);
  const std::uint32_t info_size = ReadU32Le(s, 14);
  std::uint64_t width, height, bits;
  if (info_size == 12) {  // OS/2 header: 16-bit sizes, never compressed
    width = ReadU16Le(s, 18);
    height = ReadU16Le(s, 20);
    bits = ReadU16Le(s, 24);
  } else {
    if (s.size() < kFileHeader + 20) return true;
    constexpr std::uint32_t kRgb = 0, kBitFields = 3, kAlphaBitFields = 6;
    const std::uint32_t compression = ReadU32Le(s, 30);
    if (compression != kRgb && compression != kBitFields && compression != kAlphaBitFields) return false;
    width = ReadU32Le(s, 18);
    const auto signed_height = static_cast<std::int32_t>(ReadU32Le(s, 22));  // negative: top-down rows
    height = signed_height < 0 ? 0 - static_cast<std::int64_t>(signed_height) : signed_height;
    bits = ReadU16Le(s, 28);
  }
  if (pixels_at > s.size()) return true;
  const std::uint64_t row_bytes = (width * bits + 31) / 32 * 4;
  if (row_bytes == 0) return false;  // nonsense the reader will reject
  return (s.size() - pixels_at) / row_bytes < height;
}

}  // namespace

bool IsCutShort(Span file) {
  const auto starts_with = [&](std::initializer_list<std::uint8_t> magic) {
    return file.size() >= magic.size() && std::equal(magic.begin(), magic.end(), file.begin());
  };
  if (starts_with({0xFF, 0xD8})) return JpegCutShort(file);
  if (starts_with({'G', 'I', 'F', '8'})) return GifCutShort(file);
  if (starts_with({'B', 'M'})) return BmpCutShort(file);
  return false;
}

}  // namespace qbd
