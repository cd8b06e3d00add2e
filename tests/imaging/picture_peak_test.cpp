// Hostile pictures, made in the test, each converted by the built `qbd` in a
// child process of its own: the child's peak memory (getrusage) stays within
// the picture budget beside what the program takes for a picture of one
// pixel, and a picture that is refused is refused by a message that names it.

#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "child_run.hpp"
#include "imaging/decode_memory.hpp"
#include "support/files.hpp"
#include "support/legacy_builder.hpp"
#include "test_pictures.hpp"

namespace qbd {
namespace {

namespace fs = std::filesystem;

// Converts a 6.5 layout of one picture object naming `picture` (a file in
// graphics/ beside it) with `qbd convert`.
test::ChildRun Convert(const fs::path& folder, const std::string& picture) {
  test::Legacy65 doc;
  doc.objectCount(2);
  doc.object(1).kind(2).text(picture).width(1000).height(500);
  const fs::path layout = doc.WriteTo(folder / "layout.qbd");
  return test::RunChild({QBD_CLI_PATH, "convert", layout.string(), "-o", (folder / "out.qbd").string()},
                        folder / "printed.txt");
}

// ---- Byte helpers ----

void PutBe(Bytes& b, std::uint32_t v, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}
void PutLe(Bytes& b, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(v >> 8 * i));
}

Bytes Deflated(const Bytes& raw, int level = 9) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), level), Z_OK);
  out.resize(size);
  return out;
}

// ---- PNG ----

void PngChunk(Bytes& png, const char* type, const Bytes& body) {
  PutBe(png, static_cast<std::uint32_t>(body.size()), 4);
  const std::size_t from = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), body.begin(), body.end());
  PutBe(png, static_cast<std::uint32_t>(crc32(0, png.data() + from, static_cast<uInt>(png.size() - from))), 4);
}

// A 1 x 1 grey PNG with `count` copies of the chunk `type` (with `head`
// before its compressed body) holding 8 MB of one letter each, deflated: a
// reader that keeps the text it inflates holds 1.2 GB for 150 of them.
Bytes PngWithBombs(const char* type, const Bytes& head, int count) {
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PngChunk(png, "IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 0, 0, 0, 0});
  Bytes body = head;
  const Bytes bomb = Deflated(Bytes(8'000'000, 'A'));
  body.insert(body.end(), bomb.begin(), bomb.end());
  for (int i = 0; i < count; ++i) PngChunk(png, type, body);
  PngChunk(png, "IDAT", Deflated({0, 0x80}));
  PngChunk(png, "IEND", {});
  return png;
}

// A PNG of `width` x `height` pixels of 16-bit RGBA, all zero, deflated a
// row at a time: 8000 x 8000 pixels take 512 MB decoded and 0.5 MB here.
Bytes ZeroPng16(std::uint32_t width, std::uint32_t height) {
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  PutBe(header, width, 4), PutBe(header, height, 4);
  header.insert(header.end(), {16, 6, 0, 0, 0});
  PngChunk(png, "IHDR", header);
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_RLE), Z_OK);
  Bytes row(1 + 8 * std::size_t{width}, 0), out(1 << 16), idat;
  for (std::uint32_t y = 0; y < height; ++y) {
    z.next_in = row.data(), z.avail_in = static_cast<uInt>(row.size());
    const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = out.data(), z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      idat.insert(idat.end(), out.data(), z.next_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  PngChunk(png, "IDAT", idat);
  PngChunk(png, "IEND", {});
  return png;
}

// A PNG of `width` x `height` pixels of 8-bit RGB noise, stored rather than
// deflated: what makes the largest PNG of a picture without alpha, 3.41
// bytes a pixel.
Bytes NoisePng(std::uint32_t width, std::uint32_t height) {
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  PutBe(header, width, 4), PutBe(header, height, 4);
  header.insert(header.end(), {8, 2, 0, 0, 0});
  PngChunk(png, "IHDR", header);
  const std::size_t row_bytes = 3 * std::size_t{width};
  Bytes raw((1 + row_bytes) * height, 0);
  std::uint64_t state = 0x9E3779B97F4A7C15;  // xorshift64
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = raw.data() + y * (1 + row_bytes) + 1;  // after the filter byte, 0: none
    for (std::size_t x = 0; x < row_bytes; ++x) {
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      row[x] = static_cast<std::uint8_t>(state >> 32);
    }
  }
  PngChunk(png, "IDAT", Deflated(raw, 0));
  PngChunk(png, "IEND", {});
  return png;
}

