#include "imaging/decode.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include "conversion/picture_list.hpp"
#include "imaging/cut_short.hpp"

namespace qbd {
namespace {

namespace fs = std::filesystem;

// Qt refuses to allocate more than this for one decoded picture. It is sized
// for the largest picture the pixel cap lets through at 8 bytes a pixel (16-bit
// RGBA), so the pixel cap is the rule and this only guards readers that cannot
// tell a picture's size before decoding it.
constexpr int kAllocationLimitMiB = static_cast<int>((kMaxPicturePixels * 8 + (1 << 20) - 1) >> 20);

std::string PathText(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {reinterpret_cast<const char*>(text.data()), text.size()};
}

[[noreturn]] void Fail(const fs::path& path, const std::string& cause) {
  throw PictureError(PathText(path) + ": " + cause);
}

void CheckDimensions(const fs::path& path, QSize size) {
  const bool too_large = size.width() > kMaxPictureSide || size.height() > kMaxPictureSide ||
                         std::int64_t{size.width()} * size.height() > kMaxPicturePixels;
  if (too_large)
    Fail(path, "the picture is too large (" + std::to_string(size.width()) + " x " + std::to_string(size.height()) +
                   " pixels; at most " + std::to_string(kMaxPictureSide) + " pixels a side and " +
                   std::to_string(kMaxPicturePixels / 1'000'000) + " megapixels)");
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

}  // namespace

DecodedPicture DecodePicture(std::span<const std::uint8_t> file, const fs::path& name) {
  if (file.size() > static_cast<std::uintmax_t>(kMaxPictureFileBytes))
    Fail(name, "the file is too large (" + std::to_string(file.size()) + " bytes; at most " +
                   std::to_string(kMaxPictureFileBytes) + ")");
  // The bytes stay the caller's: Qt reads them in place.
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(file.data()),
                                             static_cast<qsizetype>(file.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  reader.setAutoTransform(false);
  reader.setAllocationLimit(kAllocationLimitMiB);
  if (const QSize size = reader.size(); size.isValid()) CheckDimensions(name, size);
  if (IsCutShort(file)) Fail(name, "the file ends before the picture does (was it cut short while copying?)");
  DecodedPicture picture;
  picture.format = reader.format().toLower().toStdString();
  picture.orientation = OrientationOf(reader.transformation());
  picture.image = reader.read();
  if (picture.image.isNull())
    Fail(name, "the picture cannot be decoded (" + reader.errorString().toStdString() + ")");
  CheckDimensions(name, picture.image.size());
  picture.image.convertTo(QImage::Format_RGBA8888);
  if (picture.image.isNull()) Fail(name, "there is not enough memory to convert the picture");
  return picture;
}

}  // namespace qbd
