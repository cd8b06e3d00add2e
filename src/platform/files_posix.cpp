// The file operations on POSIX (Linux): descriptors, byte paths, errno.

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <deque>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files.hpp"

namespace qbd::platform {
namespace fs = std::filesystem;

namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }
std::error_code ErrorOf(int error) { return {error, std::generic_category()}; }

int Fd(const File& file) { return static_cast<int>(file.get()); }

// Retries an open that a signal interrupted; -1 with errno set on failure.
template <class Open>
int Retrying(Open open) {
  int fd;
  do {
    fd = open();
  } while (fd < 0 && errno == EINTR);
  return fd;
}

File Opened(int fd, std::error_code& error) {
  if (fd < 0) {
    error = LastError();
    return File();
  }
  error.clear();
  return File(fd);
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
// O_NONBLOCK keeps a FIFO or a device from blocking the open; the caller
// refuses them right after, and EndNonBlocking lets a regular file block again.
constexpr int kReadingFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// Links followed for one name at most, as the kernel allows.
constexpr int kMaxLinks = 40;

// Set once openat2 is known to be missing (ENOSYS, or EPERM from a
// container's filter that predates it).
std::atomic<bool> openat2Missing{false};

}  // namespace

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

File::~File() {
  if (handle_ != kNoHandle) ::close(static_cast<int>(handle_));
}

std::error_code File::Close() noexcept {
  if (handle_ == kNoHandle) return {};
  const int fd = static_cast<int>(std::exchange(handle_, kNoHandle));
  // After EINTR the descriptor is closed all the same (Linux), and nothing
  // is known to be lost.
  if (::close(fd) != 0 && errno != EINTR) return LastError();
  return {};
}

File OpenFile(const fs::path& path, Access access, std::error_code& error) {
  // On the regular file that remains O_NONBLOCK changes nothing, so it stays.
  const int flags = O_CLOEXEC | O_NONBLOCK | (access == Access::kRead ? O_RDONLY : O_RDWR | O_CREAT);
  return Opened(Retrying([&] { return ::open(path.c_str(), flags, 0666); }), error);
}

FileStatus StatusOf(const File& file, std::error_code& error) {
  struct stat st {};
  if (::fstat(Fd(file), &st) != 0) {
    error = LastError();
    return {};
  }
  error.clear();
  FileStatus status;
  status.kind = S_ISREG(st.st_mode)   ? FileKind::kRegular
                : S_ISDIR(st.st_mode) ? FileKind::kFolder
                : S_ISLNK(st.st_mode) ? FileKind::kLink
                                      : FileKind::kOther;
  status.size = st.st_size;
  status.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return status;
}

