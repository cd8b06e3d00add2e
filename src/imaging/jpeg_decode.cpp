// JPEG through libjpeg, the format's reference decoder, which reads the
// header, tells how much the picture will take, and decodes it straight into
// the RGBA picture we return. The same session tells a file that ends before
// its picture does: libjpeg fills what is missing with grey and goes on, so
// its warnings are watched.
//
// The pixels are those of Qt's JPEG reader, which runs on the same library
// with the same settings (accurate integer DCT, smooth upsampling): colour
// pictures as libjpeg converts them, grey ones repeated in red, green and
// blue, CMYK ones (stored inverted, as Adobe writes them) turned to RGB by
// multiplying each of C, M and Y by K / 255.

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "imaging/decode_detail.hpp"

namespace qbd::detail {
namespace {

using Span = std::span<const std::uint8_t>;

// A progressive JPEG goes over every block of the picture once a scan; real
// encoders write about ten scans. More than this and the file is made to cost
// time, not to show a picture.
constexpr int kMaxJpegScans = 100;

// What libjpeg's callbacks share with us. Plain data only: libjpeg leaves our
// functions by longjmp on an error.
struct JpegSession {
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  bool ranOut;        // the data ended; libjpeg went on with an end marker of its own
  bool stoppedEarly;  // ...and the scan needed data past it
  bool tooManyScans;
  bool exifSeen;      // the first APP1 segment was looked at
  int orientation;
  char message[JMSG_LENGTH_MAX];
};

JpegSession* SessionOf(j_common_ptr info) { return static_cast<JpegSession*>(info->client_data); }

void OnError(j_common_ptr info) {
  JpegSession* session = SessionOf(info);
  (*info->err->format_message)(info, session->message);
  std::longjmp(session->jump, 1);
}

void OnMessage(j_common_ptr info, int level) {
  JpegSession* session = SessionOf(info);
  if (level >= 0) return;  // trace messages
  if (info->err->msg_code == JWRN_JPEG_EOF) session->ranOut = true;
  if (info->err->msg_code == JWRN_HIT_MARKER && session->ranOut) session->stoppedEarly = true;
}

void OnProgress(j_common_ptr info) {
  JpegSession* session = SessionOf(info);
  if (session->info.input_scan_number > kMaxJpegScans) {
    session->tooManyScans = true;
    std::longjmp(session->jump, 1);
  }
}

// The next byte of the source; libjpeg's memory source ends in an end
// marker of its own when the data runs out.
int NextByte(j_decompress_ptr info) {
  jpeg_source_mgr* source = info->src;
  if (source->bytes_in_buffer == 0 && !(*source->fill_input_buffer)(info)) return 0;
  --source->bytes_in_buffer;
  return *source->next_input_byte++;
}

// APP1: the first one, when it holds EXIF, gives the orientation, as in Qt's
// reader; every APP1 segment is stepped over without being kept.
boolean OnApp1(j_decompress_ptr info) {
  JpegSession* session = SessionOf(reinterpret_cast<j_common_ptr>(info));
  const int high = NextByte(info);
  const long length = (high << 8 | NextByte(info)) - 2;
  if (length <= 0) return TRUE;
  if (!session->exifSeen) {
    session->exifSeen = true;
    const std::size_t there = std::min(static_cast<std::size_t>(length), info->src->bytes_in_buffer);
    const Span segment(info->src->next_input_byte, there);
    if (there > 6 && std::memcmp(segment.data(), "Exif\0\0", 6) == 0)
      session->orientation = ExifOrientation(segment.subspan(6));
  }
  (*info->src->skip_input_data)(info, length);
  return TRUE;
}

// What the header says the picture costs.
struct JpegHeader {
  JDIMENSION width;
  JDIMENSION height;
  bool progressive;
  bool cmyk;
  bool supported;             // grey, colour or CMYK
  std::int64_t coefficients;  // kept for the whole picture when it comes in more than one scan
};

bool ReadHeader(JpegSession* s, Span file, JpegHeader* header) {
  if (setjmp(s->jump)) return false;
  s->info.err = jpeg_std_error(&s->errors);
  s->errors.error_exit = OnError;
  s->errors.emit_message = OnMessage;
  s->info.client_data = s;
  jpeg_create_decompress(&s->info);
  s->progress.progress_monitor = OnProgress;
  s->info.progress = &s->progress;
  // Until the picture is known to fit, libjpeg gets no more than its fixed part.
  s->info.mem->max_memory_to_use = kPictureFixedMemory;
  jpeg_mem_src(&s->info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_set_marker_processor(&s->info, JPEG_APP0 + 1, OnApp1);
  jpeg_read_header(&s->info, TRUE);
  header->width = s->info.image_width;
  header->height = s->info.image_height;
  header->progressive = s->info.progressive_mode;
  const J_COLOR_SPACE space = s->info.jpeg_color_space;
  header->cmyk = space == JCS_CMYK || space == JCS_YCCK;
  header->supported = header->cmyk || space == JCS_GRAYSCALE || space == JCS_YCbCr || space == JCS_RGB;
  // libjpeg's coefficient arrays: the blocks of 8 x 8 samples of each
  // component, rounded up to whole units of its sampling factors, at 64
  // coefficients of 2 bytes.
  header->coefficients = 0;
  if (jpeg_has_multiple_scans(&s->info))
    for (int c = 0; c < s->info.num_components; ++c) {
      const jpeg_component_info& component = s->info.comp_info[c];
      const auto round_up = [](std::int64_t n, std::int64_t unit) { return (n + unit - 1) / unit * unit; };
      header->coefficients += round_up(component.width_in_blocks, component.h_samp_factor) *
                              round_up(component.height_in_blocks, component.v_samp_factor) * DCTSIZE2 *
                              static_cast<std::int64_t>(sizeof(JCOEF));
    }
  return true;
}

// Decodes every row into `pixels`; `incomplete` tells a progressive picture
// whose last scans are missing (some coefficient never reached its full
// precision).
bool ReadPixels(JpegSession* s, const JpegHeader* header, std::int64_t memory, std::uint8_t* pixels,
                std::size_t stride, bool* incomplete) {
  if (setjmp(s->jump)) return false;
  s->info.mem->max_memory_to_use = memory;
  s->info.out_color_space = header->cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&s->info);
  if (s->info.output_components != 4 || s->info.output_width != header->width) ERREXIT(&s->info, JERR_CONVERSION_NOTIMPL);
  if (s->info.progressive_mode && s->info.coef_bits != nullptr)
    for (int c = 0; c < s->info.num_components; ++c)
      for (int k = 0; k < DCTSIZE2; ++k) *incomplete = *incomplete || s->info.coef_bits[c][k] != 0;
  while (s->info.output_scanline < s->info.output_height) {
    JSAMPROW row = pixels + std::size_t{s->info.output_scanline} * stride;
    jpeg_read_scanlines(&s->info, &row, 1);
    if (header->cmyk)
      for (JDIMENSION x = 0; x < header->width; ++x, row += 4) {
        const unsigned k = row[3];
        row[0] = static_cast<JSAMPLE>(k * row[0] / 255);
        row[1] = static_cast<JSAMPLE>(k * row[1] / 255);
        row[2] = static_cast<JSAMPLE>(k * row[2] / 255);
        row[3] = 255;
      }
  }
  return true;
}

// Owns the session, whose libjpeg state is freed however decoding ends.
class JpegDecoder {
 public:
  JpegDecoder() { std::memset(&session_, 0, sizeof session_); }
  ~JpegDecoder() { jpeg_destroy_decompress(&session_.info); }  // safe before creation too: its memory manager is null
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;
  JpegSession* session() { return &session_; }

