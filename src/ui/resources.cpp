#include "ui/resources.hpp"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QPixmapCache>
#include <QStyle>
#include <QSysInfo>
#include <cstddef>

#include <png.h>

namespace qbd::ui {
namespace {

// A resource's PNG picture; a null image when the resource is missing or no
// PNG.
QImage ReadPng(const QString& resource) {
  QFile file(resource);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray data = file.readAll();
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&png, data.constData(), static_cast<std::size_t>(data.size())) == 0) return {};
  // QImage::Format_ARGB32 is one 32-bit value a pixel, alpha in the high byte.
  png.format = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
  QImage image(static_cast<int>(png.width), static_cast<int>(png.height), QImage::Format_ARGB32);
  if (image.isNull() ||
      png_image_finish_read(&png, nullptr, image.bits(), static_cast<png_int_32>(image.bytesPerLine()), nullptr) == 0) {
    png_image_free(&png);
    return {};
  }
  return image;
}

// Adds nothing when the file cannot be read.
void AddPng(QIcon& icon, const QString& resource) {
  const QImage image = ReadPng(resource);
  if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
}

// The key under which QPixmap::load() keeps the picture of file `name` in the
// pixmap cache: "qt_pixmap", the absolute path, then the file's modification
// time in seconds, its size and the pixmap type (0), each written as the
// bytes of the value in memory order, the low half of each byte first.
QString PixmapCacheKey(const QString& name) {
  const QFileInfo info(name);
  QString key = QStringLiteral("qt_pixmap") + info.absoluteFilePath();
  const auto append = [&key](auto value) {
    constexpr char kHex[] = "0123456789abcdef";
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    for (std::size_t i = 0; i < sizeof(value); ++i) {
      key += QLatin1Char(kHex[bytes[i] & 0xF]);
      key += QLatin1Char(kHex[bytes[i] >> 4]);
    }
  };
  append(static_cast<quint32>(info.lastModified().toSecsSinceEpoch()));
  append(static_cast<quint64>(info.size()));
  append(quint32{0});
  return key;
}

}  // namespace

// Qt's Fusion style draws the frame of a group box from a PNG of Qt's
// resources, which it reads by name alone through QPixmap; QImageReader then
// asks every image-format plugin whether it reads the file, and so loads
// them all, with their libraries, during the window's first paint. Read here
// and put in the pixmap cache under the key that QPixmap gives the name, the
// picture is found there instead. Styles that do
// not use it lose nothing.
void PreloadStylePixmaps() {
  const QString name = QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png");
  const QString key = PixmapCacheKey(name);
  QPixmap cached;
  if (QPixmapCache::find(key, &cached)) return;
  const QImage image = ReadPng(name);
  if (!image.isNull()) QPixmapCache::insert(key, QPixmap::fromImage(image));
}

QIcon OpenIcon(const QStyle& style) {
  QIcon icon;
  for (const int size : {16, 32}) {
    AddPng(icon, QStringLiteral(":/qt-project.org/styles/commonstyle/images/standardbutton-open-%1.png").arg(size));
  }
  return icon.isNull() ? style.standardIcon(QStyle::SP_DialogOpenButton) : icon;
}


QIcon ApplicationIcon() {
  QIcon icon;
  for (const int size : kWindowIconSizes) {
    AddPng(icon, QStringLiteral(":/qbd-gui/icons/hicolor/%1x%1/apps/qbd-gui.png").arg(size));
  }
  return icon;
}

}  // namespace qbd::ui
