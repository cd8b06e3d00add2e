#include "imaging/qt_picture_list.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <QImageReader>

#include <chrono>
#include <functional>
#include <thread>
#include <tuple>

#include "conversion/picture_names.hpp"
#include "formats/utf8.hpp"
#include "imaging/picture_cache.hpp"
#include "imaging/png_writer.hpp"
#include "support/files.hpp"
#include "support/system.hpp"
#include "test_pictures.hpp"

namespace qbd {
namespace {

namespace fs = std::filesystem;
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

// ---- Decoding once. ----

// A picture is decoded on loading and its pixels kept for encoding: small
// ones while their pixels stay within kKeptPixelBytes, and one larger one,
// the last loaded, until another picture is read. A picture whose pixels
// were not kept is decoded again to be encoded, to the same bytes.
TEST_F(PictureListTest, DecodesEachPictureOnceWhereItsPixelsCanBeKept) {
  const auto filled = [&](const std::string& name, int side, QColor colour) {
    QImage image(side, side, QImage::Format_RGBA8888);
    image.fill(colour);
    return Save(name, image);
  };
  const auto logo = Save("logo.png", test::TestPicture(60, 40, true));
  const auto photo = Save("photo.jpg", test::TestPicture(300, 200));
  const auto large = filled("large.png", 2100, QColor(20, 90, 200, 120));  // 17.6 MB of pixels: never small
  const auto third_a = filled("a.png", 1250, QColor(200, 10, 10));         // 6.25 MB: two are small, not three
  const auto third_b = filled("b.png", 1250, QColor(10, 200, 10));
  const struct {
    const char* name;
    std::vector<fs::path> pictures;
    std::int64_t decodings;
  } cases[] = {
      {"two small pictures", {logo, photo}, 2},
      {"a large picture alone", {large}, 1},
      {"a small picture, then a large one", {logo, large}, 2},
      {"three, two of them small, the third kept as the large one", {third_a, third_b, third_a}, 3},
      {"a large picture, then a small one", {large, logo}, 3},
      {"a large picture twice, a small one between", {large, logo, large}, 5},
  };
  for (const auto& c : cases) {
    QtPictureList list;
    const std::int64_t before = PicturesDecoded();
    for (const auto& picture : c.pictures) list.Load(picture);
    std::vector<Bytes> encoded;
    for (int k = 0; k < list.Count(); ++k) encoded.push_back(list.Encode(k));
    EXPECT_EQ(PicturesDecoded() - before, c.decodings) << c.name;
    for (std::size_t k = 0; k < encoded.size(); ++k) {
      for (std::size_t j = 0; j < k; ++j) {
        if (c.pictures[j] == c.pictures[k]) {
          EXPECT_EQ(encoded[j], encoded[k]) << c.name << ": kept or decoded again";
        }
      }
    }
  }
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
  const Bytes gif = test::RedPixelGif();

  const struct {
    std::filesystem::path path;
    const char* cause;
  } cases[] = {
      {dir_ / "missing.png", "the file does not exist"},
      {dir_ / "folder.png", "this is a folder, not a picture file"},
      {save_bytes("empty.png", {}), "the file is empty"},
      {save_bytes("garbage.png", Bytes(500, 0x5A)), "the file is not a picture of a kind that can be embedded"},
      {save_bytes("logo.png", test::Mng(16, 16, ReadFileBytes(Save("inside.png", test::TestPicture(64, 64))))),
       "the file is an MNG animation, which cannot be embedded"},
      {cut("cut.png"), "the file ends before the picture does"},
      {cut("cut.jpg"), "the file ends before the picture does"},
      {cut("cut.bmp"), "the file ends before the picture does"},
      {save_bytes("cut.gif", Bytes(gif.begin(), gif.end() - 2)), "the file ends before the picture does"},
      {save_bytes("huge.png", PngHeader(50000, 50000)),
       "the picture is too large (50000 x 50000 pixels; at most 16384 pixels a side)"},
      {save_bytes("wide.png", PngHeader(20000, 10)), "the picture is too large (20000 x 10 pixels"},
      {save_bytes("huge.bmp", test::Bmp(12000, 12000, 0)), "the picture is too large to convert (12000 x 12000 pixels, a BMP: about "},
  };
  for (const auto& c : cases) {
    const std::string message = FailureOf([&] { list_.Load(c.path); });
    EXPECT_THAT(message, StartsWith(c.path.string() + ": ")) << c.path;
    EXPECT_THAT(message, HasSubstr(c.cause)) << c.path;
  }
  if (test::MakeFifo(dir_ / "fifo.png").empty()) {
    EXPECT_THAT(FailureOf([&] { list_.Load(dir_ / "fifo.png"); }), HasSubstr("this is not an ordinary file"));
  }
  EXPECT_EQ(list_.Count(), 0);
}

// ---- What is encoded is the very file that was loaded. ----

// Waits until a change made now gets a later time than `path` has, so that
// rewriting `path` shows in its time even where the file system takes its
// time from a clock that moves in coarse steps.
void WaitUntilTheClockPasses(const fs::path& path) {
  const auto before = fs::last_write_time(path);
  const auto probe = path.parent_path() / "clock-probe";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    WriteFileBytes(probe, {1});
    if (fs::last_write_time(probe) > before) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the file system's clock did not move for 10 s";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  fs::remove(probe);
}

// Changes that another program could make to a picture between loading and
// encoding. Each leaves under the picture's name a file of the same size and
// modification time (but for the one cut short), holding other pixels or
// reached through a link that leads out of the graphics folder.
TEST(PictureSwap, OnlyTheFileThatWasLoadedIsEncoded) {
  if (const std::string why = test::WithoutSymlinks(); !why.empty()) GTEST_SKIP() << why;
  const QImage original = test::TestPicture(20, 10);
  QImage other = original;
  other.invertPixels();
  const auto sameTime = fs::file_time_type::clock::now() - std::chrono::hours(1);

  const std::string kReplaced = "the file was removed or replaced after it was loaded";
  const std::string kChanged = "the file changed after it was loaded";
  const struct {
    const char* name;
    std::function<void(const fs::path& logo, const fs::path& secret)> change;
    std::string cause;
  } swaps[] = {
      {"a link out of the folder",
       [](const fs::path& logo, const fs::path&) {
         fs::remove(logo);
         fs::create_symlink("../secret.bmp", logo);
       },
       kReplaced},
      {"another file renamed over it",
       [](const fs::path& logo, const fs::path& secret) {
         fs::copy_file(secret, logo.parent_path() / "new.bmp");
         fs::rename(logo.parent_path() / "new.bmp", logo);
       },
       kReplaced},
      {"rewritten in place",
       [](const fs::path& logo, const fs::path& secret) {
         WaitUntilTheClockPasses(logo);
         WriteFileBytes(logo, ReadFileBytes(secret));
       },
       kChanged},
      {"cut short", [](const fs::path& logo, const fs::path&) { fs::resize_file(logo, fs::file_size(logo) / 2); },
       kChanged},
      {"removed", [](const fs::path& logo, const fs::path&) { fs::remove(logo); }, kReplaced},
  };
  for (const auto& swap : swaps) {
    SCOPED_TRACE(swap.name);
    test::TempDir dir;
    fs::create_directory(dir / "graphics");
    const auto logo = dir / "graphics" / "logo.bmp";
    const auto secret = dir / "secret.bmp";
    ASSERT_TRUE(original.save(QString::fromStdString(logo.string())));
    ASSERT_TRUE(other.save(QString::fromStdString(secret.string())));
    ASSERT_EQ(fs::file_size(logo), fs::file_size(secret));
    fs::last_write_time(logo, sameTime);
    fs::last_write_time(secret, sameTime);

    QtPictureList list;
    list.Load(ResolvePictureName(dir.path(), "logo.bmp"));
    swap.change(logo, secret);
    if (fs::exists(logo)) fs::last_write_time(logo, sameTime);

    try {
      const Bytes png = list.Encode(0);
      ADD_FAILURE() << "encoded " << (test::DecodePng(png) == original ? "the loaded picture" : "another picture");
    } catch (const PictureError& error) {
      EXPECT_EQ(error.what(), logo.string() + ": " + swap.cause);
    }
  }
}

TEST(PictureSwap, AnUntouchedFileIsEncodedFromTheFileThatWasLoaded) {
  test::TempDir dir;
  fs::create_directory(dir / "graphics");
  const QImage picture = test::TestPicture(20, 10);
  ASSERT_TRUE(picture.save(QString::fromStdString((dir / "graphics" / "logo.png").string())));
  QtPictureList list;
  list.Load(ResolvePictureName(dir.path(), "LOGO.PNG"));
  EXPECT_EQ(test::DecodePng(list.Encode(0)), picture);
}

// ---- Facts for the change report. ----

// `jpeg` with an EXIF segment that gives the orientation `orientation`.
Bytes WithExifOrientation(const Bytes& jpeg, std::uint8_t orientation) {
  const Bytes app1{0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0,            // APP1, 34 bytes
                   'I', 'I', 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,             // TIFF header, first IFD at 8
                   0x01, 0x00,                                               // one entry:
                   0x12, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, orientation, 0x00, 0x00, 0x00,  // Orientation
                   0x00, 0x00, 0x00, 0x00};                                  // no further IFD
  Bytes out = jpeg;
  out.insert(out.begin() + 2, app1.begin(), app1.end());  // after SOI
  return out;
}

TEST_F(PictureListTest, TellsWhatEachPictureIs) {
  fs::create_directories(dir_ / "graphics" / "sub");
  Save("graphics/sub/logo.png", test::TestPicture(30, 20, true));
  const auto photo = Save("photo.jpg", test::TestPicture(40, 16));
  WriteFileBytes(dir_ / "graphics" / "photo.jpg", WithExifOrientation(ReadFileBytes(photo), 6));

  list_.Load(ResolvePictureName(dir_.path(), "SUB\\Logo.PNG"));
  list_.Load(ResolvePictureName(dir_.path(), "photo.jpg"));
  const PictureFacts logo = list_.Facts(0);
  EXPECT_EQ(logo.name, "SUB\\Logo.PNG");
  // The name of the file itself, also where names ignore letter case (Windows).
  EXPECT_EQ(logo.file, ShownPath("sub/logo.png"));
  EXPECT_EQ(logo.format, "png");
  EXPECT_EQ(std::make_pair(logo.width, logo.height), std::make_pair(30, 20));
  EXPECT_EQ(logo.orientation, 1);
  EXPECT_EQ(logo.bytes, 0) << "not encoded yet";

  const PictureFacts photoFacts = list_.Facts(1);
  EXPECT_EQ(photoFacts.file, "photo.jpg");
  EXPECT_EQ(photoFacts.format, "jpeg");
  EXPECT_EQ(std::make_pair(photoFacts.width, photoFacts.height), std::make_pair(40, 16)) << "as stored, not turned";
  EXPECT_EQ(photoFacts.orientation, 6);

  const Bytes png = list_.Encode(0);
  EXPECT_EQ(list_.Facts(0).bytes, static_cast<std::int64_t>(png.size()));
  EXPECT_EQ(list_.Facts(1).bytes, 0);
  EXPECT_THROW(list_.Facts(2), PictureError);
}

// ---- The cache shared by the layouts of a batch. ----

TEST_F(PictureListTest, APictureSharedByTwoListsIsEncodedOnceToTheSameBytes) {
  const auto shared = Save("shared.jpg", test::TestPicture(64, 48));
  const auto own = Save("own.png", test::TestPicture(8, 8));
  list_.Load(shared);
  const Bytes expected = list_.Encode(0);

  EncodedPictureCache cache;
  QtPictureList first(&cache), second(&cache);
  first.Load(shared);
  second.Load(own);
  second.Load(shared);
  EXPECT_EQ(first.Encode(0), expected);
  EXPECT_EQ(test::DecodePng(second.Encode(0)), test::TestPicture(8, 8));
  EXPECT_EQ(second.Encode(1), expected);
  EXPECT_EQ(second.Facts(1).bytes, static_cast<std::int64_t>(expected.size())) << "also when the cache answers";

  EXPECT_EQ(second.Facts(1).width, 64);
  EXPECT_EQ(second.Facts(1).format, "jpeg");

  const auto counts = cache.counts();
  EXPECT_EQ(counts.encodings, 2) << "shared.jpg and own.png";
  EXPECT_EQ(counts.hits, 1);
  EXPECT_EQ(counts.checkHits, 1) << "shared.jpg is decoded once to be checked";
}

// For a report's cards, a list keeps a small copy of each picture as it
// decodes it; a list that the cache spares the decoding takes the copy from
// there. The content key tells bytes apart, not names.
TEST_F(PictureListTest, KeepsSmallCopiesForCardsAndSharesThemThroughTheCache) {
  const auto wide = Save("wide.png", test::TestPicture(64, 32));
  const auto copy = Save("copy.png", test::TestPicture(64, 32));
  const auto small = Save("small.png", test::TestPicture(8, 8));
  EncodedPictureCache cache;
  QtPictureList first(&cache), second(&cache);
  first.KeepPreviews(16);
  second.KeepPreviews(16);
  first.Load(wide);
  first.Load(small);
  EXPECT_EQ(first.Preview(0).size(), QSize(16, 8));
  EXPECT_EQ(first.Preview(1).size(), QSize(8, 8)) << "never made larger";
  second.Load(wide);
  EXPECT_EQ(cache.counts().checkHits, 1) << "not decoded again";
  EXPECT_EQ(second.Preview(0), first.Preview(0));
  second.Load(copy);
  EXPECT_EQ(second.ContentKey(1), first.ContentKey(0)) << "the same bytes under another name";
  EXPECT_NE(first.ContentKey(1), first.ContentKey(0));
  list_.Load(small);
  EXPECT_TRUE(list_.Preview(0).isNull()) << "only when asked for";
}

TEST_F(PictureListTest, TheCacheTellsAFileApartFromItsEarlierContent) {
  const auto path = Save("logo.png", test::TestPicture(8, 8));
  EncodedPictureCache cache;
  QtPictureList before(&cache), after(&cache);
  before.Load(path);
  const Bytes old = before.Encode(0);

  WaitUntilTheClockPasses(path);
  QImage changed = test::TestPicture(8, 8);
  changed.invertPixels();
  WriteFileBytes(path, ReadFileBytes(Save("changed.png", changed)));  // the same file, written over
  after.Load(path);
  EXPECT_EQ(test::DecodePng(after.Encode(0)), changed);
  EXPECT_EQ(cache.counts().encodings, 2);
}

// A rewrite of the same size at once, its modification time put back: the
// change time then moves by one tick of a coarse clock at most (often not at
// all), and only the bytes tell the new picture from the old.
TEST_F(PictureListTest, TheCacheTellsARewriteOfTheSameSizeAndTimesApart) {
  QImage changed = test::TestPicture(8, 8);
  changed.invertPixels();
  const Bytes changedBytes = ReadFileBytes(Save("changed.bmp", changed));
  const auto path = Save("logo.bmp", test::TestPicture(8, 8));
  ASSERT_EQ(fs::file_size(path), changedBytes.size());
  const auto first = fs::last_write_time(path);

  EncodedPictureCache cache;
  QtPictureList before(&cache), after(&cache);
  before.Load(path);
  (void)before.Encode(0);
  WriteFileBytes(path, changedBytes);
  fs::last_write_time(path, first);

  after.Load(path);
  EXPECT_EQ(test::DecodePng(after.Encode(0)), changed.convertToFormat(QImage::Format_RGBA8888));
  EXPECT_THROW(before.Encode(0), PictureError) << "the list that loaded the old picture never embeds the new one";
}

}  // namespace
}  // namespace qbd
