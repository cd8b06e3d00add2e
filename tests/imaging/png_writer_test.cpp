#include "imaging/png_writer.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QColor>
#include <QPen>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <QPainter>

#include "support/system.hpp"
#include "test_pictures.hpp"

namespace qbd {
namespace {

// ---- The PNG writer. ----

TEST(WritePng, EveryFilterKeepsThePixelsAndNoThreadCountChangesTheBytes) {
  // 300 pixels a row make strips of 218 rows: three strips, the last one short.
  const QImage picture = test::TestPicture(300, 500, /*alpha=*/true);
  const QImage single_pixel = test::TestPicture(1, 1, true);
  for (PngFilter filter : {PngFilter::kNone, PngFilter::kSub, PngFilter::kUp, PngFilter::kAverage, PngFilter::kPaeth,
                           PngFilter::kAdaptive}) {
    SCOPED_TRACE(static_cast<int>(filter));
    const Bytes png = WritePng(picture, {filter, 1});
    EXPECT_EQ(test::DecodePng(png), picture);
    for (int threads : {2, 5}) EXPECT_EQ(WritePng(picture, {filter, threads}), png) << threads << " threads";
    EXPECT_EQ(test::DecodePng(WritePng(single_pixel, {filter, 0})), single_pixel);
  }
}

// A picture of flat colours: a background, a few shapes with smooth edges and
// strokes like handwriting, as in a logo or a stamp.
QImage FlatPicture(int width, int height) {
  QImage image(width, height, QImage::Format_RGBA8888);
  image.fill(QColor(250, 248, 240));
  QPainter painter(&image);
  painter.fillRect(QRect(width / 10, height / 10, width / 3, height / 4), QColor(200, 30, 40));
  painter.setBrush(QColor(20, 60, 160));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QPoint(width * 2 / 3, height / 2), width / 6, height / 5);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(10, 10, 10), 5));
  for (int k = 0; k < 6; ++k) {
    const int x = width / 8 + k * width / 9, y = height * 4 / 5;
    painter.drawLine(x, y, x + width / 20, y - height / 10);
    painter.drawLine(x + width / 20, y - height / 10, x + width / 14, y);
  }
  painter.end();
  return image;
}

TEST(WritePng, FlatPicturesComeOutSmallWithTheSameBytesOnAnyNumberOfThreads) {
  QImage one_colour(1024, 768, QImage::Format_RGBA8888);
  one_colour.fill(QColor(30, 90, 200));
  const QImage logo = FlatPicture(1024, 768);
  struct Case {
    const char* name;
    const QImage& picture;
    std::size_t bound;  // far below the one bit a pixel byte that a coder without repeats needs
  };
  for (const Case& c : {Case{"one colour", one_colour, 20'000}, Case{"logo", logo, 60'000}}) {
    SCOPED_TRACE(c.name);
    const Bytes png = WritePng(c.picture, {PngFilter::kAdaptive, 1});
    EXPECT_LT(png.size(), c.bound);
    EXPECT_EQ(test::DecodePng(png), c.picture);
    EXPECT_EQ(WritePng(c.picture, {PngFilter::kAdaptive, 4}), png) << "4 threads";
    EXPECT_EQ(WritePng(c.picture), png) << "the picture list's settings";
  }
}

// A photograph-like picture of fixed pixels: gradients under integer noise
// (a linear congruential generator, so the pixels never depend on a library),
// and alpha that varies when `alpha` is set.
QImage NoisePicture(int width, int height, bool alpha) {
  QImage image(width, height, QImage::Format_RGBA8888);
  std::uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = image.scanLine(y);
    for (int x = 0; x < width; ++x, p += 4) {
      state = state * 1664525u + 1013904223u;
      const int noise = static_cast<int>(state >> 27);  // 0 to 31
      p[0] = static_cast<std::uint8_t>(x * 255 / width + noise);
      p[1] = static_cast<std::uint8_t>(y * 255 / height + noise / 2);
      p[2] = static_cast<std::uint8_t>((x + y) / 3 + (state >> 29));
      p[3] = alpha ? static_cast<std::uint8_t>(255 - (x ^ y) % 64 - noise) : 255;
    }
  }
  return image;
}

// Flat rectangles on a background, drawn pixel by pixel.
QImage BlockPicture(int width, int height) {
  QImage image(width, height, QImage::Format_RGBA8888);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = image.scanLine(y);
    for (int x = 0; x < width; ++x, p += 4) {
      const bool block = (x / 97 + y / 61) % 3 == 0;
      p[0] = block ? 200 : 250, p[1] = block ? 30 : 248, p[2] = block ? 40 : 240, p[3] = 255;
    }
  }
  return image;
}

// The bytes of these pictures were recorded from the encoder that joined all
// strips after compressing them; the output must never change with the way
// the strips are gathered, nor with the number of threads.
TEST(WritePng, GivesTheRecordedBytes) {
  const struct {
    const char* name;
    QImage picture;
    PngSettings settings;
    std::size_t size;
    std::uint32_t crc;
  } cases[] = {
      {"noise", NoisePicture(1000, 700, false), kPictureSettings, 1560558, 0x6b327c61},
      {"noise with alpha", NoisePicture(333, 1201, true), {PngFilter::kPaeth, 0}, 1082190, 0xe87fb57e},
      {"blocks", BlockPicture(1024, 768), kPictureSettings, 5362, 0x21de9a8e},
      {"one strip", NoisePicture(40, 30, false), kPictureSettings, 2836, 0xf2988373},
  };
  for (const auto& c : cases) {
    for (int threads : {1, 3, 8}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
      const Bytes png = WritePng(c.picture, {c.settings.filter, threads});
      EXPECT_EQ(png.size(), c.size);
      EXPECT_EQ(crc32(0, png.data(), static_cast<uInt>(png.size())), c.crc);
      if (threads == 1) {
        EXPECT_EQ(test::DecodePng(png), c.picture);
      }
    }
  }
}

// In a death-test child that may start no thread at all (a process limit of
// one, after dropping root's rights, which would ignore the limit): four
// threads asked for must give the bytes of one.
[[noreturn]] void EncodeWhereNoThreadStarts(const QImage& picture, const Bytes& expected) {
  if (!test::LimitToOneThread()) std::_Exit(2);
  try {
    std::thread([] {}).join();
    std::_Exit(3);  // the limit did not take: nothing is shown
  } catch (const std::system_error&) {
  }
  try {
    std::_Exit(WritePng(picture, {PngFilter::kAdaptive, 4}) == expected ? 0 : 1);
  } catch (...) {
    std::_Exit(4);
  }
}

TEST(WritePngDeathTest, ThreadsThatCannotBeStartedLeaveTheWorkToTheCallingOne) {
  if (const auto why = test::WithoutProcessLimits(); !why.empty()) GTEST_SKIP() << why;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const QImage picture = test::TestPicture(300, 500, /*alpha=*/true);
  const Bytes expected = WritePng(picture, {PngFilter::kAdaptive, 1});
  EXPECT_EXIT(EncodeWhereNoThreadStarts(picture, expected), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qbd
