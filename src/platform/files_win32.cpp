// The file operations on Windows: HANDLEs, UTF-16 paths, GetLastError.

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "platform/win32_error.hpp"

namespace qbd::platform {
namespace fs = std::filesystem;

// --- Errors --------------------------------------------------------------------

namespace win32 {
namespace {

std::string Utf8(const wchar_t* text, std::size_t length) {
  if (length == 0) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(std::max(size, 0)), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), result.data(), size, nullptr, nullptr);
  return result;
}

// The system's description of a Windows error, in UTF-8, without the line
// break and full stop that FormatMessage ends it with.
class WindowsCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "windows"; }
  std::string message(int error) const override {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text), 0,
        nullptr);
    std::string result = length > 0 ? Utf8(text, length) : "Windows error " + std::to_string(error);
    if (text != nullptr) ::LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == '.' ||
                               result.back() == ' ')) {
      result.pop_back();
    }
    return result;
  }
};

const WindowsCategory& Windows() {
  static const WindowsCategory category;
  return category;
}

}  // namespace

std::error_code ErrorOf(DWORD error) {
  // The failures that callers tell apart, and the common ones, read as they
  // do on POSIX.
  switch (error) {
    case ERROR_SUCCESS: return {};
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return std::make_error_code(std::errc::no_such_file_or_directory);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return std::make_error_code(std::errc::file_exists);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return std::make_error_code(std::errc::permission_denied);
    case ERROR_TOO_MANY_OPEN_FILES: return std::make_error_code(std::errc::too_many_files_open);
    case ERROR_DIRECTORY: return std::make_error_code(std::errc::not_a_directory);
    case ERROR_DIR_NOT_EMPTY: return std::make_error_code(std::errc::directory_not_empty);
    case ERROR_NOT_SAME_DEVICE: return std::make_error_code(std::errc::cross_device_link);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return std::make_error_code(std::errc::no_space_on_device);
    case ERROR_FILENAME_EXCED_RANGE: return std::make_error_code(std::errc::filename_too_long);
    case ERROR_WRITE_PROTECT: return std::make_error_code(std::errc::read_only_file_system);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return std::make_error_code(std::errc::not_enough_memory);
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return std::make_error_code(std::errc::broken_pipe);
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED: return std::make_error_code(std::errc::function_not_supported);
    default: return {static_cast<int>(error), Windows()};
  }
}

}  // namespace win32

namespace {

using win32::LastError;

HANDLE Native(const File& file) { return reinterpret_cast<HANDLE>(file.get()); }

File Owned(HANDLE handle) {
  return handle == INVALID_HANDLE_VALUE || handle == nullptr ? File() : File(reinterpret_cast<NativeHandle>(handle));
}

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(std::max(size, 0)), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), result.data(), size);
  return result;
}

// `path` as CreateFileW takes it: an absolute path past the old limit of
// MAX_PATH characters gets the `\\?\` form, which lifts the limit (and with
// it the system's normalising, so it is normalised here first).
std::wstring SystemPath(const fs::path& path) {
  constexpr std::size_t kPlainLimit = 240;  // below MAX_PATH less a short file name, as CreateDirectoryW needs
  std::wstring text = path.native();
  if (text.size() < kPlainLimit || !path.is_absolute() || text.starts_with(LR"(\\?\)")) return text;
  text = path.lexically_normal().make_preferred().native();
  if (text.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + text.substr(2);
  return LR"(\\?\)" + text;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A folder held open cannot be renamed or removed meanwhile, so that a path
// through it keeps leading where it led.
constexpr DWORD kShareFolder = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

File Opened(HANDLE handle, std::error_code& error) {
  error = handle == INVALID_HANDLE_VALUE ? LastError() : std::error_code();
  return Owned(handle);
}

// Whether the open `handle` is a reparse point that names another place: a
// symbolic link, a junction or a mount point (not a file that a cloud or
// deduplication driver keeps, which is the file itself).
bool IsLinkingReparsePoint(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info)) return false;
  return (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(info.ReparseTag);
}

// Opens or creates `name` relative to the open folder `folder` (NtCreateFile
// with a root directory: the folder's handle, not its path, so that a rename
// of the folder or of those above it changes nothing). An empty name opens
// the folder itself again.
File OpenRelativeWide(const File& folder, std::wstring wide, ACCESS_MASK access, ULONG share, ULONG disposition,
                      ULONG options, ULONG attributes, std::error_code& error, ULONG_PTR* outcome = nullptr) {
  UNICODE_STRING text{};
  text.Buffer = wide.data();
  text.Length = static_cast<USHORT>(std::min<std::size_t>(wide.size() * sizeof(wchar_t), 0xFFFE));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES object{};
  InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, Native(folder), nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  const NTSTATUS status = ::NtCreateFile(&handle, access | SYNCHRONIZE, &object, &io, nullptr, attributes, share,
                                         disposition,
                                         options | FILE_SYNCHRONOUS_IO_NONALERT | 0x00004000 /* FILE_OPEN_FOR_BACKUP_INTENT */,
                                         nullptr, 0);
  if (status < 0) {
    error = win32::ErrorOf(::RtlNtStatusToDosError(status));
    return File();
  }
  error.clear();
  if (outcome != nullptr) *outcome = io.Information;
  return Owned(handle);
}

File OpenRelative(const File& folder, std::string_view name, ACCESS_MASK access, ULONG share, ULONG options,
                  std::error_code& error) {
  return OpenRelativeWide(folder, Wide(name), access, share, FILE_OPEN, options, 0, error);
}

// The entry `name` of `folder`, itself (never where a link leads), opened to
// be renamed, removed or have its attributes changed.
File OpenEntry(const File& folder, const fs::path& name, ACCESS_MASK access, ULONG share, ULONG options,
               std::error_code& error) {
  return OpenRelativeWide(folder, name.native(), access, share, FILE_OPEN, options | FILE_OPEN_REPARSE_POINT, 0,
                          error);
}

}  // namespace

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNoHandle) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

