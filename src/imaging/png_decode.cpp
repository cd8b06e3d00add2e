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
// libpng refuses sides beyond this before reading further.
constexpr png_uint_32 kMaxLibpngSide = 1u << 16;
// Ancillary chunks libpng knows and we do not use.
constexpr png_byte kUnusedChunks[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0hIST\0bKGD\0cHRM\0gAMA\0sRGB\0sBIT\0pCAL\0sCAL\0oFFs\0pHYs\0tIME";
constexpr int kUnusedChunkCount = 16;
// Chunks libpng keeps in memory (none of those above): a few.
constexpr png_uint_32 kChunkCacheMax = 16;
// The largest chunk libpng allocates for: an EXIF block.
constexpr png_alloc_size_t kChunkMallocMax = 1u << 20;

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
  int bitDepth;
  bool alpha;  // an alpha channel or a colour key
  int passes;
};

// Reads the chunks before the pixels, which gives the size of the picture.
// No object with a destructor may live here (see PngSource).
bool ReadInfo(png_structp png, png_infop info, PngHeader* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  header->bitDepth = png_get_bit_depth(png, info);
  header->alpha = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS);
  return true;
}

// Sets up the conversion of every colour type and depth to 8-bit RGBA.
bool SetUpRows(png_structp png, png_infop info, PngHeader* header) {
  if (setjmp(png_jmpbuf(png))) return false;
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

}  // namespace

DecodedPicture DecodePng(std::span<const std::uint8_t> file, const std::filesystem::path& name) {
  PngSource source{file.data(), file.size(), 0, false, {}};
  PngReader reader(&source);
  if (reader.info() == nullptr) Fail(name, "there is not enough memory to decode the picture");
  png_structp png = reader.png();
  png_set_read_fn(png, &source, OnRead);
  // libpng's own ceiling on the sides, above ours so that the message that
  // refuses a picture is ours, with its size.
  png_set_user_limits(png, kMaxLibpngSide, kMaxLibpngSide);
  // Of the chunks beside the pixels only the colour key and the EXIF block
  // are used. Text (compressed or not), colour profiles, suggested palettes
  // and chunks libpng does not know are stepped over by their length, their
  // checksum checked: never inflated, never kept.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kUnusedChunks, kUnusedChunkCount);
  png_set_chunk_cache_max(png, kChunkCacheMax);
  png_set_chunk_malloc_max(png, kChunkMallocMax);  // an EXIF block at most
  // A checksum that does not match refuses the file, also in chunks that
  // libpng would otherwise drop with a warning (a colour key is one).
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);

  const auto fail_with_libpng = [&]() {
    if (source.ran_out) Fail(name, kCutShortCause);
    Fail(name, std::string("the PNG file is damaged (") + source.message + ")");
  };
  PngHeader header{};
  if (!ReadInfo(png, reader.info(), &header)) fail_with_libpng();
  // libpng decodes row by row straight into the RGBA picture.
  CheckPictureMemory(name, EstimateMemory({header.width, header.height, header.bitDepth == 16 ? "a 16-bit PNG" : "a PNG",
                                           static_cast<std::int64_t>(file.size()), 0, 0, !header.alpha}));
  CheckDimensions(name, header.width, header.height);
  if (!SetUpRows(png, reader.info(), &header)) fail_with_libpng();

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
