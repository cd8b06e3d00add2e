#include "ui/resources.hpp"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QPixmap>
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

}  // namespace

QPixmap GroupBoxFramePicture() {
  static const QPixmap picture =
      QPixmap::fromImage(ReadPng(QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png")));
  return picture;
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