// ---- GIF ----

// A GIF of one frame of `width` x `height` on a logical screen of
// `screen_width` x `screen_height`, its pixel data a token.
Bytes Gif(int screen_width, int screen_height, int width, int height) {
  Bytes gif{'G', 'I', 'F', '8', '9', 'a'};
  PutLe(gif, static_cast<std::uint32_t>(screen_width), 2), PutLe(gif, static_cast<std::uint32_t>(screen_height), 2);
  gif.insert(gif.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
  gif.insert(gif.end(), {0x2C, 0, 0, 0, 0});
  PutLe(gif, static_cast<std::uint32_t>(width), 2), PutLe(gif, static_cast<std::uint32_t>(height), 2);
  gif.insert(gif.end(), {0, 2, 2, 0x44, 0x01, 0, 0x3B});
  return gif;
}

// ---- TIFF ----

// A TIFF written by libtiff: `rows_per_strip` rows of zeros a strip, deflated.
Bytes LibtiffTiff(const fs::path& path, std::uint32_t width, std::uint32_t height, std::uint16_t bits,
                  std::uint16_t samples, std::uint16_t format) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(tiff, nullptr);
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, format);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
  if (samples == 4) TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
  constexpr std::uint32_t kRowsPerStrip = 64;
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
  const Bytes strip(static_cast<std::size_t>(TIFFScanlineSize64(tiff)) * kRowsPerStrip, 0);
  for (std::uint32_t s = 0; s < TIFFNumberOfStrips(tiff); ++s) {
    const std::uint32_t rows = std::min(kRowsPerStrip, height - s * kRowsPerStrip);
    TIFFWriteEncodedStrip(tiff, s, const_cast<std::uint8_t*>(strip.data()),
                          static_cast<tmsize_t>(TIFFScanlineSize64(tiff) * rows));
  }
  TIFFClose(tiff);
  return test::ReadFileBytes(path);
}

// A little-endian TIFF of one directory of LONG entries (tag, value) in the
// order given, duplicates kept, one strip (or tile) of 16 bytes after it.
Bytes HandTiff(std::vector<std::pair<std::uint16_t, std::uint32_t>> entries, bool tiled = false) {
  Bytes tiff{'I', 'I', 42, 0};
  PutLe(tiff, 8, 4);
  const std::uint32_t data_at = static_cast<std::uint32_t>(8 + 2 + 12 * (entries.size() + 2) + 4);
  entries.push_back({static_cast<std::uint16_t>(tiled ? 324 : 273), data_at});  // offsets
  entries.push_back({static_cast<std::uint16_t>(tiled ? 325 : 279), 16});       // byte counts
  PutLe(tiff, static_cast<std::uint32_t>(entries.size()), 2);
  for (auto [tag, value] : entries) PutLe(tiff, tag, 2), PutLe(tiff, 4, 2), PutLe(tiff, 1, 4), PutLe(tiff, value, 4);
  PutLe(tiff, 0, 4);
  tiff.resize(data_at + 16, 0);
  return tiff;
}

// ---- JPEG ----

// A progressive JPEG of `width` x `height` pixels of one colour, by libjpeg.
Bytes ProgressiveJpeg(int width, int height, int components) {
  return test::LibjpegJpeg(width, height, components, true,
                           [](int, std::span<std::uint8_t> row) { std::fill(row.begin(), row.end(), 90); });
}

