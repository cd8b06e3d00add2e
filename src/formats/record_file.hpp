#pragma once
// The record file: binary transfers of whole records and byte blocks at 1-based
// byte positions.
//
// Opening never truncates, so a record written at a position overwrites exactly
// the bytes it covers. Only regular files are opened: a folder, a FIFO or a
// device is refused at once instead of being read from (or blocking on).
// Every failure throws FileError, whose message names the file and the cause.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/record.hpp"
#include "platform/files.hpp"

namespace qbd {

class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "<path>: <cause>", the one shape of every file error message.
std::string DescribeFileError(const std::filesystem::path& path, const std::string& cause);

// The message of `error`; for an error of std::filesystem, which would read
// "filesystem error: ...", the one shape above: its path and the system's
// message.
std::string DescribeException(const std::exception& error);

// Why `path` cannot be opened as a regular file ("No such file or directory",
// "is a folder", ...), or an empty text when it can.
std::string RegularFileProblem(const std::filesystem::path& path);

// A folder held open, so that files are created, named and replaced in it by
// its handle, whatever happens to its path meanwhile; and the path that
// messages name it by. Copies share the one handle.
class HeldFolder {
 public:
  HeldFolder() = default;
  HeldFolder(platform::File handle, std::filesystem::path path)
      : handle_(std::make_shared<const platform::File>(std::move(handle))), path_(std::move(path)) {}
  // Opens the folder `path`, links followed (a folder the user named, or the
  // one a name the user gave leads to).
  static HeldFolder Open(const std::filesystem::path& path, std::error_code& error);
  // The same for writing the file `replaced` into it: a folder that cannot
  // be opened fails with "<replaced>: cannot create a file in <path>: <cause>".
  static HeldFolder ForWriting(const std::filesystem::path& path, const std::filesystem::path& replaced);

  const platform::File& Handle() const { return *handle_; }
  const std::filesystem::path& Path() const { return path_; }
  explicit operator bool() const { return handle_ && *handle_; }

  // A folder below this one, reached by the rule that no link is on the way
  // (platform::OpenWay), or where and why it could not be.
  struct Below;
  // The folder `way` (relative) below this one, each folder on it opened
  // from the one before and never through a link; with `make`, the missing
  // ones are made, and noted, upper first.
  Below FolderBelow(const std::filesystem::path& way, bool make) const;

 private:
  std::shared_ptr<const platform::File> handle_;
  std::filesystem::path path_;
};

struct HeldFolder::Below {
  HeldFolder folder;                    // the folder reached; none on a failure
  std::error_code error;                // why not
  bool link = false;                    // a link stood on the way
  std::filesystem::path failedAt;       // the path of the entry that failed
  std::vector<std::filesystem::path> made;  // the folders made, by path, upper first
};

// Renames the entry `from` (the last component counts) of `folder` over
// `to`'s and makes the rename durable; failures name `to`. A link at `to`
// is replaced, never followed.
void ReplaceFile(const HeldFolder& folder, const std::filesystem::path& from, const std::filesystem::path& to);
// The same in the folder of `to`.
void ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether `error`, a failure of RecordFile::LinkAs other than EEXIST, is about
// the way an unnamed file is linked rather than about its name: the system
// refuses to link through /proc (EXDEV, EPERM, EACCES, ENOENT, as in a
// sandbox or with a /proc that is not the process's own; ENOSYS, EOPNOTSUPP).
// The file then takes its name through a named temporary file, and where the
// fault is the folder's after all (it is gone, or no longer writable), that
// way reports it.
bool LinkingUnavailable(int error);

// A seam for tests, never used by the program: from this call on, LinkAs
// fails with `linkError` without trying, and Close (TryClose) of a file made
// by CreateUnnamed fails with `closeError` once it has closed the file, each
// when not 0; and unnamed files are available again, as in a new process.
// InjectFileFailuresForTests(0, 0) ends the injection.
void InjectFileFailuresForTests(int linkError, int closeError);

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
  // otherwise those of a new file (0666 less the umask). Failures while
  // writing name `replaced`, the file the user knows of, never the temporary
  // name. `beforeCreating`, when given, learns each name just before a file
  // of that name is created, so that a caller can record it while no file is
  // there yet. The first one the process makes in a folder removes the
  // temporary files there that a run which ended without cleaning up
  // (killed, out of power) left behind, but none that a run still writes.
  static RecordFile CreateTemporary(const HeldFolder& folder, const std::filesystem::path& replaced,
                                    const std::function<void(const std::filesystem::path&)>& beforeCreating = {});
  // The same in the folder `folder`, opened for it (HeldFolder::ForWriting).
  static RecordFile CreateTemporary(const std::filesystem::path& folder, const std::filesystem::path& replaced,
                                    const std::function<void(const std::filesystem::path&)>& beforeCreating = {});

