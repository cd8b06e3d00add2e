/*
 * Checks one PNG in a single forward pass, without holding the image in memory. PngChecker reads
 * chunk after chunk, verifies each CRC, then the chunk's content and place, and hands IDAT bytes
 * to Inflater. Inflater unpacks them through a fixed buffer into RowWalker, which counts them
 * against the size that the IHDR implies and tests each row's filter byte. The check stops at the
 * first problem it reports; a part that reaches past the declared end is remembered and takes
 * precedence over later damage.
 */
#include "review/png_check.hpp"

#include <zlib.h>

#include <array>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qbd::review {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The limit 2^31 - 1 that PNG sets for a chunk length and also for width and height, where
// IhdrProblem uses it.
constexpr std::uint32_t kMaxChunkLength = 0x7FFFFFFF;
constexpr std::uint32_t kIhdrLength = 13;
constexpr int kLastFilterType = 4;

std::uint32_t BigEndian32(const std::uint8_t* p) {
  // Each byte is widened before its shift; a plain byte would become a signed int, and a shift by
  // 24 could reach the sign bit. The bytes 0, 0, 1, 2 give 258.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

bool IsLetter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Saturating arithmetic for the size of the image data: a huge IHDR must not
// wrap around to a small size.
std::uint64_t SatMul(std::uint64_t a, std::uint64_t b) {
  // The division finds an overflow before it happens, and the test for 0 keeps it from dividing by
  // zero.
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}
std::uint64_t SatAdd(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

struct Header {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 0;
  int colourType = 0;
  int interlace = 0;
};

// The channels of a colour type, or 0 for a type PNG does not define.
int Channels(int colourType) {
  switch (colourType) {
    case 0: return 1;
    case 2: return 3;
    // One channel, because a pixel of this type is a single index into the palette.
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
  }
}

bool DepthAllowed(int colourType, int depth) {
  switch (colourType) {
    case 0: return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2:
    case 4:
    case 6: return depth == 8 || depth == 16;
    default: return false;
  }
}

// What is wrong with an IHDR, or an empty text.
std::string IhdrProblem(const Header& h, int compression, int filter) {
  if (h.width == 0 || h.width > kMaxChunkLength) return "IHDR width " + std::to_string(h.width) + " is out of range";
  if (h.height == 0 || h.height > kMaxChunkLength) return "IHDR height " + std::to_string(h.height) + " is out of range";
  // Must come before the depth test, which returns false for an undefined type as well and would
  // blame the bit depth.
  if (Channels(h.colourType) == 0) return "IHDR colour type " + std::to_string(h.colourType) + " is not defined";
  if (!DepthAllowed(h.colourType, h.bitDepth)) {
    return "IHDR bit depth " + std::to_string(h.bitDepth) + " is not allowed with colour type " +
           std::to_string(h.colourType);
  }
  if (compression != 0) return "IHDR compression method " + std::to_string(compression) + " is not defined";
  if (filter != 0) return "IHDR filter method " + std::to_string(filter) + " is not defined";
  if (h.interlace > 1) return "IHDR interlace method " + std::to_string(h.interlace) + " is not defined";
  return {};
}

// The rows of the image data: one filter byte and the row's bytes, pass by
// pass for interlaced images. Walks the inflated data as it streams past and
// checks the filter byte at the start of every row.
class RowWalker {
 public:
  // Needs a header that IhdrProblem has accepted. It lists the passes in stream order and adds up
  // the inflated size they call for.
  explicit RowWalker(const Header& h) {
    const std::uint64_t bitsPerPixel = static_cast<std::uint64_t>(h.bitDepth) * Channels(h.colourType);
    const auto add = [&](std::uint64_t cols, std::uint64_t rows) {
      // An empty pass has no rows and so no filter bytes. It must stay out of the list, since Take
      // leaves a pass only after completing a row and would never get past one with 0 rows.
      if (cols == 0 || rows == 0) return;
      // One filter byte, then the pixel bits rounded up to whole bytes: 10 columns of 1 bit take 1
      // + (10 + 7) / 8 = 3 bytes.
      const std::uint64_t rowBytes = 1 + (cols * bitsPerPixel + 7) / 8;
      passes_.push_back({rows, rowBytes});
      expected_ = SatAdd(expected_, SatMul(rows, rowBytes));
    };
    if (h.interlace == 0) {
      add(h.width, h.height);
    } else {
      // Adam7: first column and row, then the steps between them.
      constexpr std::array<std::array<std::uint64_t, 4>, 7> kPasses = {{
          {0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}};
      for (const auto& [x0, y0, dx, dy] : kPasses) {
        // Counts the columns x0, x0 + dx and so on that lie inside the width, rounding up. For
        // width 5, the second pass (x0 4, dx 8) has (5 - 4 + 7) / 8 = 1 column; for width 4 it has
        // none, and the comparison keeps the unsigned subtraction from wrapping.
        const std::uint64_t cols = h.width > x0 ? (h.width - x0 + dx - 1) / dx : 0;
        const std::uint64_t rows = h.height > y0 ? (h.height - y0 + dy - 1) / dy : 0;
        add(cols, rows);
      }
    }
  }

  std::uint64_t Expected() const { return expected_; }
  std::uint64_t Seen() const { return seen_; }

  // Takes the next inflated bytes; returns a problem or an empty text.
  std::string Take(const std::uint8_t* data, std::size_t size) {
    std::size_t i = 0;
    while (i < size) {
      // Tested only while bytes remain, so data that ends exactly with the last row passes and one
      // byte more is refused.
      if (pass_ >= passes_.size()) return "the image data is longer than the " + std::to_string(expected_) +
                                          " bytes that the IHDR implies";
      const Pass& pass = passes_[pass_];
      // A byte is a filter type only at the start of a row; anywhere else it is pixel data and may
      // hold any value.
      if (inRow_ == 0 && data[i] > kLastFilterType) {
        return "row " + std::to_string(row_) + (passes_.size() > 1 ? " of pass " + std::to_string(pass_ + 1) : "") +
               " has the filter type " + std::to_string(data[i]) + ", not 0 to 4";
      }
      // Stops at the end of the row or of the piece, whichever is nearer. With 3-byte rows and a
      // piece of 4, the steps are 3 and 1, and the next piece begins with a step of 2. A step is
      // never 0, so the loop always advances.
      const auto step = static_cast<std::size_t>(std::min<std::uint64_t>(pass.rowBytes - inRow_, size - i));
      i += step;
      inRow_ += step;
      seen_ += step;
      if (inRow_ == pass.rowBytes) {
        inRow_ = 0;
        if (++row_ == pass.rows) {
          row_ = 0;
          ++pass_;
        }
      }
    }
    return {};
  }

 private:
  struct Pass {
    std::uint64_t rows;
    // Includes the filter byte.
    std::uint64_t rowBytes;
  };
  std::vector<Pass> passes_;
  std::uint64_t expected_ = 0;
  std::uint64_t seen_ = 0;
  // This position outlives a call to Take, because the pieces end wherever the output buffer does
  // and not at row ends.
  std::size_t pass_ = 0;
  std::uint64_t row_ = 0;
  std::uint64_t inRow_ = 0;
};

// The zlib stream of the IDAT chunks, inflated piece by piece into a fixed
// buffer.
class Inflater {
 public:
  explicit Inflater(const Header& h) : rows_(h) {
    // zlib wants these set before inflateInit; Z_NULL selects its own allocation functions. The
    // input fields it also looks at are already zero from the initialiser of stream_.
    stream_.zalloc = Z_NULL;
    stream_.zfree = Z_NULL;
    stream_.opaque = Z_NULL;
    ready_ = inflateInit(&stream_) == Z_OK;
    if (!ready_) problem_ = "zlib cannot start inflating";
  }
  ~Inflater() {
    if (ready_) inflateEnd(&stream_);
  }
  // A copy would share zlib's internal state, and both destructors would then release it.
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Feeds compressed bytes; after the first problem the rest is ignored.
  void Feed(const std::uint8_t* data, std::size_t size) {
    if (!problem_.empty() || size == 0) return;
    if (ended_) {
      problem_ = "the image data goes on after the end of its compressed stream";
      return;
    }
    // The cast only satisfies zlib's older non-const declaration, as inflate does not write to its
    // input. The size fits uInt, because StreamReader hands out at most its 64 KiB buffer at a
    // time.
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = static_cast<uInt>(size);
    while (stream_.avail_in > 0 && problem_.empty() && !ended_) {
      stream_.next_out = output_.data();
      stream_.avail_out = static_cast<uInt>(output_.size());
      const int status = inflate(&stream_, Z_NO_FLUSH);
      const std::size_t produced = output_.size() - stream_.avail_out;
      // The output is examined before the status, so a bad row is named even when the same call
      // also ends or breaks the stream.
      if (produced > 0) problem_ = rows_.Take(output_.data(), produced);
      if (!problem_.empty()) return;
      if (status == Z_STREAM_END) {
        ended_ = true;
        // Catches surplus bytes in the same piece; those in a later piece meet the test of ended_
        // at the top.
        if (stream_.avail_in > 0) problem_ = "the image data goes on after the end of its compressed stream";
      } else if (status == Z_NEED_DICT) {
        problem_ = "the image data asks for a preset dictionary";
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        // zlib may leave msg null, which must not reach std::string.
        problem_ = std::string("the image data does not inflate: ") + (stream_.msg ? stream_.msg : "zlib error");
      } else if (status == Z_BUF_ERROR && produced == 0 && stream_.avail_in > 0) {
        problem_ = "the image data does not inflate";  // no progress: never loop
      }
    }
  }

  // After the last IDAT chunk: the stream must be complete and exactly as
  // long as the IHDR implies.
  std::string Finish() {
    if (!problem_.empty()) return problem_;
    if (!ended_) return "the compressed image data ends before its stream does";
    // Take has already refused surplus bytes, so a difference here means that rows, or part of
    // one, are missing.
    if (rows_.Seen() != rows_.Expected()) {
      return "the image data is " + std::to_string(rows_.Seen()) + " bytes; the IHDR implies " +
             std::to_string(rows_.Expected());
    }
    return {};
  }

  const std::string& Problem() const { return problem_; }

 private:
  RowWalker rows_;
  z_stream stream_{};
  bool ready_ = false;
  bool ended_ = false;
  std::string problem_;
  std::array<std::uint8_t, 1 << 16> output_{};
};

// Serves one picture and one call of Run: the overrun, finished_ and lastIdat_ are not reset. The
// reader must stand on the first byte of the PNG, and declaredEnd counts from the start of the
// same input.
class PngChecker {
 public:
  PngChecker(StreamReader& reader, int number, std::int64_t declaredEnd)
      : reader_(reader), where_("picture " + std::to_string(number)), declaredEnd_(declaredEnd) {}

  PngOutcome Run() {
    const std::int64_t start = reader_.Offset();
    std::array<std::uint8_t, 8> signature{};
    // Noted before the bytes are read, so that a failure inside them can already be reported as an
    // overrun.
    NoteExtent(start, start + 8, "its signature");
    if (reader_.Read(signature.data(), 8) < 8) return Cut();
    for (std::size_t i = 0; i < signature.size(); ++i) {
      if (signature[i] != kSignature[i]) return Fail(start + static_cast<std::int64_t>(i), "not a PNG: the signature differs");
    }

    bool seenIhdr = false, seenPlte = false, idatRunOver = false;
    std::unique_ptr<Inflater> inflater;
    Header header;
    while (true) {
      const std::int64_t chunkStart = reader_.Offset();
      std::array<std::uint8_t, 8> head{};
      if (reader_.Read(head.data(), 8) < 8) return Cut();
      const std::uint32_t length = BigEndian32(head.data());
      // A view into head, valid for this turn of the loop only; name below is the copy that goes
      // into messages.
      const std::string_view type(reinterpret_cast<const char*>(head.data() + 4), 4);
      if (length > kMaxChunkLength) {
        return Fail(chunkStart, "chunk length " + std::to_string(length) + " is above 2^31 - 1");
      }
      for (int i = 4; i < 8; ++i) {
        if (!IsLetter(head[static_cast<std::size_t>(i)])) return Fail(chunkStart + 4, "a chunk type is not four letters");
      }
      const std::string name(type);
      // The 12 bytes are length, type and CRC, 4 each: a chunk at offset 100 with 13 bytes of data
      // ends at 125.
      NoteExtent(chunkStart, chunkStart + 12 + length, "chunk " + name);

      const bool isIdat = type == "IDAT";
      // Built at the first IDAT, when the header is complete and accepted. An IDAT ahead of the
      // IHDR gets no inflater and is refused below as a wrong first chunk.
      if (isIdat && inflater == nullptr && seenIhdr) inflater = std::make_unique<Inflater>(header);
      if (!isIdat && inflater != nullptr) idatRunOver = true;

      // The data: CRC for every chunk, kept for IHDR and PLTE, inflated for IDAT.
      uLong crc = crc32(0L, head.data() + 4, 4);
      std::vector<std::uint8_t> kept;
      const bool keep = type == "IHDR";
      const bool feed = isIdat && inflater != nullptr && !idatRunOver;
      // The visitor always returns true, so the whole chunk is read even after inflating has
      // failed. The CRC is therefore complete, and a mismatch is reported ahead of the inflate
      // problem it may have caused.
      const std::int64_t got = reader_.Stream(length, [&](const std::uint8_t* piece, std::size_t size) {
        crc = crc32(crc, piece, static_cast<uInt>(size));
        if (keep && kept.size() < kIhdrLength) kept.insert(kept.end(), piece, piece + std::min<std::size_t>(size, kIhdrLength));
        if (feed) inflater->Feed(piece, size);
        return true;
      });
      if (got < length) return Cut();
      std::array<std::uint8_t, 4> stored{};
      const std::int64_t crcOffset = reader_.Offset();
      if (reader_.Read(stored.data(), 4) < 4) return Cut();
      if (BigEndian32(stored.data()) != static_cast<std::uint32_t>(crc)) {
        return Fail(crcOffset, "CRC mismatch in chunk " + name);
      }

      // The chunk is as its writer meant it; now its meaning and its place.
      if (!seenIhdr && type != "IHDR") return Fail(chunkStart, "the first chunk is " + name + ", not IHDR");
      // The first chunk after the image data closes its stream.
      if (!isIdat && inflater != nullptr && !finished_) {
        // Set so that Finish runs once. IEND is not an IDAT either, so image data followed
        // directly by IEND is closed here too, and its problem is placed at the last IDAT chunk.
        finished_ = true;
        if (auto problem = inflater->Finish(); !problem.empty()) return Fail(lastIdat_, problem);
      }
      if (type == "IHDR") {
        if (seenIhdr) return Fail(chunkStart, "a second IHDR chunk");
        // Must precede the reads from kept, which holds all 13 bytes only when the chunk has that
        // length.
        if (length != kIhdrLength) return Fail(chunkStart, "IHDR is " + std::to_string(length) + " bytes, not 13");
        seenIhdr = true;
        header.width = BigEndian32(kept.data());
        header.height = BigEndian32(kept.data() + 4);
        header.bitDepth = kept[8];
        header.colourType = kept[9];
        header.interlace = kept[12];
        if (auto problem = IhdrProblem(header, kept[10], kept[11]); !problem.empty()) return Fail(chunkStart, problem);
      } else if (type == "PLTE") {
        if (seenPlte) return Fail(chunkStart, "a second PLTE chunk");
        if (inflater != nullptr) return Fail(chunkStart, "PLTE comes after the image data");
        if (header.colourType == 0 || header.colourType == 4) {
          return Fail(chunkStart, "PLTE in an image of colour type " + std::to_string(header.colourType));
        }
        const std::uint32_t entries = length / 3;
        // A palette image cannot address more colours than its bit depth allows: at depth 4 the
        // most is 16, so 48 bytes pass and 51 bytes, 17 colours, do not.
        const std::uint32_t most = header.colourType == 3 ? (1u << header.bitDepth) : 256;
        if (length % 3 != 0 || entries == 0 || entries > most) {
          return Fail(chunkStart, "PLTE of " + std::to_string(length) + " bytes is not 1 to " + std::to_string(most) +
                                      " colours");
        }
        seenPlte = true;
      } else if (isIdat) {
        if (idatRunOver) return Fail(chunkStart, "an IDAT chunk after other chunks that follow the image data");
        if (header.colourType == 3 && !seenPlte) return Fail(chunkStart, "image data of colour type 3 without PLTE");
        // The inflater exists here, because an IDAT without an earlier IHDR has already been
        // refused.
        if (!inflater->Problem().empty()) return Fail(chunkStart, inflater->Problem());
      } else if (type == "IEND") {
        if (inflater == nullptr) return Fail(chunkStart, "IEND before any IDAT chunk");
        if (length != 0) return Fail(chunkStart, "IEND holds " + std::to_string(length) + " bytes, not 0");
        // The offset just past the CRC of IEND. A remembered overrun is not returned on this path;
        // the caller can see it by comparing this offset with the declared end.
        return {std::nullopt, reader_.Offset()};
      } else if (type[0] >= 'A' && type[0] <= 'Z') {
        // In PNG an upper-case first letter marks a chunk that a decoder must understand. Other
        // unknown chunks pass once their CRC matches.
        return Fail(chunkStart, "unknown critical chunk " + name);
      }
      if (isIdat) lastIdat_ = chunkStart;
    }
  }

 private:
  // Remembers the first part of the PNG that reaches past the end that the
  // directory gives: if the PNG then proves damaged, that is the problem to
  // report; if it proves sound, the directory entry is wrong.
  void NoteExtent(std::int64_t from, std::int64_t to, const std::string& what) {
    // Only the first overrun is kept, and a part that ends exactly at the declared end is none.
    if (overrun_ || to <= declaredEnd_) return;
    overrun_ = VerifyProblem{from, where_,
                             what + " runs past the end of the picture at offset " + std::to_string(declaredEnd_)};
  }

  PngOutcome Fail(std::int64_t offset, std::string what) {
    if (overrun_) return {overrun_, 0};
    return {VerifyProblem{offset, where_, std::move(what)}, 0};
  }

  // The input ended inside the PNG.
  PngOutcome Cut() {
    const std::int64_t at = reader_.Offset();
    // With a declared end of 1000 and a file that stops at 940, 60 bytes are missing. This
    // outranks a noted overrun, as the file does not even reach the declared end.
    if (at < declaredEnd_) {
      return {VerifyProblem{at, where_,
                            "cut short: the file ends " + std::to_string(declaredEnd_ - at) +
                                " bytes before the end of the picture"},
              0};
    }
    // The file reaches the declared end but the PNG is not complete, so Fail reports the overrun
    // if one was noted and this text otherwise.
    return Fail(at, "the file ends inside the picture");
  }

  StreamReader& reader_;
  std::string where_;
  std::int64_t declaredEnd_;
  std::optional<VerifyProblem> overrun_;
  bool finished_ = false;
  std::int64_t lastIdat_ = 0;  // where the last IDAT chunk starts
};

}  // namespace

PngOutcome CheckPng(StreamReader& reader, int number, std::int64_t declaredEnd) {
  return PngChecker(reader, number, declaredEnd).Run();
}

}  // namespace qbd::review