std::size_t ReadAt(const File& file, std::span<std::uint8_t> block, std::int64_t offset, std::error_code& error) {
  error.clear();
  std::size_t done = 0;
  while (done < block.size()) {
    const ssize_t n = ::pread(Fd(file), block.data() + done, block.size() - done, offset + static_cast<std::int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      error = LastError();
      break;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void WriteAt(const File& file, std::span<const std::uint8_t> block, std::int64_t offset, std::error_code& error) {
  error.clear();
  std::size_t done = 0;
  while (done < block.size()) {
    const ssize_t n =
        ::pwrite(Fd(file), block.data() + done, block.size() - done, offset + static_cast<std::int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      error = LastError();
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

std::error_code Sync(const File& file) { return ::fsync(Fd(file)) == 0 ? std::error_code() : LastError(); }

std::error_code EndNonBlocking(const File& file) {
  const int flags = ::fcntl(Fd(file), F_GETFL);
  if (flags < 0 || ::fcntl(Fd(file), F_SETFL, flags & ~O_NONBLOCK) != 0) return LastError();
  return {};
}

std::optional<FileId> IdentityOf(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

fs::file_status LinkStatus(const fs::path& path, std::error_code& error) { return fs::symlink_status(path, error); }

// --- Safe saving ---------------------------------------------------------------

File Duplicate(const File& file, std::error_code& error) {
  return Opened(::fcntl(Fd(file), F_DUPFD_CLOEXEC, 0), error);
}

File CreateNewFile(const File& folder, const fs::path& name, std::error_code& error) {
  File file = Opened(Retrying([&] {
                       return ::openat(Fd(folder), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
                     }),
                     error);
  // Locked while open, which tells RemoveUnusedFile of another run that it
  // is being written. The lock is advice between our runs only: a file
  // system without locks leaves the file unlocked, and writing goes on.
  if (file) ::flock(Fd(file), LOCK_EX | LOCK_NB);
  return file;
}

std::error_code TakePermissions(const File& file, const File& folder, const fs::path& from) {
  // A new file is created with 0666 and the kernel applies the umask, so the
  // process-wide umask is never touched; the bits of the file replaced are
  // set explicitly.
  struct stat st {};
  if (::fstatat(Fd(folder), from.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return {};
  return ::fchmod(Fd(file), st.st_mode & 0777) == 0 ? std::error_code() : LastError();
}

namespace {

// The system's link to an open descriptor of the process, through which an
// unnamed file is given its name.
std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

File CreateUnnamedFile(const File& folder) {
#ifdef O_TMPFILE
  // Not every file system makes unnamed files (EOPNOTSUPP), and older
  // systems refuse the flag altogether (EISDIR).
  const int fd = Retrying([&] { return ::openat(Fd(folder), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666); });
  return fd < 0 ? File() : File(fd);
#else
  (void)folder;
  return File();
#endif
}

bool UnnamedFileLinkable(const File& file) {
  struct stat own {};
  struct stat linked {};
  return ::fstat(Fd(file), &own) == 0 && ::stat(DescriptorPath(Fd(file)).c_str(), &linked) == 0 &&
         own.st_dev == linked.st_dev && own.st_ino == linked.st_ino;
}

fs::path UnnamedFilePath(const File& file) { return DescriptorPath(Fd(file)); }

std::error_code LinkUnnamedFile(const File& file, const File& folder, const fs::path& name) {
  // Following the descriptor's link (rather than AT_EMPTY_PATH, which needs
  // a privilege) is how an unprivileged process names an unnamed file. The
  // new name is never followed: a link there takes the name.
  const std::string self = DescriptorPath(Fd(file));
  if (::linkat(AT_FDCWD, self.c_str(), Fd(folder), name.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
  return LastError();
}

std::error_code MoveReplacing(const File& folder, const fs::path& from, const fs::path& to) {
  if (::renameat(Fd(folder), from.c_str(), Fd(folder), to.c_str()) != 0) return LastError();
  SyncFolder(folder);
  return {};
}

std::error_code MoveNoReplace(const File& folder, const fs::path& from, const fs::path& to) {
  const int dir = Fd(folder);
  if (::renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) != 0) {
    const int error = errno;
    if (error != EINVAL && error != ENOSYS) return ErrorOf(error);
    // The file system cannot rename without replacing. A second hard link
    // refuses a taken name just as atomically; then the temporary name goes.
    if (::linkat(dir, from.c_str(), dir, to.c_str(), 0) == 0) {
      ::unlinkat(dir, from.c_str(), 0);  // should this fail, the file is in place all the same
    } else {
      const int linkError = errno;
      if (linkError != EPERM && linkError != EOPNOTSUPP && linkError != ENOSYS) return ErrorOf(linkError);
      // Nor hard links (FAT and the like): look, then rename.
      struct stat st {};
      if (::fstatat(dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return ErrorOf(EEXIST);
      if (errno != ENOENT) return LastError();
      if (::renameat(dir, from.c_str(), dir, to.c_str()) != 0) return LastError();
    }
  }
  SyncFolder(folder);
  return {};
}

void SyncFolder(const File& folder) noexcept { ::fsync(Fd(folder)); }

void RemoveFileNow(const fs::path::value_type* path) noexcept { ::unlink(path); }

void RemoveFile(const File& folder, const fs::path& name) noexcept { ::unlinkat(Fd(folder), name.c_str(), 0); }

bool RemoveUnusedFile(const File& folder, const fs::path& name) noexcept {
  const int dir = Fd(folder);
  const int fd =
      Retrying([&] { return ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); });
  if (fd < 0) return false;
  struct stat own {};
  struct stat named {};
  // The lock of the run that writes it, or that run's name taken over since.
  const bool unused = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &own) == 0 && S_ISREG(own.st_mode) &&
                      ::fstatat(dir, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && own.st_dev == named.st_dev &&
                      own.st_ino == named.st_ino;
  const bool removed = unused && ::unlinkat(dir, name.c_str(), 0) == 0;
  ::close(fd);
  return removed;
}

void RemoveEmptyFolder(const fs::path& path) noexcept { ::rmdir(path.c_str()); }

// --- Names beneath a folder -------------------------------------------------------

File OpenFolder(const fs::path& path, std::error_code& error) {
  int fd = Retrying([&] { return ::open(path.c_str(), kFolderFlags); });
  // A folder that may be written and searched but not listed is still one
  // to write into by its handle.
  if (fd < 0 && errno == EACCES) fd = Retrying([&] { return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
  return Opened(fd, error);
}

File OpenFolderIn(const File& folder, std::string_view name, std::error_code& error) {
  const std::string entry(name);
  return Opened(Retrying([&] { return ::openat(Fd(folder), entry.c_str(), kFolderFlags); }), error);
}

File OpenForReading(const fs::path& path, std::error_code& error) {
  return Opened(Retrying([&] { return ::open(path.c_str(), kReadingFlags); }), error);
}

namespace {

// The components of `text` between `/`, without empty ones and ".".
std::vector<std::string> Components(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    std::string part(text.substr(start, end - start));
    start = end + 1;
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
  }
  return parts;
}

int OpenAt(int folder, const char* name, int flags) {
  return Retrying([&] { return ::openat(folder, name, flags); });
}

// Opens `relative` beneath `root` with openat2, which refuses every way out of
// `root` (`..`, absolute links, links that lead out: EXDEV) and /proc's magic
// links. Returns -1 with errno set; ENOSYS where the kernel lacks the call.
int OpenBeneathAtOnce(int root, const std::string& relative, int flags) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const char* name = relative.empty() ? "." : relative.c_str();
  // EAGAIN: a rename elsewhere kept the kernel from proving that `..` stayed
  // inside; trying again is what it asks for.
  for (int attempt = 0;; ++attempt) {
    const long fd = ::syscall(SYS_openat2, root, name, &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno == EINTR || (errno == EAGAIN && attempt < 16)) continue;
    return -1;
  }
}

// The same without openat2: each component is opened with O_NOFOLLOW from the
// folder before it, and a link is read and its target walked by hand, so that
// neither `..` nor a link can climb above `root`.
int OpenBeneathByComponent(int root, const std::string& relative, int flags) {
  std::vector<File> folders;  // the folders walked into below `root`
  const auto current = [&] { return folders.empty() ? root : Fd(folders.back()); };
  const auto parts = Components(relative);
  std::deque<std::string> pending(parts.begin(), parts.end());
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == "..") {
      if (folders.empty()) return errno = EXDEV, -1;
      folders.pop_back();
      continue;
    }
    const bool last = pending.empty();
    const int fd = OpenAt(current(), name.c_str(), (last ? flags : kFolderFlags) | O_NOFOLLOW);
    if (fd >= 0) {
      if (last) return fd;
      folders.emplace_back(fd);
      continue;
    }
    const int error = errno;
    struct stat status {};
    const bool link = (error == ELOOP || error == ENOTDIR) &&
                      ::fstatat(current(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
    if (!link) return errno = error, -1;
    if (++links > kMaxLinks) return errno = ELOOP, -1;
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(current(), name.c_str(), target.data(), target.size());
    if (length < 0) return -1;
    if (static_cast<std::size_t>(length) == target.size()) return errno = ENAMETOOLONG, -1;
    target.resize(static_cast<std::size_t>(length));
    if (target.empty() || target.front() == '/') return errno = EXDEV, -1;
    const auto through = Components(target);
    pending.insert(pending.begin(), through.begin(), through.end());
  }
  // The name ends in a folder: `root` itself, or one reached through `..`.
  return OpenAt(current(), ".", flags);
}

}  // namespace

File OpenBeneath(const File& root, std::string_view relative, OpenAs as, BeneathOpening how, std::error_code& error) {
  const int flags = as == OpenAs::kFolder ? kFolderFlags : kReadingFlags;
  // Walked component by component, an absolute name would be taken as a
  // relative one; it names nothing below `root` either way.
  if (!relative.empty() && relative.front() == '/') return Opened((errno = EXDEV, -1), error);
  const std::string name(relative);
  if (how == BeneathOpening::kAutomatic && !openat2Missing.load(std::memory_order_relaxed)) {
    const int fd = OpenBeneathAtOnce(Fd(root), name, flags);
    // EPERM: a container's system-call filter that predates openat2.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return Opened(fd, error);
    openat2Missing.store(true, std::memory_order_relaxed);
  }
  return Opened(OpenBeneathByComponent(Fd(root), name, flags), error);
}

bool FollowsLinksBeneath() { return true; }

bool HasEntry(const File& folder, std::string_view name) {
  const std::string entry(name);
  struct stat status {};
  return ::fstatat(Fd(folder), entry.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// --- No link on the way -----------------------------------------------------------

FileKind EntryKind(const File& folder, const fs::path& name, std::error_code& error) {
  struct stat st {};
  if (::fstatat(Fd(folder), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    error = LastError();
    return FileKind::kOther;
  }
  error.clear();
  return S_ISREG(st.st_mode) ? FileKind::kRegular
         : S_ISDIR(st.st_mode) ? FileKind::kFolder
         : S_ISLNK(st.st_mode) ? FileKind::kLink
                               : FileKind::kOther;
}

namespace {

constexpr int kWayFlags = kFolderFlags | O_NOFOLLOW;

// The whole way at once, refusing every link on it and every way out of
// `root`; -1 with errno set (ENOSYS or EPERM where the kernel or a
// container's filter lacks openat2).
int OpenWayAtOnce(int root, const std::string& way) {
  open_how how{};
  how.flags = static_cast<std::uint64_t>(kFolderFlags);
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (int attempt = 0;; ++attempt) {
    const long fd = ::syscall(SYS_openat2, root, way.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno == EINTR || (errno == EAGAIN && attempt < 16)) continue;
    return -1;
  }
}

}  // namespace

Way OpenWay(const File& root, const fs::path& way, bool make, std::error_code& error) {
  Way result;
  std::vector<std::string> parts;
  for (const fs::path& part : way) {
    if (part.empty() || part == ".") continue;
    parts.push_back(part.native());
  }
  result.madeFrom = parts.size();
  if (way.is_absolute() || std::find(parts.begin(), parts.end(), "..") != parts.end()) {
    error = ErrorOf(EXDEV);
    return result;
  }
  // Most ways are there already: one call, where the kernel has it. Any
  // failure is walked again step by step, which tells where and why.
  if (!parts.empty() && !openat2Missing.load(std::memory_order_relaxed)) {
    std::string joined;
    for (const std::string& part : parts) joined += (joined.empty() ? "" : "/") + part;
    const int fd = OpenWayAtOnce(Fd(root), joined);
    if (fd >= 0) {
      result.folder = File(fd);
      result.passed = parts.size();
      error.clear();
      return result;
    }
    if (errno == ENOSYS || errno == EPERM) openat2Missing.store(true, std::memory_order_relaxed);
  }
  File at = Opened(OpenAt(Fd(root), ".", kFolderFlags), error);
  if (!at) return result;
  for (; result.passed < parts.size(); ++result.passed) {
    const char* name = parts[result.passed].c_str();
    int fd = OpenAt(Fd(at), name, kWayFlags);
    if (fd < 0 && errno == ENOENT && make) {
      if (::mkdirat(Fd(at), name, 0777) == 0) {
        result.madeFrom = std::min(result.madeFrom, result.passed);
      } else if (errno != EEXIST) {
        error = LastError();
        return result;
      }
      fd = OpenAt(Fd(at), name, kWayFlags);
    }
    if (fd < 0) {
      const int failure = errno;
      struct stat st {};
      const bool looked = ::fstatat(Fd(at), name, &st, AT_SYMLINK_NOFOLLOW) == 0;
      result.link = looked && S_ISLNK(st.st_mode);
      error = result.link                                         ? ErrorOf(ELOOP)
              : looked && !S_ISDIR(st.st_mode) && failure != EACCES ? ErrorOf(ENOTDIR)
                                                                  : ErrorOf(failure);
      return result;
    }
    at = File(fd);
  }
  result.folder = std::move(at);
  error.clear();
  return result;
}

std::vector<std::string> EntryNames(const File& folder, std::error_code& error) {
  std::vector<std::string> names;
  // A handle of its own, so that the listing starts at the beginning and
  // closing it leaves `folder` open.
  const int listed = OpenAt(Fd(folder), ".", kFolderFlags);
  error = listed < 0 ? LastError() : std::error_code();
  if (DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr) {
    while (const dirent* entry = ::readdir(entries)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(entries);
  } else if (listed >= 0) {
    ::close(listed);
  }
  return names;
}

// --- Letter case of names -------------------------------------------------------

bool NamesIgnoreCase(const fs::path& folder) {
  // The nearest folder that exists: one still to be made is made there.
  fs::path at = folder.empty() ? fs::path(".") : folder;
  struct stat status {};
  while (::stat(at.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    const fs::path above = at.parent_path();
    if (above == at) return false;
    at = above.empty() ? fs::path(".") : above;
  }
  struct statfs system {};
  if (::statfs(at.c_str(), &system) == 0) {
    switch (static_cast<unsigned long>(system.f_type)) {
      case MSDOS_SUPER_MAGIC:
      case EXFAT_SUPER_MAGIC:
      case CIFS_SUPER_MAGIC:
      case SMB2_SUPER_MAGIC:
        return true;
      default:
        break;
    }
  }
  // ext4 and f2fs fold case per folder, and a folder made in one that does
  // takes the flag with it.
  const int fd = Retrying([&] { return ::open(at.c_str(), kFolderFlags); });
  if (fd < 0) return false;
  int flags = 0;
  const bool folds = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
  ::close(fd);
  return folds;
}

std::string CaseFolded(std::string_view name) {
  // The C library's Unicode tables, without touching the process's locale;
  // ASCII letters alone where the system has no UTF-8 locale.
  static const std::ctype<wchar_t>* const unicode = []() -> const std::ctype<wchar_t>* {
    try {
      static const std::locale locale("C.UTF-8");
      return &std::use_facet<std::ctype<wchar_t>>(locale);
    } catch (const std::runtime_error&) {
      return nullptr;
    }
  }();
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};  // the smallest code of each length
  std::string folded;
  folded.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const auto lead = static_cast<unsigned char>(name[i]);
    std::size_t length = 0;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
    }
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    bool valid = length != 0 && i + length <= name.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(name[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    valid = valid && code >= kLeast[length] && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
    if (!valid) {
      folded += name[i++];
      continue;
    }
    i += length;
    if (code < 0x80) {
      folded += static_cast<char>(code >= 'a' && code <= 'z' ? code - 0x20 : code);
      continue;
    }
    if (unicode != nullptr) code = static_cast<char32_t>(unicode->toupper(static_cast<wchar_t>(code)));
    if (code < 0x800) {
      folded += static_cast<char>(0xC0 | (code >> 6));
    } else if (code < 0x10000) {
      folded += static_cast<char>(0xE0 | (code >> 12));
      folded += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    } else {
      folded += static_cast<char>(0xF0 | (code >> 18));
      folded += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      folded += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    }
    folded += static_cast<char>(0x80 | (code & 0x3F));
  }
  return folded;
}

}  // namespace qbd::platform