std::size_t Find(const Bytes& b, std::initializer_list<std::uint8_t> what, std::size_t from = 0) {
  const auto at = std::search(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(), what.begin(), what.end());
  return static_cast<std::size_t>(at - b.begin());
}

// A progressive CMYK JPEG of 6000 x 4000 whose real frame a reader that takes
// `FF 00` for a segment with a length steps over, to land on a frame of
// 1 x 1 pixels that libjpeg reads as part of a comment.
Bytes JpegHidingItsFrame() {
  const Bytes real = ProgressiveJpeg(6000, 4000, 4);
  const std::size_t first_scan = Find(real, {0xFF, 0xDA});
  const Bytes fake_frame{0xFF, 0xC0, 0, 17, 8, 0, 1, 0, 1, 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0,
                         0xFF, 0xDA, 0, 12, 3, 1, 0, 2, 0, 3, 0, 0, 63, 0};
  Bytes comment{0xFF, 0xFE};
  PutBe(comment, static_cast<std::uint32_t>(2 + fake_frame.size()), 2);
  comment.insert(comment.end(), fake_frame.begin(), fake_frame.end());
  // SOI, FF 00, then what such a reader takes for the segment's length:
  // the distance to the fake frame.
  Bytes jpeg{0xFF, 0xD8, 0xFF, 0x00};
  const std::size_t fake_at = 4 + 2 + (first_scan - 2) + 4;
  PutBe(jpeg, static_cast<std::uint32_t>(fake_at - 4), 2);
  jpeg.insert(jpeg.end(), real.begin() + 2, real.begin() + static_cast<std::ptrdiff_t>(first_scan));
  jpeg.insert(jpeg.end(), comment.begin(), comment.end());
  jpeg.insert(jpeg.end(), real.begin() + static_cast<std::ptrdiff_t>(first_scan), real.end());
  return jpeg;
}

// A progressive JPEG whose last scan comes again `times` times: every scan
// goes over every block of the picture.
Bytes JpegOfManyScans(int times) {
  const Bytes real = ProgressiveJpeg(2000, 2000, 3);
  std::size_t last = 0;
  for (std::size_t at = Find(real, {0xFF, 0xDA}); at < real.size(); at = Find(real, {0xFF, 0xDA}, at + 2)) last = at;
  const Bytes scan(real.begin() + static_cast<std::ptrdiff_t>(last), real.end() - 2);
  Bytes jpeg(real.begin(), real.end() - 2);
  for (int i = 0; i < times; ++i) jpeg.insert(jpeg.end(), scan.begin(), scan.end());
  jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  return jpeg;
}

