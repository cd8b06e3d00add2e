/*
 * Tells which version wrote a file, from its first bytes and then its length. GetVersion reads a
 * short probe and compares the tag; only when that differs does GetFileSize pick a legacy version
 * by exact length. An unreadable file and an unknown length both end as kNotIdentified, but only
 * the first shows a message.
 */
#include "conversion/identify.hpp"

#include <array>
#include <limits>
#include <system_error>

#include "formats/record_file.hpp"
#include "formats/records70.hpp"
#include "formats/records_legacy.hpp"
#include "formats/version_probe.hpp"

namespace qbd {
namespace {

constexpr std::array<std::string_view, kVersionCount> kVersionEntries = {
    "Open an QBD File", "Quorbi 2002 Plus", "Quorbi Plus 6.2", "Quorbi Plus 6.5", "Quorbi Plus 7.0",
};

}  // namespace

std::string_view VersionEntry(int code) {
  return code >= 0 && code < kVersionCount ? kVersionEntries[code] : kVersionEntries[kNotIdentified];
}

bool IsFileExist(const std::filesystem::path& path) { return RegularFileProblem(path).empty(); }

std::int32_t GetFileSize(const std::filesystem::path& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  // Without the limit the cast would wrap: a file 4 GiB longer than a legacy document would report
  // that document's length.
  if (error || size > static_cast<std::uintmax_t>(std::numeric_limits<std::int32_t>::max())) return 0;
  return static_cast<std::int32_t>(size);
}

std::int16_t GetVersion(const std::filesystem::path& path, MessageSink& sink) {
  // Bytes the file does not hold stay zero, and the tag holds no zero byte, so
  // a short file can never pass for a 7.0 document.
  VersionProbe probe;
  try {
    auto file = RecordFile::Open(path, RecordFile::Mode::kRead);
    std::array<std::uint8_t, DiskSize<VersionProbe>()> bytes{};
    file.ReadSome(bytes, 1);
    file.Close();
    probe = Deserialize<VersionProbe>(bytes);
  } catch (const FileError& error) {
    sink.ShowMessage(error.what(), MessageIcon::kNone);
    return kNotIdentified;
  }

  FixedText<8> tag;
  tag.Assign(kVersionTag70);
  if (TrimBlanks(probe.Text.Raw().substr(0, 8)) == tag.Raw()) return kVersion70;

  // A size of 0, GetFileSize's answer on failure, falls to the default. The labels must differ to
  // compile, so no two legacy records may share a length.
  switch (GetFileSize(path)) {
    case DiskSize<BadgeFile2002>(): return kVersion2002;
    case DiskSize<BadgeFile62>(): return kVersion62;
    case DiskSize<BadgeFile65>(): return kVersion65;
    default: return kNotIdentified;
  }
}

}  // namespace qbd