File::~File() {
  if (handle_ != kNoHandle) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::error_code File::Close() noexcept {
  if (handle_ == kNoHandle) return {};
  // Reported as an errno value, which is what callers keep of it.
  if (!::CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, kNoHandle)))) {
    return std::make_error_code(std::errc::io_error);
  }
  return {};
}

File OpenFile(const fs::path& path, Access access, std::error_code& error) {
  const DWORD rights = access == Access::kRead ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened too, so that it is
  // refused as a folder rather than with "access denied".
  return Opened(::CreateFileW(SystemPath(path).c_str(), rights, kShareAll, nullptr,
                              access == Access::kRead ? OPEN_EXISTING : OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr),
                error);
}

namespace {

// The identity of the open `handle`, of which `info` was read: the volume's
// 64-bit serial number and the file's 128-bit id where the system gives one
// (on ReFS the 64-bit index alone may not tell two files apart), else the
// 32-bit serial number and the 64-bit index.
FileId IdentityOfHandle(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info) {
  FILE_ID_INFO id{};
  if (::GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    FileId identity{id.VolumeSerialNumber, 0, 0};
    std::memcpy(&identity.index, id.FileId.Identifier, sizeof identity.index);
    std::memcpy(&identity.indexHigh, id.FileId.Identifier + sizeof identity.index, sizeof identity.indexHigh);
    return identity;
  }
  return FileId{info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow, 0};
}

}  // namespace

