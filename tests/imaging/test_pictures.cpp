/*
 * Makes pixels and small encoded files from fixed rules, and turns encoded PNGs back into
 * something a test can compare. JPEGs go through libjpeg with samples from a callback, while the
 * GIF, MNG and BMP are put together byte by byte. Two readers work the other way: one decodes a
 * PNG to pixels, the other walks its chunks without decoding. The functions share no state, so a
 * test may call them in any order.
 */
#include "test_pictures.hpp"

#include <QRandomGenerator>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <zlib.h>

namespace qbd::test {

QImage TestPicture(int width, int height, bool alpha) {
  QImage image(width, height, QImage::Format_RGBA8888);
  // The seed depends on the size alone, so the opaque and the alpha variant of one size get the
  // same noise.
  QRandomGenerator random(static_cast<quint32>(width * 7919 + height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int noise = static_cast<int>(random.bounded(16));
      // The band is three rows high: for height 500 it covers rows 251 to 253. A picture one row
      // high has none.
      const bool flat = y > height / 2 && y < height / 2 + 4;
      // Red can pass 255 and wraps: 254 + 15 gives 13. Green needs no modulo, since it stays
      // between 27 and 234.
      const int red = flat ? 40 : (x * 255 / width + noise) % 256;
      const int green = flat ? 40 : static_cast<int>(127 + 100 * std::sin(x * 0.05 + y * 0.03)) + noise / 2;
      const int blue = flat ? 40 : (y * 255 / height + x / 3) % 256;
      image.setPixel(x, y, qRgba(red, green, blue, alpha ? (x + y) % 256 : 255));
    }
  return image;
}

Bytes LibjpegJpeg(int width, int height, int components, bool progressive,
                  const std::function<void(int y, std::span<std::uint8_t> row)>& fillRow) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // The error handler must be in place before jpeg_create_compress, which may already report
  // through it.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // With a null buffer and size 0 libjpeg allocates the memory itself, and the caller has to free
  // it.
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = components == 4 ? JCS_CMYK : JCS_RGB;
  // The defaults depend on in_color_space, so that is set before; the progressive settings come
  // after, or they would be overwritten here.
  jpeg_set_defaults(&info);
  if (progressive) {
    jpeg_set_quality(&info, 10, TRUE);
    for (int c = 0; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    jpeg_simple_progression(&info);
  }
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * static_cast<std::size_t>(components));
  while (info.next_scanline < info.image_height) {
    fillRow(static_cast<int>(info.next_scanline), row);
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The pointer and size are final only after jpeg_finish_compress, and the bytes are copied
  // before the buffer is freed.
  Bytes jpeg(out, out + size);
  std::free(out);
  return jpeg;
}

Bytes RedPixelGif() {
  // The LZW codes are 3 bits wide, lowest bit first: 0x44 0x01 reads as 4 (clear), 0 (red), 5
  // (end).
  const char gif[] =
      "GIF89a\x01\x00\x01\x00\x80\x00\x00"    // 1 x 1, global table of 2 colours
      "\xff\x00\x00\x00\x00\x00"              // red, black
      ",\x00\x00\x00\x00\x01\x00\x01\x00\x00"  // image descriptor
      "\x02\x02\x44\x01\x00"                  // LZW: clear, 0, end
      ";";
  return Bytes(gif, gif + sizeof gif - 1);
}

Bytes Mng(std::uint32_t frame_width, std::uint32_t frame_height, const Bytes& png) {
  Bytes mng{0x8A, 'M', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto put32 = [&](std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) mng.push_back(static_cast<std::uint8_t>(value >> shift));
  };
  // MHDR: frame width and height, ticks a second, layers, frames, play time, simplicity profile.
  const std::size_t header_at = mng.size() + 4;
  // Seven fields of 4 bytes make 28. The CRC covers the type and the fields but not this length,
  // so header_at lies 4 bytes further on.
  put32(28);
  mng.insert(mng.end(), {'M', 'H', 'D', 'R'});
  for (std::uint32_t value : {frame_width, frame_height, 1u, 1u, 1u, 1u, 1u}) put32(value);
  put32(static_cast<std::uint32_t>(crc32(0, mng.data() + header_at, static_cast<uInt>(mng.size() - header_at))));
  mng.insert(mng.end(), png.begin() + 8, png.end());  // the PNG's chunks, without its signature
  put32(0);
  const std::size_t end_at = mng.size();
  mng.insert(mng.end(), {'M', 'E', 'N', 'D'});
  put32(static_cast<std::uint32_t>(crc32(0, mng.data() + end_at, 4)));
  return mng;
}

Bytes Bmp(std::int32_t width, std::int32_t height, std::size_t pixel_bytes, std::uint32_t compression) {
  constexpr std::size_t kHeaders = 14 + 40;
  Bytes bmp(kHeaders + pixel_bytes, 0);
  const auto put32 = [&](std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bmp[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  bmp[0] = 'B', bmp[1] = 'M';
  put32(2, static_cast<std::uint32_t>(bmp.size()));
  put32(10, kHeaders);  // where the pixels start
  put32(14, 40);        // info header size
  put32(18, static_cast<std::uint32_t>(width));
  // A negative height is stored in two's complement: -2 becomes FE FF FF FF.
  put32(22, static_cast<std::uint32_t>(height));
  bmp[26] = 1;   // planes
  bmp[28] = 24;  // bits per pixel
  put32(30, compression);
  return bmp;
}

QImage DecodePng(const Bytes& png) {
  // QImage's comparison also looks at the format, so the decoder's own choice is converted to the
  // one TestPicture uses.
  return QImage::fromData(png.data(), static_cast<int>(png.size()), "PNG").convertToFormat(QImage::Format_RGBA8888);
}

std::vector<std::string> ChunkTypes(const Bytes& png) {
  std::vector<std::string> types;
  for (std::size_t at = 8; at + 8 <= png.size();) {
    const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                               std::size_t{png[at + 2]} << 8 | png[at + 3];
    types.emplace_back(png.begin() + static_cast<std::ptrdiff_t>(at + 4), png.begin() + static_cast<std::ptrdiff_t>(at + 8));
    // Length, type and CRC take 12 bytes besides the data: an IHDR of 13 bytes at 8 leads to the
    // next chunk at 33.
    at += 12 + length;
  }
  return types;
}

}  // namespace qbd::test
