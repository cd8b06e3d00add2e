#include "imaging/qt_picture_list.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <QImageReader>

#include "imaging/png_writer.hpp"
#include "support/files.hpp"
#include "test_pictures.hpp"

namespace qbd {
namespace {

using test::ReadFileBytes;
using test::WriteFileBytes;
using ::testing::HasSubstr;
using ::testing::StartsWith;

bool Readable(const char* format) { return QImageReader::supportedImageFormats().contains(format); }

class PictureListTest : public ::testing::Test {
 protected:
  // Saves `image` as `name`, in the format its extension names.
  std::filesystem::path Save(const std::string& name, const QImage& image) {
    const auto path = dir_ / name;
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()))) << name;
    return path;
  }

  // The message of the PictureError that `action` throws.
  template <typename Action>
  static std::string FailureOf(Action action) {
    try {
      action();
    } catch (const PictureError& error) {
      return error.what();
    }
    ADD_FAILURE() << "no PictureError";
    return {};
  }

  test::TempDir dir_;
  QtPictureList list_;
};

// ---- Formats: every picture comes out as the pixels Qt reads from it. ----

struct Format {
  const char* extension;
  bool alpha;  // whether the format keeps an alpha channel
};

class PictureFormatTest : public PictureListTest, public ::testing::WithParamInterface<Format> {};

TEST_P(PictureFormatTest, EncodesThePixelsAsRgbaPngAt96Dpi) {
  const Format format = GetParam();
  if (!Readable(format.extension)) GTEST_SKIP() << "no Qt plugin for " << format.extension;
  const auto path = Save(std::string("picture.") + format.extension, test::TestPicture(70, 50, format.alpha));
  list_.Load(path);
  ASSERT_EQ(list_.Count(), 1);

  const Bytes png = list_.Encode(0);
  constexpr std::size_t kBitDepth = 24, kColourType = 25;  // IHDR fields after signature, length and type
  EXPECT_EQ(png.at(kBitDepth), 8);
  EXPECT_EQ(png.at(kColourType), 6) << "RGBA";
  const QImage decoded = test::DecodePng(png);
  EXPECT_EQ(decoded, QImage(QString::fromStdString(path.string())).convertToFormat(QImage::Format_RGBA8888));
  EXPECT_EQ(QImage::fromData(png.data(), static_cast<int>(png.size())).dotsPerMeterX(), 3780);
}

INSTANTIATE_TEST_SUITE_P(Formats, PictureFormatTest,
                         ::testing::Values(Format{"png", true}, Format{"jpg", false}, Format{"bmp", false},
                                           Format{"tif", true}, Format{"webp", false}),
                         [](const auto& info) { return std::string(info.param.extension); });

TEST_F(PictureListTest, ReadsGif) {
  const auto path = dir_ / "red.gif";
  WriteFileBytes(path, test::RedPixelGif());
  list_.Load(path);
  const QImage decoded = test::DecodePng(list_.Encode(0));
  ASSERT_EQ(decoded.size(), QSize(1, 1));
  EXPECT_EQ(decoded.pixel(0, 0), qRgba(255, 0, 0, 255));
}

TEST_F(PictureListTest, TakesTheFormatFromTheContentNotTheName) {
  const auto png = Save("real.png", test::TestPicture(8, 8));
  const auto misnamed = dir_ / "picture.jpg";
  std::filesystem::copy_file(png, misnamed);
  list_.Load(misnamed);
  EXPECT_EQ(test::DecodePng(list_.Encode(0)), test::TestPicture(8, 8));
}

// ---- Determinism. ----

TEST_F(PictureListTest, EncodesThePictureToTheSameBytesEveryTime) {
  const auto path = Save("photo.jpg", test::TestPicture(300, 200));
  list_.Load(path);
  QtPictureList other;
  other.Load(path);
  const Bytes first = list_.Encode(0);
  EXPECT_EQ(list_.Encode(0), first);
  EXPECT_EQ(other.Encode(0), first);
  EXPECT_THAT(test::ChunkTypes(first), ::testing::ElementsAre("IHDR", "pHYs", "IDAT", "IEND"))
      << "no time, text or colour chunks";
}

// ---- List operations. ----

TEST_F(PictureListTest, KeepsPicturesInLoadingOrderUntilCleared) {
  const auto small = Save("small.png", test::TestPicture(4, 3));
  const auto large = Save("large.png", test::TestPicture(9, 5));
  list_.Load(small);
  list_.Load(large);
  list_.Load(small);
  ASSERT_EQ(list_.Count(), 3);
  EXPECT_EQ(test::DecodePng(list_.Encode(1)).size(), QSize(9, 5));
  EXPECT_EQ(list_.Encode(2), list_.Encode(0));

  list_.Clear();
  EXPECT_EQ(list_.Count(), 0);
  EXPECT_THROW(list_.Encode(0), PictureError);
}