FileStatus StatusOf(const File& file, std::error_code& error) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(Native(file), &info)) {
    error = LastError();
    return {};
  }
  error.clear();
  FileStatus status;
  if (::GetFileType(Native(file)) != FILE_TYPE_DISK) {
    status.kind = FileKind::kOther;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    status.kind = FileKind::kFolder;
  } else if (IsLinkingReparsePoint(Native(file))) {
    status.kind = FileKind::kLink;
  } else {
    status.kind = FileKind::kRegular;
  }
  status.size = static_cast<std::int64_t>((std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
  status.id = IdentityOfHandle(Native(file), info);
  return status;
}

namespace {

OVERLAPPED At(std::int64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  where.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return where;
}

constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

}  // namespace

std::size_t ReadAt(const File& file, std::span<std::uint8_t> block, std::int64_t offset, std::error_code& error) {
  error.clear();
  std::size_t done = 0;
  while (done < block.size()) {
    OVERLAPPED where = At(offset + static_cast<std::int64_t>(done));
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(std::min(block.size() - done, kMaxTransfer));
    if (!::ReadFile(Native(file), block.data() + done, wanted, &got, &where)) {
      const DWORD failure = ::GetLastError();
      if (failure == ERROR_HANDLE_EOF) break;
      error = win32::ErrorOf(failure);
      break;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

void WriteAt(const File& file, std::span<const std::uint8_t> block, std::int64_t offset, std::error_code& error) {
  error.clear();
  std::size_t done = 0;
  while (done < block.size()) {
    OVERLAPPED where = At(offset + static_cast<std::int64_t>(done));
    DWORD put = 0;
    const DWORD wanted = static_cast<DWORD>(std::min(block.size() - done, kMaxTransfer));
    if (!::WriteFile(Native(file), block.data() + done, wanted, &put, &where)) {
      error = LastError();
      return;
    }
    done += put;
  }
}

std::error_code Sync(const File& file) { return ::FlushFileBuffers(Native(file)) ? std::error_code() : LastError(); }

std::error_code EndNonBlocking(const File&) { return {}; }

std::optional<FileId> IdentityOf(const fs::path& path) {
  const File file = Owned(::CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(Native(file), &info)) return std::nullopt;
  return IdentityOfHandle(Native(file), info);
}

fs::file_status LinkStatus(const fs::path& path, std::error_code& error) {
  // The entry itself, whether its link leads anywhere or not.
  const File file = Owned(::CreateFileW(SystemPath(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr));
  if (file && IsLinkingReparsePoint(Native(file))) {
    error.clear();
    return fs::file_status(fs::file_type::symlink);
  }
  return fs::symlink_status(path, error);
}

// --- Safe saving ---------------------------------------------------------------

File Duplicate(const File& file, std::error_code& error) {
  HANDLE copy = nullptr;
  const HANDLE self = ::GetCurrentProcess();
  if (!::DuplicateHandle(self, Native(file), self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    error = LastError();
    return File();
  }
  error.clear();
  return Owned(copy);
}

// What a temporary file is until it takes its name: out of sight in Explorer,
// and kept in memory rather than on the disk where the system can.
constexpr DWORD kTemporaryAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY;

File CreateNewFile(const File& folder, const fs::path& name, std::error_code& error) {
  // Shared for deletion, so that Ctrl-C can remove it while it is open; held
  // open for reading and writing, so that RemoveUnusedFile of another run
  // cannot.
  return OpenRelativeWide(folder, name.native(), GENERIC_READ | GENERIC_WRITE, kShareAll, FILE_CREATE,
                          FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, kTemporaryAttributes, error);
}

namespace {

// The file `from` of `folder`, opened to take a name as an ordinary file:
// the attributes it had as a temporary one go. Left as they are where they
// cannot be read or changed; the rename that follows says why.
File OpenToRename(const File& folder, const fs::path& from, std::error_code& error) {
  File file = OpenEntry(folder, from, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                        FILE_NON_DIRECTORY_FILE, error);
  if (!file) return file;
  FILE_BASIC_INFO basic{};
  if (::GetFileInformationByHandleEx(Native(file), FileBasicInfo, &basic, sizeof basic) &&
      (basic.FileAttributes & kTemporaryAttributes) != 0) {
    const DWORD plain = basic.FileAttributes & ~kTemporaryAttributes;
    basic.FileAttributes = plain == 0 ? FILE_ATTRIBUTE_NORMAL : plain;
    basic.CreationTime.QuadPart = basic.LastAccessTime.QuadPart = basic.LastWriteTime.QuadPart =
        basic.ChangeTime.QuadPart = 0;  // unchanged
    ::SetFileInformationByHandle(Native(file), FileBasicInfo, &basic, sizeof basic);
  }
  return file;
}

// Renames `from` of `folder` to its entry `to`, by handle: the new name is
// taken relative to the folder's handle (FILE_RENAME_INFO's layout is that of
// the system's FILE_RENAME_INFORMATION).
std::error_code Rename(const File& folder, const fs::path& from, const fs::path& to, bool replace) {
  std::error_code error;
  const File file = OpenToRename(folder, from, error);
  if (!file) return error;
  const std::wstring& name = to.native();
  std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = Native(folder);
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, name.data(), name.size() * sizeof(wchar_t));
  // The system call itself: SetFileInformationByHandle makes a relative
  // name absolute (under Wine, against the current folder) before it passes
  // it on, and the root directory would then be ignored or refused.
  IO_STATUS_BLOCK io{};
  const NTSTATUS status =
      ::NtSetInformationFile(Native(file), &io, info, static_cast<ULONG>(buffer.size()), FileRenameInformation);
  return status < 0 ? win32::ErrorOf(::RtlNtStatusToDosError(status)) : std::error_code();
}

}  // namespace

std::error_code TakePermissions(const File&, const File&, const fs::path&) { return {}; }

File CreateUnnamedFile(const File&) { return File(); }

bool UnnamedFileLinkable(const File&) { return false; }

fs::path UnnamedFilePath(const File&) { return {}; }

std::error_code LinkUnnamedFile(const File&, const File&, const fs::path&) {
  return std::make_error_code(std::errc::function_not_supported);
}

std::error_code MoveReplacing(const File& folder, const fs::path& from, const fs::path& to) {
  return Rename(folder, from, to, true);
}

std::error_code MoveNoReplace(const File& folder, const fs::path& from, const fs::path& to) {
  return Rename(folder, from, to, false);
}

void SyncFolder(const File&) noexcept {}

void RemoveFileNow(const fs::path::value_type* path) noexcept { ::DeleteFileW(path); }

void RemoveFile(const File& folder, const fs::path& name) noexcept {
  std::error_code error;
  const File file = OpenEntry(folder, name, DELETE, kShareAll, FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE, error);
}

bool RemoveUnusedFile(const File& folder, const fs::path& name) noexcept {
  // Opened for deleting alone and shared with nobody: that fails while any
  // process has the file open to read or write it, as a run does with the
  // temporary file it writes.
  std::error_code error;
  File file = OpenEntry(folder, name, DELETE, 0, FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE, error);
  return file && !file.Close();
}

void RemoveEmptyFolder(const fs::path& path) noexcept { ::RemoveDirectoryW(SystemPath(path).c_str()); }

// --- Names beneath a folder -------------------------------------------------------

namespace {

// The components of `text` between `/` or `\`, without empty ones and ".".
std::vector<std::string> Components(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of("/\\", start), text.size());
    std::string part(text.substr(start, end - start));
    start = end + 1;
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
  }
  return parts;
}

}  // namespace

File OpenFolder(const fs::path& path, std::error_code& error) {
  File folder = Opened(::CreateFileW(SystemPath(path).c_str(), kFolderAccess, kShareFolder, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr),
                       error);
  BY_HANDLE_FILE_INFORMATION info{};
  if (folder && ::GetFileInformationByHandle(Native(folder), &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = std::make_error_code(std::errc::not_a_directory);
    return File();
  }
  return folder;
}

File OpenFolderIn(const File& folder, std::string_view name, std::error_code& error) {
  return OpenRelative(folder, name, kFolderAccess, kShareFolder, FILE_DIRECTORY_FILE, error);
}

File OpenForReading(const fs::path& path, std::error_code& error) {
  return Opened(::CreateFileW(SystemPath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr),
                error);
}

File OpenBeneath(const File& root, std::string_view relative, OpenAs as, BeneathOpening, std::error_code& error) {
  const auto leaves = [&] {
    error = std::make_error_code(std::errc::cross_device_link);
    return File();
  };
  // An absolute name, a drive ("C:name" as much as "C:\name") and a stream
  // ("name:stream") never name a file below the folder.
  if (!relative.empty() && (relative.front() == '/' || relative.front() == '\\')) return leaves();
  if (relative.find(':') != std::string_view::npos) return leaves();
  const std::vector<std::string> parts = Components(relative);
  if (std::find(parts.begin(), parts.end(), "..") != parts.end()) return leaves();

  // One component at a time from the folder before it, each opened as itself
  // (FILE_OPEN_REPARSE_POINT), never through a link. The folders on the way
  // stay open, and so in their place, until the name is opened.
  std::vector<File> folders;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    const File& from = folders.empty() ? root : folders.back();
    const bool folder = !last || as == OpenAs::kFolder;
    File next = folder ? OpenRelative(from, parts[i], kFolderAccess, kShareFolder,
                                      FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, error)
                       : OpenRelative(from, parts[i], GENERIC_READ, kShareAll, FILE_OPEN_REPARSE_POINT, error);
    if (!next) return File();
    if (IsLinkingReparsePoint(Native(next))) return leaves();
    if (last) return next;
    folders.push_back(std::move(next));
  }
  // The name is the folder itself.
  return as == OpenAs::kFolder ? OpenRelative(root, "", kFolderAccess, kShareFolder, FILE_DIRECTORY_FILE, error)
                               : OpenRelative(root, "", GENERIC_READ, kShareAll, 0, error);
}

bool FollowsLinksBeneath() { return false; }

bool HasEntry(const File& folder, std::string_view name) {
  std::error_code error;
  const File entry = OpenRelative(folder, name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN_REPARSE_POINT, error);
  return entry || error != std::errc::no_such_file_or_directory;
}

// --- No link on the way -----------------------------------------------------------

FileKind EntryKind(const File& folder, const fs::path& name, std::error_code& error) {
  const File entry = OpenEntry(folder, name, FILE_READ_ATTRIBUTES, kShareAll, 0, error);
  if (!entry) return FileKind::kOther;
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(Native(entry), FileAttributeTagInfo, &info, sizeof info)) {
    error = LastError();
    return FileKind::kOther;
  }
  if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(info.ReparseTag)) {
    return FileKind::kLink;
  }
  if ((info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::kFolder;
  return ::GetFileType(Native(entry)) == FILE_TYPE_DISK ? FileKind::kRegular : FileKind::kOther;
}

Way OpenWay(const File& root, const fs::path& way, bool make, std::error_code& error) {
  Way result;
  std::vector<fs::path> parts;
  for (const fs::path& part : way) {
    if (part.empty() || part == ".") continue;
    parts.push_back(part);
  }
  result.madeFrom = parts.size();
  // An absolute way, a drive ("C:name" as much as "C:\name") and a stream
  // ("name:stream") never name a folder below `root`.
  const bool leaves = way.has_root_name() || way.has_root_directory() ||
                      std::any_of(parts.begin(), parts.end(), [](const fs::path& part) {
                        return part == ".." || part.native().find(L':') != std::wstring::npos;
                      });
  if (leaves) {
    error = std::make_error_code(std::errc::cross_device_link);
    return result;
  }
  File at = OpenRelative(root, "", kFolderAccess, kShareFolder, FILE_DIRECTORY_FILE, error);
  if (!at) return result;
  for (; result.passed < parts.size(); ++result.passed) {
    const std::wstring& name = parts[result.passed].native();
    // Each folder as itself (FILE_OPEN_REPARSE_POINT), made where missing;
    // held open, and so in its place, while the next one is opened.
    ULONG_PTR outcome = 0;
    File next = OpenRelativeWide(at, name, kFolderAccess, kShareFolder, make ? FILE_OPEN_IF : FILE_OPEN,
                                 FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, FILE_ATTRIBUTE_NORMAL, error, &outcome);
    if (!next) {
      // Something that is no folder: a file, or a link to one.
      const std::error_code opening = error;
      const FileKind kind = EntryKind(at, name, error);
      if (error) {
        error = opening;
      } else {
        result.link = kind == FileKind::kLink;
        error = std::make_error_code(result.link ? std::errc::too_many_symbolic_link_levels
                                                 : std::errc::not_a_directory);
      }
      return result;
    }
    if (IsLinkingReparsePoint(Native(next))) {
      result.link = true;
      error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
      return result;
    }
    if (outcome == FILE_CREATED) result.madeFrom = std::min(result.madeFrom, result.passed);
    at = std::move(next);
  }
  result.folder = std::move(at);
  error.clear();
  return result;
}

std::vector<std::string> EntryNames(const File& folder, std::error_code& error) {
  std::vector<std::string> names;
  // A handle of its own, so that the listing starts at the beginning.
  const File listed = OpenRelative(folder, "", kFolderAccess, kShareAll, FILE_DIRECTORY_FILE, error);
  if (!listed) return names;
  alignas(8) static thread_local std::uint8_t buffer[64 * 1024];
  while (::GetFileInformationByHandleEx(Native(listed), FileIdBothDirectoryInfo, buffer, sizeof buffer)) {
    for (std::size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
      const std::string name =
          win32::Utf8(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != "." && name != "..") names.push_back(name);
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  if (::GetLastError() != ERROR_NO_MORE_FILES) error = LastError();
  return names;
}

// --- Letter case of names -------------------------------------------------------

// Windows' own file systems ignore letter case; a folder made case-sensitive
// for Linux programs is rare enough to be taken as any other.
bool NamesIgnoreCase(const fs::path&) { return true; }

std::string CaseFolded(std::string_view name) {
  // Each UTF-16 unit to upper case on its own, with no language's rules (no
  // "ß" to "SS"): as NTFS compares names, through its table of upper cases.
  const int size = static_cast<int>(name.size());
  if (size == 0 || ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), size, nullptr, 0) == 0) {
    return std::string(name);
  }
  std::wstring wide = Wide(name);
  std::wstring upper(wide.size(), L'\0');
  const int length = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()),
                                     upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
  if (length <= 0) return std::string(name);
  upper.resize(static_cast<std::size_t>(length));
  return win32::Utf8(upper.data(), upper.size());
}

}  // namespace qbd::platform
