#include "imaging/png_writer.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <span>
#include <thread>
#include <vector>


namespace qbd {

const PngSettings kPictureSettings{.filter = PngFilter::kAdaptive, .threads = 0};

namespace {

constexpr int kBytesPerPixel = 4;
// Raw bytes (filter bytes included) per strip. Small enough that a picture
// has strips for every thread, large enough that the few bytes each strip
// adds (a flush, a fresh Huffman table) stay negligible.
constexpr std::size_t kStripBytes = 256 * 1024;

// ---- Filters: one row of residuals, first byte the PNG filter type. ----

std::uint8_t Paeth(int a, int b, int c) {
  const int p = b - c, q = a - c;
  const int pa = std::abs(p), pb = std::abs(q), pc = std::abs(p + q);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Fills `out` (1 + row.size() bytes) with filter `type` of `row` over `prior`,
// the row above (all zero for the first row), and returns the sum of the
// residuals' magnitudes as signed bytes.
unsigned Filter(int type, std::span<const std::uint8_t> row, const std::uint8_t* prior, std::uint8_t* out) {
  const std::size_t n = row.size();
  const std::uint8_t* x = row.data();
  std::uint8_t* r = out + 1;
  out[0] = static_cast<std::uint8_t>(type);
  switch (type) {
    case 0:
      std::copy(x, x + n, r);
      break;
    case 1:
      std::copy(x, x + kBytesPerPixel, r);
      for (std::size_t i = kBytesPerPixel; i < n; ++i) r[i] = static_cast<std::uint8_t>(x[i] - x[i - kBytesPerPixel]);
      break;
    case 2:
      for (std::size_t i = 0; i < n; ++i) r[i] = static_cast<std::uint8_t>(x[i] - prior[i]);
      break;
    case 3:
      for (std::size_t i = 0; i < kBytesPerPixel; ++i) r[i] = static_cast<std::uint8_t>(x[i] - (prior[i] >> 1));
      for (std::size_t i = kBytesPerPixel; i < n; ++i)
        r[i] = static_cast<std::uint8_t>(x[i] - ((x[i - kBytesPerPixel] + prior[i]) >> 1));
      break;
    default:
      for (std::size_t i = 0; i < kBytesPerPixel; ++i) r[i] = static_cast<std::uint8_t>(x[i] - prior[i]);
      for (std::size_t i = kBytesPerPixel; i < n; ++i)
        r[i] = static_cast<std::uint8_t>(
            x[i] - Paeth(x[i - kBytesPerPixel], prior[i], prior[i - kBytesPerPixel]));
      break;
  }
  unsigned sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += static_cast<unsigned>(std::abs(static_cast<std::int8_t>(r[i])));
  return sum;
}

// ---- Strips: each one deflated on its own as raw deflate data. ----
//
// Every strip is a deflate stream of its own, started afresh and ended with a
// sync flush (an empty stored block, so the next strip's blocks follow it
// directly), the last one with the final block. No strip depends on another,
// so the bytes are the same whichever thread encodes which strip.

struct Strip {
  int first_row = 0;
  int rows = 0;
  Bytes deflated{};
  uLong adler = 1;  // Adler-32 of the strip's raw bytes
  std::size_t raw_bytes = 0;
};

// How each strip is deflated, chosen by measuring photographs, logos, flat
// pictures and screenshots (bench/README.md has the figures):
// - first with zlib's run-length matching (Z_RLE): as fast as coding literals
//   alone on photographs, whose residuals hardly repeat, and it turns the long
//   runs of flat pictures (a row repeating the one above) into a few bits;
// - when that leaves less than a quarter of the strip, the strip is drawn
//   rather than photographed (text, screenshots, logos), and zlib's full
//   matching at its default level finds the repeats farther back; the smaller
//   of the two results is kept.
// Both depend only on the strip's bytes, never on the thread that encodes it.
constexpr int kRunLevel = 1;
constexpr int kMatchLevel = 6;
constexpr std::size_t kDrawnRatio = 4;  // raw bytes per deflated byte above which a strip counts as drawn

// A raw deflate stream (no zlib header or trailer; those are written once for
// the whole picture), reset for every strip.
class Deflater {
 public:
  Deflater(int level, int strategy) {
    constexpr int kRawDeflate = -15;  // 32 KiB window, no zlib wrapper
    constexpr int kMemoryLevel = 8;
    if (deflateInit2(&stream_, level, Z_DEFLATED, kRawDeflate, kMemoryLevel, strategy) != Z_OK)
      throw std::runtime_error("cannot start the PNG compressor");
  }
  ~Deflater() { deflateEnd(&stream_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Replaces `out` with `data` deflated: ended by a sync flush, or by the final
  // block when `last`.
  void Run(std::span<const std::uint8_t> data, bool last, Bytes& out) {
    if (deflateReset(&stream_) != Z_OK) throw std::runtime_error("cannot reset the PNG compressor");
    out.resize(deflateBound(&stream_, static_cast<uLong>(data.size())) + 16);
    stream_.next_in = const_cast<Bytef*>(data.data());
    stream_.avail_in = static_cast<uInt>(data.size());
    stream_.next_out = out.data();
    stream_.avail_out = static_cast<uInt>(out.size());
    for (;;) {
      const int result = deflate(&stream_, last ? Z_FINISH : Z_SYNC_FLUSH);
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
        throw std::runtime_error("the PNG compressor failed");
      // Done when the stream has ended, or, for a flush, when output room is left over.
      if (last ? result == Z_STREAM_END : stream_.avail_in == 0 && stream_.avail_out != 0) break;
      const std::size_t used = out.size() - stream_.avail_out;
      out.resize(out.size() + 64 * 1024);
      stream_.next_out = out.data() + used;
      stream_.avail_out = static_cast<uInt>(out.size() - used);
    }
    out.resize(out.size() - stream_.avail_out);
  }

 private:
  z_stream stream_{};
};

// The rows of a picture as plain memory, taken from its QImage on the
// calling thread, so that the encoder's helper threads call no Qt.
struct PixelRows {
  const std::uint8_t* first;
  std::size_t stride;  // bytes from one row to the next
  int width;

  const std::uint8_t* Row(int y) const { return first + static_cast<std::size_t>(y) * stride; }
};

class StripEncoder {
 public:
  StripEncoder(const PixelRows& rows, const PngSettings& settings)
      : rows_(rows),
        filter_(settings.filter),
        row_bytes_(static_cast<std::size_t>(rows.width) * kBytesPerPixel),
        zero_row_(row_bytes_, 0),
        candidates_(settings.filter == PngFilter::kAdaptive ? 5 : 1, Bytes(row_bytes_ + 1)),
        runs_(kRunLevel, Z_RLE) {}

  // Deflates `strip`, ending the stream when `last`.
  void Encode(Strip& strip, bool last) {
    raw_.clear();
    for (int y = strip.first_row; y < strip.first_row + strip.rows; ++y) {
      const Bytes& filtered = FilterRow(y);
      raw_.insert(raw_.end(), filtered.begin(), filtered.end());
    }
    strip.adler = adler32_z(1, raw_.data(), raw_.size());
    strip.raw_bytes = raw_.size();
    runs_.Run(raw_, last, strip.deflated);
    if (strip.deflated.size() * kDrawnRatio < raw_.size()) {
      if (!matches_) matches_.emplace(kMatchLevel, Z_DEFAULT_STRATEGY);
      matches_->Run(raw_, last, other_);
      if (other_.size() < strip.deflated.size()) strip.deflated.swap(other_);
    }
    strip.deflated.shrink_to_fit();
  }

 private:
  const Bytes& FilterRow(int y) {
    const std::span<const std::uint8_t> row(rows_.Row(y), row_bytes_);
    const std::uint8_t* prior = y == 0 ? zero_row_.data() : rows_.Row(y - 1);
    if (filter_ != PngFilter::kAdaptive) {
      Filter(static_cast<int>(filter_), row, prior, candidates_[0].data());
      return candidates_[0];
    }
    std::size_t best = 0;
    unsigned best_sum = ~0u;
    for (std::size_t type = 0; type < candidates_.size(); ++type) {
      const unsigned sum = Filter(static_cast<int>(type), row, prior, candidates_[type].data());
      if (sum < best_sum) best_sum = sum, best = type;
    }
    return candidates_[best];
  }

  const PixelRows rows_;
  const PngFilter filter_;
  const std::size_t row_bytes_;
  const Bytes zero_row_;
  std::vector<Bytes> candidates_;  // one filtered row per filter tried
  Bytes raw_;                      // the strip's filtered rows
  Deflater runs_;
  std::optional<Deflater> matches_;  // made on the first drawn strip
  Bytes other_;                      // the drawn strip deflated with full matching
};

// ---- The PNG container. ----

void PutU32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Appends a chunk made of `type` and the concatenation of `parts`.
void PutChunk(Bytes& out, const char (&type)[5], std::initializer_list<std::span<const std::uint8_t>> parts) {
  std::size_t length = 0;
  for (auto part : parts) length += part.size();
  PutU32(out, static_cast<std::uint32_t>(length));
  const std::size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  for (auto part : parts) out.insert(out.end(), part.begin(), part.end());
  PutU32(out, static_cast<std::uint32_t>(crc32(0, out.data() + type_at, static_cast<uInt>(out.size() - type_at))));
}

Bytes U32Bytes(std::uint32_t value) {
  Bytes bytes;
  PutU32(bytes, value);
  return bytes;
}

}  // namespace

Bytes WritePng(const QImage& image, const PngSettings& settings) {
  if (image.format() != QImage::Format_RGBA8888 || image.isNull())
    throw std::invalid_argument("WritePng needs a picture in QImage::Format_RGBA8888");

  const std::size_t raw_row_bytes = static_cast<std::size_t>(image.width()) * kBytesPerPixel + 1;
  const int strip_rows = static_cast<int>(std::max<std::size_t>(1, kStripBytes / raw_row_bytes));
  std::vector<Strip> strips;
  for (int y = 0; y < image.height(); y += strip_rows)
    strips.push_back({.first_row = y, .rows = std::min(strip_rows, image.height() - y)});

  // The output is built once, in order: a strip is appended as one IDAT chunk
  // as soon as every strip before it is, and its compressed bytes are freed
  // at once. Room for the largest possible output is reserved up front (the
  // raw bytes, stored blocks' headers and each strip's chunk and flush), so
  // the output never moves; pages it does not fill are never touched.
  const std::size_t raw_bytes = raw_row_bytes * static_cast<std::size_t>(image.height());
  // The output is far above malloc's mmap threshold, so it can never reuse
  // the heap memory that decoding the picture freed (the file's bytes, the
  // decoder's buffers), which glibc keeps rather than returning it; hand that
  // back first, or it would stay resident beside the output (41 MiB for a
  // 24-megapixel JPEG, measured). A sanitizer's allocator replaces glibc's,
  // whose heap then holds nothing to trim; and glibc would set that heap up
  // in this call, which two threads must not do at once.
#if defined(__GLIBC__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
  malloc_trim(0);
#endif
  Bytes out;
  out.reserve(128 + raw_bytes + raw_bytes / 1024 + strips.size() * 64);
  constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.assign(kSignature.begin(), kSignature.end());

  Bytes header = U32Bytes(static_cast<std::uint32_t>(image.width()));
  PutU32(header, static_cast<std::uint32_t>(image.height()));
  constexpr std::uint8_t kDepth = 8, kColourTypeRgba = 6, kDeflate = 0, kAdaptiveFiltering = 0, kNotInterlaced = 0;
  header.insert(header.end(), {kDepth, kColourTypeRgba, kDeflate, kAdaptiveFiltering, kNotInterlaced});
  PutChunk(out, "IHDR", {header});

  Bytes resolution = U32Bytes(kPngPixelsPerMetre);
  PutU32(resolution, kPngPixelsPerMetre);
  constexpr std::uint8_t kUnitMetre = 1;
  resolution.push_back(kUnitMetre);
  PutChunk(out, "pHYs", {resolution});

  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t thread_count =
      std::min<std::size_t>(strips.size(), settings.threads > 0 ? static_cast<unsigned>(settings.threads) : processors);
  // At most this many strips are taken but not yet appended: enough that no
  // thread waits for a slower one before the next strip, few enough that the
  // waiting strips stay small beside the output.
  const std::size_t in_flight = 2 * thread_count;

  // One IDAT chunk per strip: the zlib header opens the first, the Adler-32
  // of all raw bytes closes the last.
  constexpr std::array<std::uint8_t, 2> kZlibHeader{0x78, 0x01};  // deflate, 32 KiB window, fastest
  uLong adler = 1;
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next_strip = 0;    // the next strip to take
  std::size_t next_append = 0;   // the next strip to append
  std::vector<bool> encoded(strips.size(), false);
  bool failed = false;
  std::exception_ptr failure;

  // Appends every encoded strip that is next in order; called with `mutex` held.
  const auto append_ready = [&] {
    for (; next_append < strips.size() && encoded[next_append]; ++next_append) {
      Strip& strip = strips[next_append];
      adler = adler32_combine(adler, strip.adler, static_cast<z_off_t>(strip.raw_bytes));
      const bool first = next_append == 0, last = next_append + 1 == strips.size();
      const Bytes trailer = last ? U32Bytes(static_cast<std::uint32_t>(adler)) : Bytes{};
      PutChunk(out, "IDAT", {first ? std::span<const std::uint8_t>(kZlibHeader) : std::span<const std::uint8_t>(),
                             strip.deflated, trailer});
      Bytes().swap(strip.deflated);
    }
  };

  // Each thread takes the next strip not yet taken, once it is within
  // `in_flight` of the next one to append. The strip next to append is
  // always taken or takeable, so the threads never wait on each other for
  // long and never for good.
  const PixelRows rows{image.constBits(), static_cast<std::size_t>(image.bytesPerLine()), image.width()};
  auto work = [&] {
    try {
      StripEncoder encoder(rows, settings);
      for (;;) {
        std::size_t k;
        {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return failed || next_strip >= strips.size() || next_strip < next_append + in_flight; });
          if (failed || next_strip >= strips.size()) return;
          k = next_strip++;
        }
        encoder.Encode(strips[k], k + 1 == strips.size());
        {
          std::lock_guard lock(mutex);
          encoded[k] = true;
          if (k == next_append) append_ready();
        }
        changed.notify_all();
      }
    } catch (...) {
      {
        std::lock_guard lock(mutex);
        if (!failed) failed = true, failure = std::current_exception();
      }
      changed.notify_all();
    }
  };
  {
    // The helpers only filter rows of plain memory and deflate them with
    // zlib: they call no Qt, so they may be std::jthreads. A helper that
    // calls Qt must be a platform::WorkerThread (platform/worker_thread.hpp).
    std::vector<std::jthread> helpers;
    try {
      for (std::size_t t = 1; t < thread_count; ++t) helpers.emplace_back(work);
    } catch (const std::system_error&) {
      // No more threads to be had: the ones started and this one share the
      // strips; the bytes are the same.
    }
    work();
  }
  if (failure) std::rethrow_exception(failure);
  PutChunk(out, "IEND", {});
  return out;
}

}  // namespace qbd
