#pragma once
// The record file: binary transfers of whole records and byte blocks at 1-based
// byte positions.
//
// Opening never truncates, so a record written at a position overwrites exactly
// the bytes it covers. Only regular files are opened: a folder, a FIFO or a
// device is refused at once instead of being read from (or blocking on).
// Every failure throws FileError, whose message names the file and the cause.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "formats/record.hpp"

namespace qbd {

class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "<path>: <cause>", the one shape of every file error message.
std::string DescribeFileError(const std::filesystem::path& path, const std::string& cause);

// Why `path` cannot be opened as a regular file ("No such file or directory",
// "is a folder", ...), or an empty text when it can.
std::string RegularFileProblem(const std::filesystem::path& path);

// Renames `from` over `to` and makes the rename durable.
void ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

class RecordFile {
 public:
  enum class Mode {
    kRead,       // the file must exist
    kReadWrite,  // a missing file is created empty; an existing one keeps its bytes
  };

  static RecordFile Open(const std::filesystem::path& path, Mode mode);
  // Creates a new, empty file with a short unique name (".qbd-" and eight
  // letters or digits) in `folder`, for a document that replaces `replaced`
  // when complete. It gets the permission bits (0777) of `replaced` when that
  // is a regular file, without its set-user-ID, set-group-ID or sticky bits;
  // otherwise those of a new file (0666 less the umask). `beforeCreating`, when
  // given, learns each name just before a file of that name is created, so
  // that a caller can record it while no file is there yet.
  static RecordFile CreateTemporary(const std::filesystem::path& folder, const std::filesystem::path& replaced,
                                    const std::function<void(const std::filesystem::path&)>& beforeCreating = {});

  RecordFile(RecordFile&& other) noexcept;
  RecordFile& operator=(RecordFile&& other) noexcept;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();

  // Position of the next transfer without an explicit one; 1 after opening.
  std::int64_t Position() const { return position_; }
  std::int64_t Length() const;
  const std::filesystem::path& Path() const { return path_; }

  // Fills `block` from `position` (or the current one); fails when the file
  // ends before the block does.
  void ReadBlock(std::span<std::uint8_t> block, std::optional<std::int64_t> position = {});
  // Reads what the file holds of `block`, leaving the rest untouched; returns
  // the number of bytes read.
  std::size_t ReadSome(std::span<std::uint8_t> block, std::optional<std::int64_t> position = {});
  void WriteBlock(std::span<const std::uint8_t> block, std::optional<std::int64_t> position = {});

  template <class T>
  void Read(T& record, std::optional<std::int64_t> position = {}) {
    std::array<std::uint8_t, DiskSize<T>()> buffer;
    ReadBlock(buffer, position);
    record = Deserialize<T>(buffer);
  }

  template <class T>
  void Write(const T& record, std::optional<std::int64_t> position = {}) {
    WriteBlock(Serialize(record), position);
  }

  // Forces everything written to the storage device.
  void Sync();
  // Ends the transfers; reports a failure that only shows on closing.
  void Close();

 private:
  RecordFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  std::int64_t Offset(std::optional<std::int64_t> position) const;
  [[noreturn]] void Fail(const std::string& what, int error) const;

  int fd_ = -1;
  std::filesystem::path path_;
  std::int64_t position_ = 1;
};

}  // namespace qbd