Bytes Bmp(std::int32_t width, std::int32_t height) {
  Bytes bmp{'B', 'M'};
  PutLe(bmp, 70, 4), PutLe(bmp, 0, 4), PutLe(bmp, 54, 4), PutLe(bmp, 40, 4);
  PutLe(bmp, static_cast<std::uint32_t>(width), 4), PutLe(bmp, static_cast<std::uint32_t>(height), 4);
  PutLe(bmp, 1, 2), PutLe(bmp, 24, 2);
  bmp.resize(70, 0);
  return bmp;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kQuarantinesFreedMemory = true;
#else
constexpr bool kQuarantinesFreedMemory = false;
#endif

TEST(HostilePictures, StayWithinTheBudgetOrAreRefusedByName) {
  test::TempDir dir;
  const auto folder = [&](const std::string& name) {
    const fs::path f = dir / name;
    fs::create_directories(f / "graphics");
    return f;
  };

  // What the program takes for a picture of one pixel.
  const fs::path base = folder("base");
  test::WriteFileBytes(base / "graphics" / "dot.png", PngWithBombs("tEXt", {}, 0));
  const test::ChildRun baseline = Convert(base, "dot.png");
  ASSERT_EQ(baseline.status, 0) << baseline.printed;

  constexpr const char* kConverts = nullptr;
  const struct {
    const char* name;
    std::function<Bytes(const fs::path&)> make;
    const char* refusal;  // what the message says, or kConverts
  } cases[] = {
      {"ztxt.png", [](const fs::path&) { return PngWithBombs("zTXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0}, 150); },
       kConverts},
      {"itxt.png",
       [](const fs::path&) { return PngWithBombs("iTXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 1, 0, 0, 0}, 150); },
       kConverts},
      {"iccp.png", [](const fs::path&) { return PngWithBombs("iCCP", {'i', 'c', 'c', 0, 0}, 150); }, kConverts},
      // Estimated at 250 MiB: the picture (132.8 MiB) and its PNG (113.6)
      // while it is encoded. Peak on 15 processors (one pixel: 20 MiB): 384
      // MiB when the cache copied the PNG while the picture lived, 281 once it
      // kept the encoder's own bytes, 270 once the encoder took only the
      // threads the budget leaves room for.
      {"noise.png", [](const fs::path&) { return NoisePng(5900, 5900); }, kConverts},
      {"screen0.gif", [](const fs::path&) { return Gif(0, 0, 5900, 5900); }, "too large to convert"},
      {"screen0-8000.gif", [](const fs::path&) { return Gif(0, 0, 8000, 8000); }, "too large"},
      {"float.tif", [](const fs::path& p) { return LibtiffTiff(p, 4000, 4000, 32, 4, SAMPLEFORMAT_IEEEFP); },
       "too large to convert"},
      {"twice.tif",
       [](const fs::path&) {
         return HandTiff({{256, 8000}, {256, 1}, {257, 8000}, {257, 1}, {258, 8}, {262, 1}, {278, 8000}});
       },
       "too large"},
      {"tiles.tif",
       [](const fs::path&) {
         return HandTiff({{256, 16}, {257, 16}, {258, 8}, {262, 1}, {322, 0x7FFFFFF0}, {323, 0x7FFFFFF0}}, true);
       },
       "too large"},
      {"ff00.jpg", [](const fs::path&) { return JpegHidingItsFrame(); }, "too large to convert"},
      {"scans.jpg", [](const fs::path&) { return JpegOfManyScans(3000); }, "more than 100 scans"},
      {"scans100.jpg", [](const fs::path&) { return JpegOfManyScans(90); }, kConverts},
      {"huge.bmp", [](const fs::path&) { return Bmp(0x7FFFFFFF, -0x7FFFFFFF); }, "too large"},
      {"logo.png", [](const fs::path&) { return test::Mng(16, 16, ZeroPng16(8000, 8000)); }, "an MNG animation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path f = folder(c.name);
    const fs::path picture = f / "graphics" / c.name;
    const Bytes bytes = c.make(picture);
    test::WriteFileBytes(picture, bytes);
    const auto start = std::chrono::steady_clock::now();
    const test::ChildRun run = Convert(f, c.name);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%-18s %6lld bytes: exit %d in %.2f s, peak %lld MiB (one pixel: %lld MiB)\n", c.name,
                static_cast<long long>(bytes.size()), run.status, took.count(), static_cast<long long>(run.peak >> 20),
                static_cast<long long>(baseline.peak >> 20));
    // AddressSanitizer keeps what is freed in quarantine for a while (256 MiB
    // of it), so a picture as large as the budget peaks far above it there;
    // the plain build measures that row.
    if (!kQuarantinesFreedMemory || bytes.size() < kPictureMemoryBudget / 4) {
      EXPECT_LE(run.peak, baseline.peak + kPictureMemoryBudget)
          << "peak " << (run.peak >> 20) << " MiB, the program alone " << (baseline.peak >> 20) << " MiB";
    }
    if (c.refusal == kConverts) {
      EXPECT_EQ(run.status, 0) << run.printed;
    } else {
      EXPECT_NE(run.status, 0);
      EXPECT_NE(run.printed.find(c.name), std::string::npos) << run.printed;
      EXPECT_NE(run.printed.find(c.refusal), std::string::npos) << run.printed;
    }
    fs::remove_all(f);
  }
}

}  // namespace
}  // namespace qbd
