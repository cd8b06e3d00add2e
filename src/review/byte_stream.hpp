#pragma once
// Reading a document front to back through one fixed buffer, whatever its
// size: the verification streams the picture area instead of loading it.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace qbd::review {

// Where the bytes come from: a file or a block in memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills `block` from the next unread byte on; fewer bytes only at the end.
  virtual std::size_t Read(std::span<std::uint8_t> block) = 0;
  // The length of the whole input, as far as it is known before reading.
  virtual std::int64_t Length() const = 0;
};

class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t Read(std::span<std::uint8_t> block) override {
    const std::size_t n = std::min(block.size(), bytes_.size() - next_);
    if (n > 0) std::memcpy(block.data(), bytes_.data() + next_, n);
    next_ += n;
    return n;
  }
  std::int64_t Length() const override { return static_cast<std::int64_t>(bytes_.size()); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t next_ = 0;
};

class StreamReader {
 public:
  static constexpr std::size_t kBufferSize = 1 << 16;

  explicit StreamReader(ByteSource& source) : source_(source), buffer_(kBufferSize) {}

  // Offset of the next byte to be read, 0-based.
  std::int64_t Offset() const { return offset_; }
  std::int64_t Length() const { return source_.Length(); }

  // Reads up to `n` bytes into `out`; fewer only at the end of the input.
  std::size_t Read(std::uint8_t* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n && Fill()) {
      const std::size_t take = std::min(n - done, end_ - begin_);
      std::memcpy(out + done, buffer_.data() + begin_, take);
      Consume(take);
      done += take;
    }
    return done;
  }

  // Passes the next `n` bytes to `visit(const std::uint8_t*, std::size_t)` in
  // pieces, until `visit` returns false or the input ends. Returns the number
  // of bytes passed.
  template <class Visit>
  std::int64_t Stream(std::int64_t n, Visit visit) {
    std::int64_t done = 0;
    while (done < n && Fill()) {
      const auto take = static_cast<std::size_t>(std::min<std::int64_t>(n - done, static_cast<std::int64_t>(end_ - begin_)));
      const std::uint8_t* piece = buffer_.data() + begin_;
      Consume(take);
      done += static_cast<std::int64_t>(take);
      if (!visit(piece, take)) break;
    }
    return done;
  }

  // True when no byte is left.
  bool AtEnd() { return !Fill(); }

 private:
  bool Fill() {
    if (begin_ < end_) return true;
    begin_ = 0;
    end_ = source_.Read(buffer_);
    return end_ > 0;
  }
  void Consume(std::size_t n) {
    begin_ += n;
    offset_ += static_cast<std::int64_t>(n);
  }

  ByteSource& source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::int64_t offset_ = 0;
};

}  // namespace qbd::review