TEST_F(PictureListTest, EncodeOutsideTheListFails) {
  list_.Load(Save("one.png", test::TestPicture(2, 2)));
  for (int index : {-1, 1}) EXPECT_THROW(list_.Encode(index), PictureError) << index;
}

// ---- Files that cannot be loaded: the message names the file and the cause. ----

// A PNG whose header claims `width` x `height` pixels, with an empty IDAT.
Bytes PngHeader(std::uint32_t width, std::uint32_t height) {
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto put32 = [&](std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(value >> shift));
  };
  const auto chunk = [&](const char* type, Bytes data) {
    put32(static_cast<std::uint32_t>(data.size()));
    const std::size_t type_at = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(static_cast<std::uint32_t>(crc32(0, png.data() + type_at, static_cast<uInt>(png.size() - type_at))));
  };
  Bytes header;
  for (std::uint32_t value : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<std::uint8_t>(value >> shift));
  header.insert(header.end(), {8, 6, 0, 0, 0});
  chunk("IHDR", header);
  chunk("IDAT", {});
  chunk("IEND", {});
  return png;
}

Bytes FirstHalf(const Bytes& bytes) { return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2)); }

TEST_F(PictureListTest, LoadFailuresNameTheFileAndTheCause) {
  const auto save_bytes = [&](const std::string& name, const Bytes& bytes) {
    WriteFileBytes(dir_ / name, bytes);
    return dir_ / name;
  };
  const auto cut = [&](const std::string& name) {
    const auto path = Save(name, test::TestPicture(120, 90));
    WriteFileBytes(path, FirstHalf(ReadFileBytes(path)));
    return path;
  };
  std::filesystem::create_directory(dir_ / "folder.png");
  ASSERT_EQ(mkfifo((dir_ / "fifo.png").c_str(), 0600), 0);
  const Bytes gif = test::RedPixelGif();

  const struct {
    std::filesystem::path path;
    const char* cause;
  } cases[] = {
      {dir_ / "missing.png", "the file does not exist"},
      {dir_ / "folder.png", "this is a folder, not a picture file"},
      {dir_ / "fifo.png", "this is not an ordinary file"},
      {save_bytes("empty.png", {}), "the picture cannot be decoded"},
      {save_bytes("garbage.png", Bytes(500, 0x5A)), "the picture cannot be decoded (Unsupported image format)"},
      {cut("cut.png"), "the file ends before the picture does"},
      {cut("cut.jpg"), "the file ends before the picture does"},
      {cut("cut.bmp"), "the file ends before the picture does"},
      {save_bytes("cut.gif", Bytes(gif.begin(), gif.end() - 2)), "the file ends before the picture does"},
      {save_bytes("huge.png", PngHeader(50000, 50000)),
       "the picture is too large (50000 x 50000 pixels; at most 16384 pixels a side and 16 megapixels)"},
      {save_bytes("wide.png", PngHeader(20000, 10)), "the picture is too large (20000 x 10 pixels"},
      {save_bytes("huge.bmp", test::Bmp(12000, 12000, 0)), "the picture is too large (12000 x 12000 pixels"},
  };
  for (const auto& c : cases) {
    const std::string message = FailureOf([&] { list_.Load(c.path); });
    EXPECT_THAT(message, StartsWith(c.path.string() + ": ")) << c.path;
    EXPECT_THAT(message, HasSubstr(c.cause)) << c.path;
  }
  EXPECT_EQ(list_.Count(), 0);
}

TEST_F(PictureListTest, EncodeFailsWhenTheFileChangedOrVanishedAfterLoading) {
  const auto changed = Save("changed.png", test::TestPicture(6, 6));
  const auto removed = Save("removed.png", test::TestPicture(6, 6));
  list_.Load(changed);
  list_.Load(removed);
  Save("changed.png", test::TestPicture(7, 7));
  std::filesystem::remove(removed);

  EXPECT_EQ(FailureOf([&] { list_.Encode(0); }), changed.string() + ": the file changed after it was loaded");
  EXPECT_EQ(FailureOf([&] { list_.Encode(1); }),
            removed.string() + ": the file was removed or renamed after it was loaded");
}

}  // namespace
}  // namespace qbd
