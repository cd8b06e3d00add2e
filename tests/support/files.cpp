/*
 * Gives tests a folder of their own, whole-file reads and writes, and numbers or text picked out
 * of a byte image. A TempDir makes its folder when constructed and removes the tree when
 * destroyed, so paths built from it hold only while it lives. WriteFileText goes through
 * WriteFileBytes, which makes missing parent folders, and the number readers share one
 * range-checked little-endian loop. Failing to create, read or write throws, while errors the file
 * system reports during removal are ignored.
 */
#include "support/files.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

namespace qbd::test {

TempDir::TempDir() {
  // A new folder of a name no other test has: created, never one that exists.
  constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  // One generator per thread, so threads making folders at the same time share no random state.
  thread_local std::mt19937 random{std::random_device{}()};
  // Both bounds are inclusive, hence the size less one: indexes run from 0 to 35.
  std::uniform_int_distribution<std::size_t> letter(0, kLetters.size() - 1);
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "qbd-test-";
    for (int i = 0; i < 6; ++i) name += kLetters[letter(random)];
    std::error_code error;
    // Returns false without an error when a folder of that name exists, so a taken name leads to
    // another attempt, while a real error stops the loop below.
    if (std::filesystem::create_directory(base / name, error)) {
      path_ = base / name;
      // The owner's alone, as mkdtemp makes it.
      std::filesystem::permissions(path_, std::filesystem::perms::owner_all, error);
      return;
    }
    if (error) break;
  }
  throw std::runtime_error("cannot make a temporary folder");
}

namespace {

// Removes `path` and everything below it, trying each entry once, after
// giving back permissions that a test may have taken away; links are removed,
// never followed. std::filesystem::remove_all of MinGW's library tries again
// for ever where Windows keeps a file that is still open somewhere.
void RemoveTree(const std::filesystem::path& path) {
  std::error_code ignored;
  if (std::filesystem::symlink_status(path, ignored).type() == std::filesystem::file_type::directory) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    // Collects the names before removing anything, since it is unspecified whether an open
    // directory iterator notices entries removed meanwhile.
    std::vector<std::filesystem::path> entries;
    for (std::filesystem::directory_iterator it(path, ignored), end; !ignored && it != end; it.increment(ignored)) {
      entries.push_back(it->path());
    }
    for (const auto& entry : entries) RemoveTree(entry);
  }
  // By now a folder is empty unless something in it could not be removed; then this fails too and
  // the folder is left behind.
  std::filesystem::remove(path, ignored);
}

}  // namespace

TempDir::~TempDir() { RemoveTree(path_); }

Bytes ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // Stream buffer iterators skip no whitespace, so every byte arrives as stored.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Directory iteration has no specified order; sorting lets a test compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes) {
  // A bare file name has no parent, and so no folder to make.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteFileText(const std::filesystem::path& path, std::string_view text) {
  WriteFileBytes(path, Bytes(text.begin(), text.end()));
}

namespace {
// The byte at `offset` is the lowest: 34 12 (hex) with width 2 gives 0x34 | 0x12 << 8 = 0x1234,
// whatever the byte order of the machine.
std::uint64_t LittleEndianAt(const Bytes& bytes, std::size_t offset, std::size_t width) {
  if (offset + width > bytes.size()) throw std::out_of_range("offset beyond the end of the bytes");
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{bytes[offset + i]} << (8 * i);
  return value;
}
}  // namespace

std::int16_t Int16At(const Bytes& bytes, std::size_t offset) {
  // The cast brings the sign back: FF FF reads as 65535 and becomes -1.
  return static_cast<std::int16_t>(LittleEndianAt(bytes, offset, 2));
}
std::int32_t Int32At(const Bytes& bytes, std::size_t offset) {
  return static_cast<std::int32_t>(LittleEndianAt(bytes, offset, 4));
}
double DoubleAt(const Bytes& bytes, std::size_t offset) {
  // Reinterprets the 64 bits without converting the number: seven bytes 00 00 00 00 00 00 F0 and
  // then 3F give 1.0.
  return std::bit_cast<double>(LittleEndianAt(bytes, offset, 8));
}
std::string TextAt(const Bytes& bytes, std::size_t offset, std::size_t length) {
  if (offset + length > bytes.size()) throw std::out_of_range("offset beyond the end of the bytes");
  // Takes the full range, zero bytes included, so the result is always `length` long.
  return std::string(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                     bytes.begin() + static_cast<std::ptrdiff_t>(offset + length));
}

}  // namespace qbd::test
