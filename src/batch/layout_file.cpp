/*
 * Tells what version a file has and writes the files that commands make. Identification first
 * requires a regular file, then asks the core for its version; failures come back as text in the
 * result, not as exceptions. Writing checks the target's name in the held folder, fills a
 * temporary file and only then gives it that name; a refused target throws FileError.
 */
#include "batch/layout_file.hpp"

#include "conversion/identify.hpp"
#include "conversion/writer.hpp"
#include "formats/utf8.hpp"
#include "platform/files.hpp"

namespace qbd {

FileVersion IdentifyFile(const std::string& path) {
  FileVersion version;
  const std::filesystem::path file = PathFromUtf8(path);
  if (auto problem = RegularFileProblem(file); !problem.empty()) {
    version.error = DescribeFileError(file, problem);
    return version;
  }
  MessageCollector messages;
  const int code = GetVersion(file, messages);
  // Any message outranks the returned code and leaves `examined` false, which tells a failed
  // reading from a file that was read but not identified.
  if (!messages.Text().empty()) {
    version.error = messages.Text();
    return version;
  }
  version.examined = true;
  if (code == kNotIdentified) {
    std::error_code error;
    // The error_code overload doesn't throw: a failed size query only changes the text to "unknown
    // length".
    const std::uintmax_t length = std::filesystem::file_size(file, error);
    const std::string bytes = error ? std::string("unknown length") : std::to_string(length) + (length == 1 ? " byte" : " bytes");
    version.error =
        DescribeFileError(file, "not identified (" + bytes + ": no 7.0 tag, and no legacy layout has this length)");
    return version;
  }
  version.code = code;
  return version;
}

std::string VersionName(int code) {
  switch (code) {
    case kVersion2002: return "QBD 2002";
    case kVersion62: return "QBD 6.2";
    case kVersion65: return "QBD 6.5";
    case kVersion70: return "QBD 7.0";
    default: return "QBD";
  }
}

void MessageCollector::ShowMessage(std::string_view text, MessageIcon) {
  // Messages "a" and "b" become "a; b".
  if (!text_.empty()) text_ += "; ";
  text_ += text;
}

namespace {

// Refuses a folder or another special file at the name of `target`, and,
// without `replace`, anything at all.
void CheckTarget(const HeldFolder& folder, const std::filesystem::path& target, bool replace) {
  std::error_code error;
  const platform::FileKind kind = platform::EntryKind(folder.Handle(), target.filename(), error);
  if (error) return;  // nothing there, or a cause the write will tell
  // A link passes here like a regular file, so `replace` alone decides its fate.
  if (kind != platform::FileKind::kRegular && kind != platform::FileKind::kLink) {
    throw FileError(
        DescribeFileError(target, kind == platform::FileKind::kFolder ? "is a folder, not a file" : "is not a regular file"));
  }
  if (!replace) throw FileError(DescribeFileError(target, std::string(kExistsAlready)));
}

}  // namespace

void RefuseExisting(const HeldFolder& folder, const std::filesystem::path& target) { CheckTarget(folder, target, false); }

void WriteFileReplacing(const HeldFolder& folder, const std::filesystem::path& target,
                        std::span<const std::uint8_t> bytes, bool replace) {
  CheckTarget(folder, target, replace);
  PendingTemporary temporary(folder, target);
  RecordFile& file = temporary.File();
  file.WriteBlock(bytes, 1);
  // Synced before the rename, so that the name doesn't reach the disk ahead of the bytes.
  file.Sync();
  // Takes `replace` again because an entry can appear after CheckTarget looked.
  temporary.PutInPlace(target, replace);
}

void WriteFileReplacing(const std::filesystem::path& target, std::span<const std::uint8_t> bytes, bool replace) {
  // A bare "card.png" has no parent path, so the current folder is held.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  WriteFileReplacing(HeldFolder::ForWriting(folder, target), target, bytes, replace);
}

}  // namespace qbd
