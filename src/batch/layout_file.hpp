#pragma once
// What a file is, and how the commands and the window write the files they
// make: the pieces that every face of the converter shares.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "conversion/presentation.hpp"
#include "formats/record_file.hpp"

namespace qbd {

// What a file is, as the commands tell it: its version code, or why it has
// none. The window's version list names an unidentified file by its
// placeholder entry; the command line says what it found instead.
struct FileVersion {
  int code = 0;        // a version code (conversion/identify.hpp); 0 unless identified
  bool examined = false;  // the file could be read; an error then means "not identified"
  std::string error;   // naming the file: why it cannot be read or is not identified; empty when identified

  bool Identified() const { return error.empty(); }
};

// Identifies the file at `path`: a regular file that can be read, and either a
// 7.0 document or a legacy layout of a known length; otherwise
// "PATH: not identified (N bytes: no 7.0 tag, and no legacy layout has this
// length)" or the cause it cannot be read.
FileVersion IdentifyFile(const std::string& path);

// "QBD 2002", "QBD 6.2", "QBD 6.5", "QBD 7.0": a version as the messages of
// the core name it.
std::string VersionName(int code);

// Keeps the message boxes that the core shows, to print them as lines.
class MessageCollector : public MessageSink {
 public:
  void ShowMessage(std::string_view text, MessageIcon) override;
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// Writes a file that the command makes (an extracted picture, a rendered
// card) as a document is saved: into a new file beside `target`, on the disk,
// then renamed over it. Stale bytes of an older, longer file cannot survive,
// and a symbolic link at `target` is replaced rather than written through, so
// nothing outside the output folder changes. A folder or another special file
// at `target` is refused. The new file is a pending temporary one
// (conversion/writer.hpp) until it has its name, so Ctrl-C never leaves it
// behind. Without `replace` nothing at `target` is replaced, not even a file
// that appears meanwhile: "<target>: exists already; use --force to replace
// it". Throws FileError naming the file and the cause.
void WriteFileReplacing(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                        bool replace = true);
// The same into the folder held open, `target` (its last component) being
// the name there and the path that messages show.
void WriteFileReplacing(const HeldFolder& folder, const std::filesystem::path& target,
                        std::span<const std::uint8_t> bytes, bool replace = true);
// Throws the FileError of WriteFileReplacing without `replace` when
// something is at the name of `target` in `folder` (a link too, wherever it
// leads; a folder is "is a folder, not a file"): a check before the work of
// making the file, which WriteFileReplacing makes again as it writes.
void RefuseExisting(const HeldFolder& folder, const std::filesystem::path& target);

}  // namespace qbd
