#include "imaging/decode.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <string_view>

#include "conversion/picture_list.hpp"
#include "formats/utf8.hpp"
#include "imaging/byte_order.hpp"
#include "imaging/decode_detail.hpp"

namespace qbd {

namespace fs = std::filesystem;

namespace detail {

std::string PathText(const fs::path& path) { return Utf8FromPath(path); }

void Fail(const fs::path& path, const std::string& cause) { throw PictureError(PathText(path) + ": " + cause); }

void CheckDimensions(const fs::path& path, std::int64_t width, std::int64_t height) {
  if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels)
    CheckPictureMemory(path, {width, height, "", EncodeMemory(width, height, true)});
}

int ExifOrientation(std::span<const std::uint8_t> tiff) {
  constexpr std::uint32_t kOrientationTag = 0x0112, kShortType = 3;
  if (tiff.size() < 8) return 1;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
  const auto u16 = [&](std::size_t at) { return bytes::U16(tiff, at, little); };
  const std::size_t ifd = bytes::U32(tiff, 4, little);
  if (ifd > tiff.size() - 2) return 1;
  const std::size_t count = u16(ifd);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = ifd + 2 + 12 * i;
    if (entry + 12 > tiff.size()) return 1;
    if (u16(entry) != kOrientationTag) continue;
    const std::uint32_t value = u16(entry + 8);
    return u16(entry + 2) == kShortType && value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

}  // namespace detail

namespace {

using detail::Fail;
using Span = std::span<const std::uint8_t>;

// The kinds of picture file that are decoded: each has a header that is read
// before its picture is decoded, and a decoder whose allocations are held to
// what that header announced. A file's kind is told by its first bytes, never
// by its name; every other kind is refused, whatever Qt's plugins could read.
enum class Kind { kPng, kJpeg, kBmp, kTiff, kGif, kWebp, kCutShort, kEmpty, kOther };

constexpr const char* kEmbeddableKinds = "PNG, JPEG, BMP, GIF, TIFF";

bool Has(Span file, std::size_t at, std::string_view bytes) {
  return file.size() >= at + bytes.size() && std::memcmp(file.data() + at, bytes.data(), bytes.size()) == 0;
}

Kind KindOfFile(Span file) {
  using namespace std::string_view_literals;
  if (file.empty()) return Kind::kEmpty;
  if (Has(file, 0, "RIFF")) {
    if (file.size() >= 12 && !Has(file, 8, "WEBP")) return Kind::kOther;  // a sound, a video, ...
    return file.size() >= 16 ? Kind::kWebp : Kind::kCutShort;            // WebP needs its first chunk's tag
  }
  static constexpr struct {
    std::string_view magic;
    Kind kind;
  } kMagic[] = {
      {"\x89PNG\r\n\x1A\n"sv, Kind::kPng}, {"\xFF\xD8"sv, Kind::kJpeg}, {"BM"sv, Kind::kBmp},
      {"II*\0"sv, Kind::kTiff},  {"MM\0*"sv, Kind::kTiff},   {"II+\0"sv, Kind::kTiff},  // classic or BigTIFF
      {"MM\0+"sv, Kind::kTiff},  {"GIF8"sv, Kind::kGif},
  };
  for (const auto& [magic, kind] : kMagic) {
    if (Has(file, 0, magic)) return kind;
    // The start of a signature and nothing after it.
    if (file.size() < magic.size() && std::memcmp(file.data(), magic.data(), file.size()) == 0) return Kind::kCutShort;
  }
  return Kind::kOther;
}

// What a refused file is, in the words of its refusal, for the kinds that
// Qt's plugins or other programs read; null for a kind we do not know.
const char* NameOfRefusedKind(Span file) {
  using namespace std::string_view_literals;
  static constexpr struct {
    std::size_t at;
    std::string_view magic;
    const char* name;
  } kKnown[] = {
      {0, "\x8AMNG\r\n\x1A\n"sv, "an MNG animation"},
      {0, "\x8BJNG\r\n\x1A\n"sv, "a JNG picture"},
      {0, "\0\0\1\0"sv, "a Windows icon"},
      {0, "\0\0\2\0"sv, "a Windows cursor"},
      {0, "icns"sv, "an Apple icon"},
      {0, "8BPS"sv, "a Photoshop document"},
      {0, "\0\0\0\x0CjP  \r\n\x87\n"sv, "a JPEG 2000 picture"},
      {0, "\xFF\x4F\xFF\x51"sv, "a JPEG 2000 picture"},
      {4, "ftypavif"sv, "an AVIF picture"},
      {4, "ftypheic"sv, "a HEIF picture"},
      {4, "ftypmif1"sv, "a HEIF picture"},
      {0, "\x76\x2F\x31\x01"sv, "an OpenEXR picture"},
      {0, "DDS "sv, "a DirectDraw surface"},
      {0, "\xD7\xCD\xC6\x9A"sv, "a Windows metafile"},
      {40, " EMF"sv, "an enhanced Windows metafile"},
      {0, "%PDF"sv, "a PDF document"},
      {0, "/* XPM */"sv, "an XPM picture"},
      {0, "#define "sv, "an XBM picture"},
      {0, "\x1F\x8B"sv, "a gzip-compressed file"},  // e.g. a compressed SVG drawing
  };
  // A Targa picture has no signature at its start, but a footer at its end,
  // and its first bytes may look like an icon's.
  constexpr std::string_view kTargaFooter = "TRUEVISION-XFILE.\0"sv;
  if (file.size() >= 26 && Has(file, file.size() - kTargaFooter.size(), kTargaFooter)) return "a Targa picture";
  for (const auto& known : kKnown)
    if (Has(file, known.at, known.magic)) return known.name;
  // PBM, PGM, PPM and PAM: "P1" to "P7" and a blank.
  if (file.size() >= 3 && file[0] == 'P' && file[1] >= '1' && file[1] <= '7' && std::isspace(file[2]))
    return "a Netpbm picture";
  // An SVG drawing: XML text (after a byte order mark and blanks) that opens an <svg> element early on.
  std::size_t at = Has(file, 0, "\xEF\xBB\xBF") ? 3 : 0;
  while (at < file.size() && std::isspace(file[at])) ++at;
  if (at < file.size() && file[at] == '<') {
    const auto head = file.subspan(at, std::min<std::size_t>(file.size() - at, 4096));
    const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    if (text.find("<svg") != std::string_view::npos) return "an SVG drawing";
  }
  return nullptr;
}

// Fails for a file of a kind that is not decoded, naming its kind where it
// is known.
[[noreturn]] void RefuseKind(Span file, const fs::path& name) {
  if (const char* kind = NameOfRefusedKind(file))
    Fail(name, std::string("the file is ") + kind + ", which cannot be embedded (only " + kEmbeddableKinds +
                   " and WebP pictures can)");
  Fail(name, std::string("the file is not a picture of a kind that can be embedded (") + kEmbeddableKinds +
                 " or WebP)");
}

// The name of Qt's reader for a kind that Qt decodes.
const char* QtFormatOf(Kind kind) {
  switch (kind) {
    case Kind::kBmp: return "bmp";
    case Kind::kTiff: return "tiff";
    case Kind::kGif: return "gif";
    default: return "webp";
  }
}

// The EXIF orientation number of Qt's transformation flags.
int OrientationOf(QImageIOHandler::Transformations t) {
  switch (static_cast<int>(t)) {
    case QImageIOHandler::TransformationMirror: return 2;
    case QImageIOHandler::TransformationRotate180: return 3;
    case QImageIOHandler::TransformationFlip: return 4;
    case QImageIOHandler::TransformationFlipAndRotate90: return 5;
    case QImageIOHandler::TransformationRotate90: return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90: return 7;
    case QImageIOHandler::TransformationRotate270: return 8;
    default: return 1;
  }
}

// Converts what Qt's reader made to RGBA8888: in place where the depth is
// the same, else a band of rows at a time, so that no second full copy of
// the picture in Qt's form is ever made.
QImage ToRgba(QImage image, const fs::path& name) {
  if (image.format() == QImage::Format_RGBA8888) return image;
  if (image.depth() == 32) {
    image.convertTo(QImage::Format_RGBA8888);
    if (image.isNull()) Fail(name, "there is not enough memory to convert the picture");
    return image;
  }
  QImage rgba(image.size(), QImage::Format_RGBA8888);
  if (rgba.isNull()) Fail(name, "there is not enough memory to convert the picture");
  constexpr int kBandRows = 64;
  const auto row_bytes = static_cast<std::size_t>(image.width()) * 4;
  for (int y = 0; y < image.height(); y += kBandRows) {
    const int rows = std::min(kBandRows, image.height() - y);
    const QImage band = image.copy(0, y, image.width(), rows).convertToFormat(QImage::Format_RGBA8888);
    if (band.isNull()) Fail(name, "there is not enough memory to convert the picture");
    for (int r = 0; r < rows; ++r) std::memcpy(rgba.scanLine(y + r), band.constScanLine(r), row_bytes);
  }
  return rgba;
}

// What Qt's reader holds beside its picture, which only the format tells.
struct QtDecoding {
  std::int64_t working = 0;     // e.g. a TIFF strip
  bool secondPicture = false;   // a second picture of 32-bit pixels: Qt's GIF frame, libwebp's lossless one
  int fileCopies = 1;           // the file's bytes, and a copy of them the reader makes
};

// How a refusal names a picture that Qt decodes.
std::string KindOf(const std::string& format, int native_bits) {
  if (format == "bmp") return "a BMP";
  if (format == "gif") return "a GIF";
  if (format == "webp") return "a WebP picture";
  return native_bits == 128 ? "a 32-bit floating-point TIFF" : native_bits == 64 ? "a 16-bit TIFF" : "a TIFF";
}

// Qt's allocation limit is one for the whole program, and every reader reads
// it as it allocates; changing it for each picture would make Qt's reads take
// turns, each behind the longest one before it. So it is set once, before
// main() and any thread, to the most that one picture may take. What a
// picture takes is checked against the budget before Qt decodes it, from the
// size and form its reader announces, and again after, from what it made.
[[maybe_unused]] const bool kQtLimitSet = [] {
  QImageReader::setAllocationLimit(static_cast<int>((kPictureMemoryBudget - kPictureFixedMemory) >> 20));
  return true;
}();

// The kinds that we do not decode ourselves (BMP, TIFF, GIF, WebP), by Qt's
// reader of the kind. The size and the form of the picture come from the
// reader that will decode it, and the picture it makes must be the one it
// announced.
DecodedPicture DecodeWithQt(Span file, const fs::path& name, const char* qt_format, const QtDecoding& decoding) {
  // The bytes stay the caller's: Qt reads them in place.
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(file.data()),
                                             static_cast<qsizetype>(file.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // The reader of the kind the file's first bytes tell, and no other: Qt
  // would otherwise ask every plugin installed whether it reads the file.
  reader.setAutoDetectImageFormat(false);
  reader.setFormat(qt_format);
  reader.setAutoTransform(false);
  const std::string format = reader.format().toLower().toStdString();
  const std::int64_t file_bytes = SaturatingMul(static_cast<std::int64_t>(file.size()), decoding.fileCopies);
  // What converting a picture of `size` takes, held by Qt in `native` form.
  const auto memory_of = [&](QSize size, QImage::Format native) {
    const bool known = native != QImage::Format_Invalid;
    const QPixelFormat pixels = QImage::toPixelFormat(native);
    const int bits = known ? static_cast<int>(pixels.bitsPerPixel()) : 0;
    const std::int64_t count = SaturatingMul(size.width(), size.height());
    const std::int64_t native_bytes = SaturatingMul(count, bits) / 8;
    const std::int64_t rgba_bytes = SaturatingMul(count, 4);
    return EstimateMemory(
        {size.width(), size.height(), KindOf(format, bits), file_bytes, known && bits != 32 ? native_bytes : 0,
         SaturatingAdd(decoding.working, decoding.secondPicture ? rgba_bytes : 0),
         known && pixels.alphaUsage() != QPixelFormat::UsesAlpha});
  };
  const QSize announced = reader.size();
  if (!announced.isValid())
    Fail(name, "the picture cannot be decoded (" +
                   (reader.canRead() ? std::string("its header gives no size") : reader.errorString().toStdString()) + ")");
  CheckPictureMemory(name, memory_of(announced, reader.imageFormat()));

  DecodedPicture picture;
  picture.format = format;
  picture.orientation = OrientationOf(reader.transformation());
  QImage image = reader.read();
  if (image.isNull()) Fail(name, "the picture cannot be decoded (" + reader.errorString().toStdString() + ")");
  if (image.size() != announced)
    Fail(name, "the picture cannot be decoded (its header gives " + std::to_string(announced.width()) + " x " +
                   std::to_string(announced.height()) + " pixels, its reader made " + std::to_string(image.width()) +
                   " x " + std::to_string(image.height()) + ")");
  CheckPictureMemory(name, memory_of(image.size(), image.format()));
  picture.image = ToRgba(std::move(image), name);
  return picture;
}

std::atomic<std::int64_t> decodings = 0;  // calls of DecodePicture

}  // namespace

std::int64_t PicturesDecoded() { return decodings.load(); }

DecodedPicture DecodePicture(Span file, const fs::path& name) {
  ++decodings;
  if (file.size() > static_cast<std::uintmax_t>(kMaxPictureFileBytes))
    Fail(name, "the file is too large (" + std::to_string(file.size()) + " bytes; at most " +
                   std::to_string(kMaxPictureFileBytes) + ")");
  const Kind kind = KindOfFile(file);
  QtDecoding decoding;
  DecodedPicture picture;
  switch (kind) {
    case Kind::kPng: return detail::DecodePng(file, name);
    case Kind::kJpeg: return detail::DecodeJpeg(file, name);
    case Kind::kBmp:
      if (detail::DecodeBmp(file, name, picture)) return picture;
      break;
    case Kind::kTiff:
      if (detail::DecodeTiff(file, name, picture, decoding.working)) return picture;
      break;
    case Kind::kGif:
      if (detail::GifCutShort(file)) Fail(name, detail::kCutShortCause);
      decoding.secondPicture = true;
      break;
    case Kind::kWebp:
      // Qt's reader copies the file; libwebp decodes all but simple lossy
      // pictures ("VP8 ") into a picture of its own first.
      decoding.fileCopies = 2;
      decoding.secondPicture = std::memcmp(file.data() + 12, "VP8 ", 4) != 0;
      break;
    case Kind::kCutShort: Fail(name, detail::kCutShortCause);
    case Kind::kEmpty: Fail(name, "the file is empty");
    case Kind::kOther: RefuseKind(file, name);
  }
  return DecodeWithQt(file, name, QtFormatOf(kind), decoding);
}

}  // namespace qbd
