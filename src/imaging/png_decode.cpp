// PNG through libpng, the format's reference library: Qt 6.4's own reader
// scrambles 16-bit RGB pictures with a colour key (tRNS).
//
// Every colour type and bit depth comes out as 8-bit RGBA, decoded row by row
// straight into the one picture we return. 16-bit samples are reduced with
// png_set_scale_16, which rounds exactly (v * 255 / 65535, to the nearest);
// colour keys become alpha at the file's own depth, before that reduction.
// Gamma and colour profiles are not applied: the samples are taken as stored.

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "imaging/decode_detail.hpp"

namespace qbd::detail {
namespace {

// What libpng's callbacks share with us. Plain data only: libpng leaves our
// functions by longjmp on an error.
struct PngSource {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
  bool ran_out;       // the file ended where libpng needed more
  char message[160];  // libpng's error message
};

void OnError(png_structp png, png_const_charp message) {
  auto* source = static_cast<PngSource*>(png_get_error_ptr(png));
  std::snprintf(source->message, sizeof source->message, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep out, std::size_t length) {
  auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
  if (source->size - source->at < length) {
    source->ran_out = true;
    png_error(png, "the file ends early");
  }
  std::memcpy(out, source->data + source->at, length);
  source->at += length;
}

struct PngHeader {
  png_uint_32 width;
  png_uint_32 height;
  int passes;
};

// Reads the chunks before the pixels and sets up the conversion to 8-bit
// RGBA. No object with a destructor may live here (see PngSource).
bool ReadHeader(png_structp png, png_infop info, PngHeader* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  const int colour_type = png_get_color_type(png, info);
  const int bit_depth = png_get_bit_depth(png, info);
  if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colour_type == PNG_COLOR_TYPE_GRAY && bit_depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (bit_depth == 16) png_set_scale_16(png);
  if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (!(colour_type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  header->passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  if (png_get_rowbytes(png, info) != std::size_t{header->width} * 4) png_error(png, "unexpected row layout");
  return true;
}

// Reads every row (every pass of an interlaced picture) into `pixels`.
bool ReadRows(png_structp png, const PngHeader* header, std::uint8_t* pixels, std::size_t stride) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (int pass = 0; pass < header->passes; ++pass)
    for (png_uint_32 y = 0; y < header->height; ++y) png_read_row(png, pixels + y * stride, nullptr);
  return true;
}

// Reads the chunks after the pixels: the checksum of the last image data and
// a late eXIf chunk.
bool ReadEnd(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_end(png, info);
  return true;
}

int OrientationOf(png_structp png, png_infop info) {
#ifdef PNG_eXIf_SUPPORTED
  png_uint_32 length = 0;
  png_bytep exif = nullptr;
  if (png_get_eXIf_1(png, info, &length, &exif) && exif != nullptr) return ExifOrientation({exif, length});
#endif
  return 1;
}

// Owns libpng's read and info structures.
class PngReader {
 public:
  explicit PngReader(PngSource* source) {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, source, OnError, OnWarning);
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~PngReader() { png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr); }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

std::uint32_t ReadU32Be(std::span<const std::uint8_t> s, std::size_t at) {
  return std::uint32_t{s[at]} << 24 | std::uint32_t{s[at + 1]} << 16 | std::uint32_t{s[at + 2]} << 8 | s[at + 3];
}

}  // namespace

DecodedPicture DecodePng(std::span<const std::uint8_t> file, const std::filesystem::path& name) {
  // The size from the header, checked before libpng sees the file (its own
  // limits below say the same, but in words of its own).
  constexpr std::size_t kIhdrSizeEnd = 8 + 8 + 8;
  if (file.size() >= kIhdrSizeEnd && std::memcmp(file.data() + 12, "IHDR", 4) == 0)
    CheckDimensions(name, ReadU32Be(file, 16), ReadU32Be(file, 20));

  PngSource source{file.data(), file.size(), 0, false, {}};
  PngReader reader(&source);
  if (reader.info() == nullptr) Fail(name, "there is not enough memory to decode the picture");
  png_structp png = reader.png();
  png_set_read_fn(png, &source, OnRead);
  png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);
  png_set_chunk_malloc_max(png, 8u << 20);  // text, profiles and the like
  // A checksum that does not match refuses the file, also in chunks that
  // libpng would otherwise drop with a warning (a colour key is one).
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);

  const auto fail_with_libpng = [&]() {
    if (source.ran_out) Fail(name, kCutShortCause);
    Fail(name, std::string("the PNG file is damaged (") + source.message + ")");
  };
  PngHeader header{};
  if (!ReadHeader(png, reader.info(), &header)) fail_with_libpng();
  CheckDimensions(name, header.width, header.height);

  DecodedPicture picture;
  picture.format = "png";
  picture.image = QImage(static_cast<int>(header.width), static_cast<int>(header.height), QImage::Format_RGBA8888);
  if (picture.image.isNull()) Fail(name, "there is not enough memory to decode the picture");
  // Interlaced pictures combine their passes into rows read before.
  if (header.passes > 1) picture.image.fill(0);
  if (!ReadRows(png, &header, picture.image.bits(), static_cast<std::size_t>(picture.image.bytesPerLine())))
    fail_with_libpng();
  // Once every row is in, only the file's end may be missing: the picture is
  // whole, so that alone does not refuse it.
  if (!ReadEnd(png, reader.info()) && !source.ran_out) fail_with_libpng();
  picture.orientation = OrientationOf(png, reader.info());
  return picture;
}

}  // namespace qbd::detail
