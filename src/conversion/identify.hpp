#pragma once
// Which generation of the format a file belongs to: a 7.0 document by the
// version tag in its first 8 bytes, a legacy document by its exact length.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "conversion/presentation.hpp"

namespace qbd {

// Version codes; each is also the index of its entry in the version list.
enum VersionCode : std::int16_t {
  kNotIdentified = 0,
  kVersion2002 = 1,
  kVersion62 = 2,
  kVersion65 = 3,
  kVersion70 = 4,
};

inline constexpr int kVersionCount = 5;

// The version list's entry for a code: "Open an QBD File", "Quorbi 2002 Plus", ...
std::string_view VersionEntry(int code);

// True when a regular file exists at `path`; a folder is not a file.
bool IsFileExist(const std::filesystem::path& path);

// The file's length in bytes, or 0 when it cannot be had or exceeds 32 bits.
std::int32_t GetFileSize(const std::filesystem::path& path);

// The version code of the file. A file that cannot be opened or read is
// reported to `sink` with the cause and yields kNotIdentified.
std::int16_t GetVersion(const std::filesystem::path& path, MessageSink& sink);

}  // namespace qbd
