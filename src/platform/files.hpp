#pragma once
// The file operations that differ between Linux and Windows, behind one
// interface: open files and folders, file identity, safe saving, links, and
// opening a name beneath a folder without leaving it. files_posix.cpp and
// files_win32.cpp implement it, each in its system's own terms (descriptors
// and byte paths; HANDLEs and UTF-16 paths); nothing else in the program asks
// which system it runs on.
//
// Failures are std::error_code values. Where a caller acts on the kind of a
// failure it compares the code with std::errc (file_exists,
// no_such_file_or_directory, too_many_files_open, ...), which both
// implementations honour; its message() is the system's description, the
// same text strerror gives on Linux.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace qbd::platform {

// The system's handle of an open file or folder: a descriptor on POSIX, a
// HANDLE on Windows.
using NativeHandle = std::intptr_t;
inline constexpr NativeHandle kNoHandle = -1;

// An open file or folder, closed when its owner goes.
class File {
 public:
  File() = default;
  explicit File(NativeHandle handle) : handle_(handle) {}
  File(File&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  NativeHandle get() const { return handle_; }
  explicit operator bool() const { return handle_ != kNoHandle; }
  // Closes the file now; returns a failure that only shows on closing (a
  // write the system could not complete). The handle is gone either way.
  std::error_code Close() noexcept;

 private:
  NativeHandle handle_ = kNoHandle;
};

// Which file: device and inode on POSIX; on Windows the volume serial number
// and the 128-bit file id, where the volume has one (ReFS numbers files
// beyond 64 bits), else the 64-bit file index. Two names of one file have
// the same identity.
struct FileId {
  std::uint64_t device = 0;
  std::uint64_t index = 0;      // the inode, the file index, or the low half of a 128-bit file id
  std::uint64_t indexHigh = 0;  // the high half of a 128-bit file id; 0 elsewhere
  auto operator<=>(const FileId&) const = default;
};

enum class FileKind { kRegular, kFolder, kLink, kOther };

struct FileStatus {
  FileKind kind = FileKind::kOther;
  std::int64_t size = 0;
  FileId id;
};

// --- Files opened by path, read and written at byte offsets ----------------

enum class Access {
  kRead,       // the file must exist
  kReadWrite,  // a missing file is created empty; an existing one keeps its bytes
};

// Opens `path` without truncating it and without blocking, even on a FIFO or
// a device (the caller refuses anything but a regular file by its status).
File OpenFile(const std::filesystem::path& path, Access access, std::error_code& error);
// A second handle of the open `file`: the same open file, which stays open,
// and keeps what CreateNewFile gave it, until both handles are closed.
File Duplicate(const File& file, std::error_code& error);
// What the open `file` is; for a link opened as such (OpenBeneath on Windows
// never hands one out), kLink.
FileStatus StatusOf(const File& file, std::error_code& error);
// Fills `block` from `offset` (0-based) as far as the file goes; returns the
// bytes read, fewer only at the end of the file.
std::size_t ReadAt(const File& file, std::span<std::uint8_t> block, std::int64_t offset, std::error_code& error);
// Writes all of `block` at `offset`.
void WriteAt(const File& file, std::span<const std::uint8_t> block, std::int64_t offset, std::error_code& error);
// Forces what was written to `file` to the storage device.
std::error_code Sync(const File& file);
// A file opened without blocking reads blocking from now on (POSIX); nothing
// to do on Windows.
std::error_code EndNonBlocking(const File& file);

// The identity of the file at `path`, links followed; empty when it cannot be
// looked at.
std::optional<FileId> IdentityOf(const std::filesystem::path& path);

// The status of `path` itself, as std::filesystem::symlink_status gives it,
// except that on Windows every reparse point (a symbolic link, a junction, a
// mount point) is a link: file_type::symlink.
std::filesystem::file_status LinkStatus(const std::filesystem::path& path, std::error_code& error);

// --- Safe saving, in a folder held open -------------------------------------
//
// Every name here is one entry of the open `folder`, never a path: what is
// created, named, replaced or removed is in that very folder, whatever was
// renamed, or swapped for a link, at it or above it since it was opened. A
// link at a name is never followed: it is replaced, or takes the name.

// Creates the temporary file `name` in `folder`, which must not exist (not
// even as a dangling link), for reading and writing; fails with file_exists
// when the name is taken. While it is open, RemoveUnusedFile leaves it alone.
// On Windows it is hidden and temporary until MoveReplacing or MoveNoReplace
// gives it its name.
File CreateNewFile(const File& folder, const std::filesystem::path& name, std::error_code& error);
// Gives `file` the permission bits of the entry `from` of `folder` when that
// is a regular file (never its set-user-ID, set-group-ID or sticky bits);
// nothing where it is no regular file, and nothing on Windows, whose new
// files inherit the folder's permissions.
std::error_code TakePermissions(const File& file, const File& folder, const std::filesystem::path& from);

// A new file in `folder` that has no name yet (Linux's O_TMPFILE): nothing of
// it shows in the folder, and the system frees it should the program end
// before it is named. No handle where the system or the file system makes no
// such file, and never on Windows.
File CreateUnnamedFile(const File& folder);
// Whether the system's link to the open unnamed `file` (UnnamedFilePath)
// leads to it, so that it can be named: not without /proc, or with one that
// is not the process's own.
bool UnnamedFileLinkable(const File& file);
// A path that opens the unnamed `file` while it is open.
std::filesystem::path UnnamedFilePath(const File& file);
// Gives the unnamed `file` the name `name` in `folder`, atomically and only
// when nothing is there; file_exists when the name is taken.
std::error_code LinkUnnamedFile(const File& file, const File& folder, const std::filesystem::path& name);

// Puts the complete file `from` of `folder` in place of its entry `to`,
// replacing what is there (a link itself, never where it leads), atomically,
// and makes the new name durable.
std::error_code MoveReplacing(const File& folder, const std::filesystem::path& from, const std::filesystem::path& to);
// The same, only when nothing exists at `to` (not even a dangling link):
// file_exists when something does, leaving both in place. Where a file
// system can neither rename without replacing nor link (FAT and the like on
// Linux), `to` is looked at first: only there can a file that appears in the
// instant between the two be replaced.
std::error_code MoveNoReplace(const File& folder, const std::filesystem::path& from, const std::filesystem::path& to);
// Makes the entries of `folder` durable (POSIX); a failure loses nothing and
// is not reported. Nothing to do on Windows, where a move is written through.
void SyncFolder(const File& folder) noexcept;

// The longest path, in characters of the system's paths, that RemoveFileNow
// is given.
inline constexpr std::size_t kMaxPendingPath = 4096;
// Removes the file `path` (null-terminated, in the system's characters).
// Safe in a signal handler (POSIX) and on the console's control thread
// (Windows).
void RemoveFileNow(const std::filesystem::path::value_type* path) noexcept;
// Removes the entry `name` of `folder`, a file (a link itself, never where
// it leads).
void RemoveFile(const File& folder, const std::filesystem::path& name) noexcept;
// Removes the entry `name` of `folder`, a temporary file that a run left
// behind, unless a process still has it open from CreateNewFile (on POSIX:
// holds its lock), through that handle or a Duplicate of it; true when it is
// gone.
bool RemoveUnusedFile(const File& folder, const std::filesystem::path& name) noexcept;
// Removes the folder `path` if it is empty; otherwise leaves it.
void RemoveEmptyFolder(const std::filesystem::path& path) noexcept;

// --- No link on the way -----------------------------------------------------------
//
// The one rule for the names the program makes up below a folder that the
// user chose (a batch's outputs and the folders that mirror its sources, the
// folders of extracted pictures, a report's own name): each is taken from the
// folder before it, by handle, as itself, and a link there (on Windows every
// reparse point that names another place: a symbolic link, a junction, a
// mount point) is refused wherever it leads, never followed. The folder at
// the end is held open, and files go into it by the functions above.

// What the entry `name` (one component) of the open `folder` is, itself:
// kLink for a link, whether it leads anywhere or not. Fails with
// no_such_file_or_directory when there is none.
FileKind EntryKind(const File& folder, const std::filesystem::path& name, std::error_code& error);

// Where a walk down a way below a folder ended.
struct Way {
  File folder;             // the folder at the end of the way; none when the walk failed
  std::size_t passed = 0;  // the components passed; on a failure, the one after them failed
  bool link = false;       // the walk failed on a link
  // With `make`: the first component that the walk made, the rest of the
  // way being made after it; as many as passed when it made none.
  std::size_t madeFrom = 0;
};

// Walks the relative `way` down from the open folder `root`, one component
// at a time, each opened as a folder from the one before and never through a
// link (on Linux openat2 refusing every link and way out, or, where the
// kernel lacks it, openat with O_NOFOLLOW): a link fails the walk with `link`
// set (and too_many_symbolic_link_levels), an entry that is no folder with
// not_a_directory, `..`, an absolute way or a drive with cross_device_link,
// and a missing folder with no_such_file_or_directory, unless `make`, which
// makes it (and the rest of the way) there. An empty way opens `root` again.
Way OpenWay(const File& root, const std::filesystem::path& way, bool make, std::error_code& error);

// --- Letter case of names -----------------------------------------------------

// Whether names in `folder` that differ only in letter case name one file:
// always on Windows; on Linux where the file system of `folder`, or of the
// nearest folder above it that exists, ignores case (FAT, exFAT, a Windows
// share, a case-folding ext4 or f2fs folder). Folders that do not exist yet
// take after the one they will be made in.
bool NamesIgnoreCase(const std::filesystem::path& folder);
// `name` (UTF-8) in one letter case, as names that ignore case compare: two
// names that such a file system takes for one give the same text. Windows
// maps each character as its file systems do; Linux maps each character to
// upper case with the C library's Unicode tables. Bytes that are no UTF-8
// stay as they are.
std::string CaseFolded(std::string_view name);

// --- Names beneath a folder ---------------------------------------------------

// Opens the folder at `path`, links followed.
File OpenFolder(const std::filesystem::path& path, std::error_code& error);
// Opens the entry `name` of the open `folder` as a folder, links followed.
File OpenFolderIn(const File& folder, std::string_view name, std::error_code& error);
// Opens `path` for reading without blocking (a picture file a user names).
File OpenForReading(const std::filesystem::path& path, std::error_code& error);

// How a name is opened beneath a folder.
enum class BeneathOpening {
  kAutomatic,     // Linux: openat2 with RESOLVE_BENEATH where the kernel has it (5.6 on), else kPerComponent
  kPerComponent,  // one component at a time without following links, each link resolved by hand
};

enum class OpenAs { kFolder, kFileForReading };

// Opens `relative` (UTF-8, `/` between its components) beneath `root`
// without ever leaving it: `..`, an absolute name, a drive and a link that
// leads out fail with cross_device_link. On Linux a link that stays inside
// is followed, /proc's magic links are not; on Windows no link (no reparse
// point) below `root` is followed, since where one leads is only known once
// it has been followed: it fails as leading out. An empty `relative` opens
// `root` again. A file is opened without blocking (EndNonBlocking). One
// attempt: running out of descriptors (too_many_files_open) is the caller's
// to wait for.
File OpenBeneath(const File& root, std::string_view relative, OpenAs as, BeneathOpening how, std::error_code& error);
// Whether OpenBeneath follows a link that stays inside (Linux) or refuses
// every link (Windows).
bool FollowsLinksBeneath();
// Whether the open `folder` has an entry `name` (a link counts, whether it
// leads anywhere or not); true also when that cannot be told.
bool HasEntry(const File& folder, std::string_view name);
// The names of the entries of the open `folder`, without "." and "..", in
// UTF-8 on Windows and as stored on POSIX.
std::vector<std::string> EntryNames(const File& folder, std::error_code& error);

}  // namespace qbd::platform
