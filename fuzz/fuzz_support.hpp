#pragma once
// What the fuzz targets share: a scratch folder in memory, whole-file reads
// and writes, a reader of the input in pieces, and the one way a target
// reports a broken promise (a message and abort(), which libFuzzer records
// as a finding).

#ifndef QBD_FUZZ_REPLAY
#include <sys/mman.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include "formats/record.hpp"

namespace qbd::fuzz {

namespace fs = std::filesystem;

[[noreturn]] inline void Broken(std::string_view what) {
  std::fprintf(stderr, "fuzz check failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

inline void Require(bool condition, std::string_view what) {
  if (!condition) Broken(what);
}

// A folder of this process, in memory when the machine offers /dev/shm, made
// once and emptied for every input.
class Scratch {
 public:
  explicit Scratch(std::string_view name) {
    std::error_code error;
    const fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
    path_ = base / ("qbd-fuzz-" + std::string(name) + "-" + std::to_string(::getpid()));
    fs::remove_all(path_, error);
    fs::create_directories(path_);
  }
  ~Scratch() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const fs::path& path() const { return path_; }

  // Removes everything inside the folder, keeping the folder.
  void Empty() const {
    for (const auto& entry : fs::directory_iterator(path_)) fs::remove_all(entry.path());
  }

 private:
  fs::path path_;
};

#ifdef QBD_FUZZ_REPLAY
inline void WriteFile(const fs::path& path, std::span<const std::uint8_t> bytes);

// Replayed by the test suite (also on Windows, which has no memfd_create):
// one ordinary file in a scratch folder of its own, rewritten for every input.
class MemoryFile {
 public:
  explicit MemoryFile(const char* name) : scratch_(name), path_(scratch_.path() / name) {}

  const fs::path& path() const { return path_; }

  // Makes the file hold exactly `bytes`.
  void Write(std::span<const std::uint8_t> bytes) { WriteFile(path_, bytes); }

 private:
  Scratch scratch_;
  fs::path path_;
};
#else
// One file in memory (memfd_create), named by a path that any open() in the
// code under test reaches; rewritten for every input, so that an execution
// costs no folder operations and no disk.
class MemoryFile {
 public:
  explicit MemoryFile(const char* name) : fd_(::memfd_create(name, MFD_CLOEXEC)) {
    Require(fd_ >= 0, "memfd_create failed");
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  const fs::path& path() const { return path_; }

  // Makes the file hold exactly `bytes`.
  void Write(std::span<const std::uint8_t> bytes) {
    Require(::ftruncate(fd_, static_cast<off_t>(bytes.size())) == 0, "cannot size the memory file");
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      Require(n > 0, "cannot write the memory file");
      done += static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_;
  fs::path path_;
};
#endif

inline void WriteFile(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  Require(static_cast<bool>(out), "cannot write a scratch file");
}

inline Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The disk form of `record`, written by the same code as Serialize() into a
// buffer kept for each record type: the tables are larger than the allocator
// keeps at hand, and a fresh mapping per input would cost more than the run.
template <class T>
std::span<const std::uint8_t> SerializeReused(const T& record) {
  static Bytes buffer(DiskSize<T>());
  SerializeInto<T>(record, std::span<std::uint8_t, DiskSize<T>()>(buffer.data(), buffer.size()));
  return buffer;
}

// Takes the input apart front to back; past its end every read is empty or 0.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : rest_(data, size) {}

  std::uint8_t Byte() {
    if (rest_.empty()) return 0;
    const std::uint8_t b = rest_.front();
    rest_ = rest_.subspan(1);
    return b;
  }
  // A little-endian number of `width` bytes.
  std::uint32_t Number(int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) value |= std::uint32_t{Byte()} << (8 * i);
    return value;
  }
  // Up to `count` bytes; fewer where the input ends.
  std::span<const std::uint8_t> Take(std::size_t count) {
    const auto taken = rest_.first(std::min(count, rest_.size()));
    rest_ = rest_.subspan(taken.size());
    return taken;
  }
  std::span<const std::uint8_t> Rest() { return Take(rest_.size()); }
  bool Empty() const { return rest_.empty(); }

 private:
  std::span<const std::uint8_t> rest_;
};

}  // namespace qbd::fuzz
