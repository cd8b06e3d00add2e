// TIFF headers through libtiff, the format's reference library, which Qt's
// TIFF reader runs on too: the fields of the first directory as libtiff takes
// them, and the strips or tiles checked against the file before Qt's reader
// allocates for them.
//
// Grey TIFF pictures with an alpha channel are decoded here: Qt's TIFF reader
// drops their alpha. libtiff's own RGBA interface would premultiply the
// alpha, so the samples are read as stored, row by row, straight into the
// picture we return.

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/decode_detail.hpp"

namespace qbd::detail {
namespace {

using Span = std::span<const std::uint8_t>;

// What libtiff may allocate at once: a strip as stored is at most the file.
constexpr tmsize_t kMaxTiffAllocation = kMaxPictureFileBytes;
// Strips or tiles at most: tiles of 16 x 16 pixels (the smallest the format
// allows) over the largest picture, each looked at once.
constexpr std::uint32_t kMaxTiffUnits = 1u << 20;

struct TiffSource {
  Span file;
  std::uint64_t at = 0;
  std::string error;     // libtiff's first error message
  bool ranOut = false;  // a read went past the end of the file
};

tmsize_t OnRead(thandle_t handle, void* out, tmsize_t length) {
  auto* source = static_cast<TiffSource*>(handle);
  if (length < 0) return 0;
  if (source->at >= source->file.size() || source->file.size() - source->at < static_cast<std::uint64_t>(length))
    source->ranOut = true;
  if (source->at >= source->file.size()) return 0;
  const auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(length), source->file.size() - source->at);
  std::memcpy(out, source->file.data() + source->at, n);
  source->at += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t OnWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t OnSeek(thandle_t handle, toff_t offset, int whence) {
  auto* source = static_cast<TiffSource*>(handle);
  const std::uint64_t base = whence == SEEK_CUR ? source->at : whence == SEEK_END ? source->file.size() : 0;
  source->at = base + offset;
  return source->at;
}
int OnClose(thandle_t) { return 0; }
toff_t OnSize(thandle_t handle) { return static_cast<TiffSource*>(handle)->file.size(); }
int OnMap(thandle_t, void**, toff_t*) { return 0; }
void OnUnmap(thandle_t, void*, toff_t) {}

int OnError(TIFF*, void* user_data, const char*, const char* format, va_list args) {
  auto* source = static_cast<TiffSource*>(user_data);
  if (source->error.empty()) {
    char text[200];
    std::vsnprintf(text, sizeof text, format, args);
    source->error = text;
  }
  return 1;  // handled: nothing goes to standard error
}
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

}  // namespace

bool DecodeTiff(Span file, const std::filesystem::path& name, DecodedPicture& picture, std::int64_t& working) {
  TiffSource source{file, 0, {}, false};
  const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) Fail(name, "there is not enough memory to decode the picture");
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &source);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &source);
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxTiffAllocation);
  // "m": read through OnRead, never map.
  const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFClientOpenExt(PathText(name).c_str(), "rm", &source, OnRead, OnWrite,
                                                                 OnSeek, OnClose, OnSize, OnMap, OnUnmap, options.get()));
  const auto damaged = [&]() {
    if (source.ranOut) Fail(name, kCutShortCause);
    Fail(name, "the TIFF file is damaged (" + (source.error.empty() ? std::string("it cannot be read") : source.error) + ")");
  };
  if (!tiff) damaged();
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 0, samples = 0, photometric = 0, planar = PLANARCONFIG_CONTIG, sample_format = SAMPLEFORMAT_UINT;
  std::uint16_t extra_count = 0;
  std::uint16_t* extra = nullptr;
  TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLEFORMAT, &sample_format);
  TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  CheckDimensions(name, width, height);

  // The strips or tiles: each within the file, and as many as the picture
  // can have.
  const bool tiled = TIFFIsTiled(tiff.get()) != 0;
  const std::uint32_t units = tiled ? TIFFNumberOfTiles(tiff.get()) : TIFFNumberOfStrips(tiff.get());
  if (units > kMaxTiffUnits)
    Fail(name, "the TIFF picture is cut into too many " + std::string(tiled ? "tiles" : "strips") + " (" +
                   std::to_string(units) + ")");
  // A strip or tile decoded, from the fields, without overflow (libtiff's
  // own sizes are 0 where they would overflow).
  std::uint32_t unit_width = width, unit_height = height, rows_per_strip = height;
  if (tiled) {
    TIFFGetField(tiff.get(), TIFFTAG_TILEWIDTH, &unit_width);
    TIFFGetField(tiff.get(), TIFFTAG_TILELENGTH, &unit_height);
  } else {
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    unit_height = std::min(rows_per_strip, height);
  }
  const std::int64_t unit_bytes =
      SaturatingMul(SaturatingMul(unit_width, unit_height), SaturatingMul(samples, bits)) / 8;
  for (std::uint32_t unit = 0; unit < units; ++unit) {
    int error = 0;
    const std::uint64_t at = TIFFGetStrileOffsetWithErr(tiff.get(), unit, &error);
    const std::uint64_t count = TIFFGetStrileByteCountWithErr(tiff.get(), unit, &error);
    if (error != 0) damaged();
    if (count > file.size() || at > file.size() - count) Fail(name, kCutShortCause);
  }
  // A strip or tile as stored and as decoded.
  working = SaturatingMul(unit_bytes, 2);

  // Only grey pictures with extra channels are decoded here.
  if (!((photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) && samples > 1)) return false;
  const bool alpha = extra_count == 1 && extra != nullptr && (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA);
  const bool premultiplied = alpha && extra[0] == EXTRASAMPLE_ASSOCALPHA;
  if (samples != 2 || !alpha || (bits != 8 && bits != 16) || sample_format != SAMPLEFORMAT_UINT ||
      planar != PLANARCONFIG_CONTIG || tiled)
    Fail(name, "this kind of grey TIFF picture with extra channels is not supported (" + std::to_string(samples) +
                   " samples a pixel of " + std::to_string(bits) + " bits" +
                   (tiled ? ", in tiles" : "") + (planar != PLANARCONFIG_CONTIG ? ", in planes" : "") +
                   (!alpha ? ", no alpha" : "") + "); save the picture as PNG");
  if (width == 0 || height == 0) damaged();
  // libtiff reads a line at a time into a buffer of its own, a strip at a
  // time as stored.
  CheckPictureMemory(name, EstimateMemory({width, height, bits == 16 ? "a 16-bit TIFF" : "a TIFF",
                                           static_cast<std::int64_t>(file.size()), 0, working, false}));

  picture.format = "tiff";
  picture.image = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGBA8888);
  if (picture.image.isNull()) Fail(name, "there is not enough memory to decode the picture");
  const tmsize_t line_size = TIFFScanlineSize(tiff.get());
  if (line_size < static_cast<tmsize_t>(std::size_t{width} * 2 * bits / 8)) damaged();
  std::vector<std::uint8_t> line(static_cast<std::size_t>(line_size));
  const std::uint32_t max = bits == 16 ? 65535 : 255;
  for (std::uint32_t y = 0; y < height; ++y) {
    if (TIFFReadScanline(tiff.get(), line.data(), y, 0) < 0) {
      if (source.at >= file.size() || source.error.find("Read error") != std::string::npos) Fail(name, kCutShortCause);
      damaged();
    }
    std::uint8_t* out = picture.image.scanLine(static_cast<int>(y));
    for (std::uint32_t x = 0; x < width; ++x, out += 4) {
      std::uint32_t grey, a;
      if (bits == 16) {
        std::uint16_t pair[2];
        std::memcpy(pair, line.data() + 4 * x, 4);  // native order: libtiff swapped them
        grey = pair[0], a = pair[1];
      } else {
        grey = line[2 * x], a = line[2 * x + 1];
      }
      if (photometric == PHOTOMETRIC_MINISWHITE) grey = max - grey;
      // Associated alpha: the grey was multiplied by it.
      if (premultiplied) grey = a == 0 ? 0 : std::min<std::uint64_t>(max, (std::uint64_t{grey} * max + a / 2) / a);
      const auto to8 = [&](std::uint32_t v) { return static_cast<std::uint8_t>((v * 255 + max / 2) / max); };
      out[0] = out[1] = out[2] = to8(grey);
      out[3] = to8(a);
    }
  }
  return true;
}

}  // namespace qbd::detail