  // Creates a new, empty file in `folder` that has no name yet (O_TMPFILE):
  // while it is written the folder shows nothing of it, and should the
  // program end before the file is linked into place, the system frees it:
  // no half-written file is ever left behind. Its permission bits are those
  // of a new file (0666 less the umask). Failures while writing name `shownAs`,
  // the name it is meant to get. Empty where the system or the file system
  // cannot make such a file, where the system's link to it does not lead to
  // it (no /proc, or one that is not the process's own), and for the rest of
  // the process once LinkAs has failed in a way that names no fault of the
  // name (LinkingUnavailable): a named temporary file serves then.
  static std::optional<RecordFile> CreateUnnamed(const HeldFolder& folder, const std::filesystem::path& shownAs);
  // The same in the folder `folder`; empty also where it cannot be opened.
  static std::optional<RecordFile> CreateUnnamed(const std::filesystem::path& folder,
                                                 const std::filesystem::path& shownAs);

  RecordFile(RecordFile&& other) noexcept;
  RecordFile& operator=(RecordFile&& other) noexcept;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();

  // Position of the next transfer without an explicit one; 1 after opening.
  std::int64_t Position() const { return position_; }
  std::int64_t Length() const;
  const std::filesystem::path& Path() const { return path_; }
  // The folder a file made by CreateTemporary or CreateUnnamed is in.
  const HeldFolder& Folder() const { return folder_; }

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
  // Gives a file made by CreateUnnamed the name `target` (its last component)
  // in its folder, atomically and only when nothing is there, not even a
  // dangling link. Returns 0, or the errno
  // of the failure (EEXIST when the name is taken). The file must be open.
  // A failure for which LinkingUnavailable holds ends unnamed files for the
  // rest of the process (CreateUnnamed), on every thread.
  int LinkAs(const std::filesystem::path& target) const;
  // A path that opens this very file while it is open: its own, or for an
  // unnamed file the one the system keeps for the open descriptor.
  std::filesystem::path OpenPath() const;
  // Ends the transfers; reports a failure that only shows on closing.
  void Close();
  // Close, returning the errno of that failure (or 0) instead of throwing.
  int TryClose() noexcept;

 private:
  RecordFile(platform::File file, std::filesystem::path path, bool unnamed = false)
      : file_(std::move(file)), path_(std::move(path)), shownAs_(path_), unnamed_(unnamed) {}
  std::int64_t Offset(std::optional<std::int64_t> position) const;
  [[noreturn]] void Fail(const std::string& what, const std::error_code& error) const;

  platform::File file_;
  std::filesystem::path path_;
  HeldFolder folder_;  // of a file made by CreateTemporary or CreateUnnamed
  std::filesystem::path shownAs_;  // the name that failures give: a temporary file's is the one it replaces
  std::int64_t position_ = 1;
  bool unnamed_ = false;  // made by CreateUnnamed: `path_` is the name it is meant to get
  // A temporary file's second handle, which outlasts Close until the object
  // goes: the writer closes the file before it gives it its name, and
  // meanwhile no other run may take it for one left behind.
  platform::File claim_;
};

}  // namespace qbd
