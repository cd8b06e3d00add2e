#include "imaging/decode.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "conversion/picture_list.hpp"
#include "imaging/cut_short.hpp"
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
  const auto u16 = [&](std::size_t at) -> std::uint32_t {
    return little ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1];
  };
  const auto u32 = [&](std::size_t at) -> std::uint32_t { return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); };
  const std::size_t ifd = u32(4);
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

// Qt refuses to allocate more than this for the picture its reader makes:
// no picture within the budget needs more.
constexpr int kAllocationLimitMiB = static_cast<int>(kPictureMemoryBudget >> 20);

bool StartsWith(Span file, std::initializer_list<std::uint8_t> magic) {
  return file.size() >= magic.size() && std::equal(magic.begin(), magic.end(), file.begin());
}

// True for a TIFF whose first directory (the picture Qt would read) is a grey
// picture (photometric interpretation 0 or 1) with more than one sample a
// pixel: Qt's TIFF reader drops the alpha channel of those.
bool IsGreyWithExtraSamplesTiff(Span s) {
  const bool little = StartsWith(s, {'I', 'I', 42, 0});
  if ((!little && !StartsWith(s, {'M', 'M', 0, 42})) || s.size() < 8) return false;
  const auto u16 = [&](std::size_t at) -> std::uint32_t {
    return little ? s[at] | s[at + 1] << 8 : s[at] << 8 | s[at + 1];
  };
  const auto u32 = [&](std::size_t at) -> std::uint32_t { return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); };
  constexpr std::uint32_t kPhotometric = 262, kSamplesPerPixel = 277;
  const std::size_t ifd = u32(4);
  if (ifd > s.size() - 2) return false;  // Qt's reader will say what is wrong
  std::uint32_t photometric = 2, samples = 1;
  for (std::size_t i = 0, count = u16(ifd); i < count && ifd + 2 + 12 * (i + 1) <= s.size(); ++i) {
    const std::size_t entry = ifd + 2 + 12 * i;
    const std::uint32_t value = u16(entry + 2) == 3 ? u16(entry + 8) : u32(entry + 8);  // SHORT or LONG
    if (u16(entry) == kPhotometric) photometric = value;
    if (u16(entry) == kSamplesPerPixel) samples = value;
  }
  return (photometric == 0 || photometric == 1) && samples > 1;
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

// Every format we do not decode ourselves: Qt's readers. `estimated`: the
// memory the picture needs was checked from its header already.
DecodedPicture DecodeWithQt(Span file, const fs::path& name, bool estimated) {
  // The bytes stay the caller's: Qt reads them in place.
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(file.data()),
                                             static_cast<qsizetype>(file.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(false);
  reader.setAllocationLimit(kAllocationLimitMiB);
  if (const QSize size = reader.size(); size.isValid() && !estimated) {
    const QImage::Format format = reader.imageFormat();
    const bool known = format != QImage::Format_Invalid;
    const QPixelFormat pixels = QImage::toPixelFormat(format);
    CheckPictureMemory(name, EstimateQtPictureMemory(static_cast<std::int64_t>(file.size()), size.width(), size.height(),
                                                     known ? static_cast<int>(pixels.bitsPerPixel()) : 0,
                                                     !known || pixels.alphaUsage() == QPixelFormat::UsesAlpha,
                                                     reader.format().toLower().toStdString()));
  }
  if (IsCutShort(file)) Fail(name, detail::kCutShortCause);
  DecodedPicture picture;
  picture.format = reader.format().toLower().toStdString();
  picture.orientation = OrientationOf(reader.transformation());
  QImage image = reader.read();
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
  // What the picture will cost, from its header, before any decoder allocates.
  const std::optional<PictureMemory> memory = EstimatePictureMemory(file);
  if (memory) CheckPictureMemory(name, *memory);
  if (StartsWith(file, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) return detail::DecodePng(file, name);
  if (StartsWith(file, {'B', 'M'})) {
    DecodedPicture picture;
    if (detail::DecodeBmp(file, name, picture)) return picture;
  }
  if (IsGreyWithExtraSamplesTiff(file)) return detail::DecodeGreyAlphaTiff(file, name);
  return DecodeWithQt(file, name, memory.has_value());
}

}  // namespace qbd
