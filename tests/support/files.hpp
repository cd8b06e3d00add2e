#pragma once
// File helpers for tests: a temporary folder that cleans up after itself, and
// whole-file reads and writes, the names in a folder.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "formats/record.hpp"

namespace qbd::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

Bytes ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const Bytes& bytes);
void WriteFileText(const std::filesystem::path& path, std::string_view text);
// The names of the entries of `folder`, sorted.
std::vector<std::string> FolderNames(const std::filesystem::path& folder);

// Reads little-endian numbers at a 0-based offset of a byte image.
std::int16_t Int16At(const Bytes& bytes, std::size_t offset);
std::int32_t Int32At(const Bytes& bytes, std::size_t offset);
double DoubleAt(const Bytes& bytes, std::size_t offset);
std::string TextAt(const Bytes& bytes, std::size_t offset, std::size_t length);

}  // namespace qbd::test
