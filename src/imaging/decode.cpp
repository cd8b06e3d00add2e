#include "imaging/decode.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "conversion/picture_list.hpp"
#include "imaging/byte_order.hpp"
#include "imaging/decode_detail.hpp"

namespace qbd {

namespace fs = std::filesystem;

namespace detail {

std::string PathText(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {reinterpret_cast<const char*>(text.data()), text.size()};
}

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

bool StartsWith(Span file, std::initializer_list<std::uint8_t> magic) {
  return file.size() >= magic.size() && std::equal(magic.begin(), magic.end(), file.begin());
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
  if (format == "tiff") return native_bits == 128 ? "a 32-bit floating-point TIFF" : native_bits == 64 ? "a 16-bit TIFF" : "a TIFF";
  if (format.empty()) return "";
  std::string kind = "a picture in format ";
  for (char c : format) kind += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return kind;
}

// Every format we do not decode ourselves: Qt's readers. The size and the
// form of the picture come from the reader that will decode it; its
// allocation limit holds it to the picture it announced.
DecodedPicture DecodeWithQt(Span file, const fs::path& name, const QtDecoding& decoding) {
  // The bytes stay the caller's: Qt reads them in place.
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(file.data()),
                                             static_cast<qsizetype>(file.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(false);
  const std::string format = reader.format().toLower().toStdString();
  const std::int64_t file_bytes = SaturatingMul(static_cast<std::int64_t>(file.size()), decoding.fileCopies);
  // The most Qt's reader may allocate for one picture: what the budget leaves
  // when the size is unknown.
  std::int64_t allocation = (kPictureMemoryBudget - kPictureFixedMemory - file_bytes) / 2;
  if (const QSize size = reader.size(); size.isValid()) {
    const QImage::Format native = reader.imageFormat();
    const bool known = native != QImage::Format_Invalid;
    const QPixelFormat pixels = QImage::toPixelFormat(native);
    const int bits = known ? static_cast<int>(pixels.bitsPerPixel()) : 0;
    const std::int64_t count = SaturatingMul(size.width(), size.height());
    const std::int64_t native_bytes = SaturatingMul(count, bits) / 8;
    const std::int64_t rgba_bytes = SaturatingMul(count, 4);
    const PictureMemory memory = EstimateMemory(
        {size.width(), size.height(), KindOf(format, bits), file_bytes, known && bits != 32 ? native_bytes : 0,
         SaturatingAdd(decoding.working, decoding.secondPicture ? rgba_bytes : 0),
         known && pixels.alphaUsage() != QPixelFormat::UsesAlpha});
    CheckPictureMemory(name, memory);
    allocation = known ? std::max(native_bytes, rgba_bytes) : rgba_bytes + (kPictureMemoryBudget - memory.bytes);
  }
  constexpr std::int64_t kMiB = 1 << 20;
  const int limit = static_cast<int>(std::clamp<std::int64_t>((allocation + kMiB - 1) / kMiB, 1, kPictureMemoryBudget / kMiB));

  DecodedPicture picture;
  picture.format = format;
  picture.orientation = OrientationOf(reader.transformation());
  QImage image;
  {
    // Qt's allocation limit is one for the whole program: the pictures that
    // Qt decodes are decoded one at a time, each under its own limit.
    static std::mutex qtReading;
    const std::lock_guard lock(qtReading);
    const int before = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(limit);
    image = reader.read();
    QImageReader::setAllocationLimit(before);
  }
  if (image.isNull()) Fail(name, "the picture cannot be decoded (" + reader.errorString().toStdString() + ")");
  detail::CheckDimensions(name, image.width(), image.height());
  picture.image = ToRgba(std::move(image), name);
  return picture;
}

}  // namespace

DecodedPicture DecodePicture(Span file, const fs::path& name) {
  if (file.size() > static_cast<std::uintmax_t>(kMaxPictureFileBytes))
    Fail(name, "the file is too large (" + std::to_string(file.size()) + " bytes; at most " +
                   std::to_string(kMaxPictureFileBytes) + ")");
  if (StartsWith(file, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) return detail::DecodePng(file, name);
  if (StartsWith(file, {0xFF, 0xD8})) return detail::DecodeJpeg(file, name);
  QtDecoding decoding;
  DecodedPicture picture;
  if (StartsWith(file, {'B', 'M'}) && detail::DecodeBmp(file, name, picture)) return picture;
  const bool tiff = StartsWith(file, {'I', 'I', 42, 0}) || StartsWith(file, {'M', 'M', 0, 42}) ||
                    StartsWith(file, {'I', 'I', 43, 0}) || StartsWith(file, {'M', 'M', 0, 43});  // classic or BigTIFF
  if (tiff && detail::DecodeTiff(file, name, picture, decoding.working))
    return picture;
  if (StartsWith(file, {'G', 'I', 'F', '8'})) {
    if (detail::GifCutShort(file)) Fail(name, detail::kCutShortCause);
    decoding.secondPicture = true;
  }
  if (StartsWith(file, {'R', 'I', 'F', 'F'}) && file.size() >= 16 && std::memcmp(file.data() + 8, "WEBP", 4) == 0) {
    // Qt's reader copies the file; libwebp decodes all but simple lossy
    // pictures ("VP8 ") into a picture of its own first.
    decoding.fileCopies = 2;
    decoding.secondPicture = std::memcmp(file.data() + 12, "VP8 ", 4) != 0;
  }
  return DecodeWithQt(file, name, decoding);
}

}  // namespace qbd