 private:
  JpegSession session_;
};

}  // namespace

DecodedPicture DecodeJpeg(Span file, const std::filesystem::path& name) {
  JpegDecoder decoder;
  JpegSession* s = decoder.session();
  s->orientation = 1;
  const auto fail = [&]() {
    if (s->tooManyScans)
      Fail(name, "the JPEG picture comes in more than " + std::to_string(kMaxJpegScans) + " scans");
    if (s->ranOut) Fail(name, kCutShortCause);
    Fail(name, std::string("the picture cannot be decoded (") + s->message + ")");
  };
  JpegHeader header{};
  if (!ReadHeader(s, file, &header)) fail();
  if (!header.supported)
    Fail(name, "the picture cannot be decoded (a JPEG of " + std::to_string(s->info.num_components) +
                   " colour channels that are neither grey, colour nor CMYK)");
  const PictureMemory memory = EstimateMemory({header.width, header.height,
                                               header.progressive ? "a progressive JPEG" : "a JPEG",
                                               static_cast<std::int64_t>(file.size()), 0, header.coefficients, true});
  CheckPictureMemory(name, memory);
  CheckDimensions(name, header.width, header.height);

  DecodedPicture picture;
  picture.format = "jpeg";
  picture.image = QImage(static_cast<int>(header.width), static_cast<int>(header.height), QImage::Format_RGBA8888);
  if (picture.image.isNull()) Fail(name, "there is not enough memory to decode the picture");
  bool incomplete = false;
  if (!ReadPixels(s, &header, header.coefficients + kPictureFixedMemory, picture.image.bits(),
                  static_cast<std::size_t>(picture.image.bytesPerLine()), &incomplete))
    fail();
  if (incomplete || s->stoppedEarly) Fail(name, kCutShortCause);
  picture.orientation = s->orientation;
  return picture;
}

}  // namespace qbd::detail
