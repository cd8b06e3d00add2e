#pragma once
// Picture files for the command-line tests, written with Qt's writers.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cstdint>
#include <filesystem>

namespace qbd::test {

// A small green picture in `format` ("PNG", "JPEG", "BMP", ...).
inline void WritePicture(const std::filesystem::path& path, const char* format) {
  std::filesystem::create_directories(path.parent_path());
  QImage image(12, 8, QImage::Format_RGB32);
  image.fill(QColor(10, 200, 30));
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), format));
}

// A BMP of noise, `side` pixels square, which takes the encoder a while.
inline void WriteNoise(const std::filesystem::path& path, int side, std::uint32_t seed) {
  std::filesystem::create_directories(path.parent_path());
  QImage image(side, side, QImage::Format_RGB32);
  std::uint32_t x = seed * 2654435761u + 1;
  for (int y = 0; y < side; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int i = 0; i < side; ++i) row[i] = 0xFF000000u | ((x = x * 1664525u + 1013904223u) >> 8);
  }
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "BMP"));
}

}  // namespace qbd::test
