#include "conversion/picture_names.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "formats/win1252.hpp"

namespace qbd {
namespace fs = std::filesystem;

namespace {

// The handles alive, so that an opening that finds the process out of
// descriptors knows whether waiting can help: layouts converting side by side
// close their picture files within moments. Handles held by threads that
// are waiting themselves are not waited for.
std::mutex descriptorMutex;
std::condition_variable descriptorClosed;
long handlesOpen = 0;
long handlesHeldByWaiters = 0;
thread_local long handlesOpenHere = 0;

void CountOpened() {
  std::lock_guard lock(descriptorMutex);
  ++handlesOpen;
  ++handlesOpenHere;
}

void CountClosed() {
  {
    std::lock_guard lock(descriptorMutex);
    --handlesOpen;
    --handlesOpenHere;
  }
  descriptorClosed.notify_all();
}

// Out of descriptors with no handle to wait for (what is open belongs to
// other parts of the program), an opening tries again this many times, a
// short while apart, before it fails.
constexpr int kIdleAttempts = 50;
constexpr auto kIdlePause = std::chrono::milliseconds(20);

// Calls `open` until it succeeds or fails for another cause than the process
// (EMFILE) or the system (ENFILE) being out of descriptors; out of them, it
// waits for another thread's handle to close and tries again.
template <class Open>
int OpenWaitingForDescriptors(Open open) {
  for (int idle = 0;;) {
    const int fd = open();
    if (fd >= 0 || (errno != EMFILE && errno != ENFILE)) return fd;
    const int error = errno;
    std::unique_lock lock(descriptorMutex);
    const long mine = std::max(handlesOpenHere, 0L);
    const bool others = handlesOpen - mine - handlesHeldByWaiters > 0;
    if (!others && ++idle > kIdleAttempts) {
      errno = error;
      return -1;
    }
    handlesHeldByWaiters += mine;
    descriptorClosed.wait_for(lock, others ? 10 * kIdlePause : kIdlePause);
    handlesHeldByWaiters -= mine;
  }
}

}  // namespace

FileHandle::FileHandle(int fd) : fd_(fd) {
  if (fd_ >= 0) CountOpened();
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) {
      ::close(fd_);
      CountClosed();
    }
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) {
    ::close(fd_);
    CountClosed();
  }
}

namespace {

constexpr std::string_view kGraphicsFolderName = "graphics";
// Links followed for one name at most, as the kernel allows.
constexpr int kMaxLinks = 40;
// Flags of the picture file's own opening: O_NONBLOCK keeps a FIFO or a
// device from blocking; it is cleared once the file is known to be regular.
constexpr int kPictureFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Folds a UTF-8 name for comparison without regard to letter case: ASCII and
// the letters of Windows-1252 (whose capitals lie in U+00C0 to U+00DE, plus
// Š, Œ, Ž and Ÿ).
std::string FoldCase(std::string_view utf8) {
  std::string latin = EncodeWin1252(utf8);
  // A name with characters beyond Windows-1252 folds its ASCII letters only.
  const bool lossless = DecodeWin1252(latin) == utf8;
  if (!lossless) latin.assign(utf8);
  for (char& c : latin) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 'A' && b <= 'Z') {
      c = static_cast<char>(b + 32);
    } else if (lossless && b >= 0xC0 && b <= 0xDE && b != 0xD7) {
      c = static_cast<char>(b + 32);
    } else if (lossless && (b == 0x8A || b == 0x8C || b == 0x8E)) {
      c = static_cast<char>(b + 16);  // Š Œ Ž to š œ ž
    } else if (lossless && b == 0x9F) {
      c = static_cast<char>(0xFF);  // Ÿ to ÿ
    }
  }
  return latin;
}

std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// The components of `text` between the separators `separators`, without
// empty ones and ".".
std::vector<std::string> Components(std::string_view text, const char* separators) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
    std::string part(text.substr(start, end - start));
    start = end + 1;
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
  }
  return parts;
}

int OpenRetrying(int folder, const char* name, int flags) {
  return OpenWaitingForDescriptors([&] {
    int fd;
    do {
      fd = ::openat(folder, name, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
  });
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
  return OpenWaitingForDescriptors([&] {
    for (int attempt = 0;; ++attempt) {
      const long fd = ::syscall(SYS_openat2, root, name, &how, sizeof how);
      if (fd >= 0) return static_cast<int>(fd);
      if (errno == EINTR || (errno == EAGAIN && attempt < 16)) continue;
      return -1;
    }
  });
}

// The same without openat2: each component is opened with O_NOFOLLOW from the
// folder before it, and a link is read and its target walked by hand, so that
// neither `..` nor a link can climb above `root`.
int OpenBeneathByComponent(int root, const std::string& relative, int flags) {
  std::vector<FileHandle> folders;  // the folders walked into below `root`
  const auto current = [&] { return folders.empty() ? root : folders.back().get(); };
  const auto parts = Components(relative, "/");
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
    const int fd = OpenRetrying(current(), name.c_str(), (last ? flags : kFolderFlags) | O_NOFOLLOW);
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
    const auto through = Components(target, "/");
    pending.insert(pending.begin(), through.begin(), through.end());
  }
  // The name ends in a folder: `root` itself, or one reached through `..`.
  return OpenRetrying(current(), ".", flags);
}

std::atomic<bool> openat2Missing{false};

int OpenBeneath(int root, const std::string& relative, int flags, BeneathOpening how) {
  if (how == BeneathOpening::kAutomatic && !openat2Missing.load(std::memory_order_relaxed)) {
    const int fd = OpenBeneathAtOnce(root, relative, flags);
    // EPERM: a container's system-call filter that predates openat2.
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
    openat2Missing.store(true, std::memory_order_relaxed);
  }
  return OpenBeneathByComponent(root, relative, flags);
}

[[noreturn]] void Fail(const fs::path& shown, const std::string& cause) {
  throw PictureError(shown.string() + ": " + cause);
}

[[noreturn]] void FailToOpen(const fs::path& shown, int error) {
  if (error == ENOENT || error == ENOTDIR) Fail(shown, "the file does not exist");
  Fail(shown, "the file cannot be read (" + std::string(std::strerror(error)) + ")");
}

// Refuses anything but a regular file, then lets reads block again.
void CheckRegularFile(const FileHandle& file, const fs::path& shown) {
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) FailToOpen(shown, errno);
  if (S_ISDIR(status.st_mode)) Fail(shown, "this is a folder, not a picture file");
  if (!S_ISREG(status.st_mode)) Fail(shown, "this is not an ordinary file");
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) FailToOpen(shown, errno);
}

// The entry of `folder` named `component`: the exact name when it exists,
// otherwise the one entry whose name matches without regard to letter case.
// `shownFolder` is the folder's path for messages.
std::string FindEntry(int folder, const std::string& component, const fs::path& shownFolder,
                      std::string_view pictureName) {
  struct stat status {};
  if (::fstatat(folder, component.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return component;

  const std::string wanted = FoldCase(component);
  std::vector<std::string> matches;
  // A handle of its own, so that the listing starts at the beginning and
  // closing it leaves `folder` open.
  const int listed = OpenRetrying(folder, ".", kFolderFlags);
  if (DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr) {
    while (const dirent* entry = ::readdir(entries)) {
      const std::string name = entry->d_name;
      if (name != "." && name != ".." && FoldCase(name) == wanted) matches.push_back(name);
    }
    ::closedir(entries);
  } else if (listed >= 0) {
    ::close(listed);
  }
  if (matches.size() > 1) {
    throw PictureError("picture " + Quoted(pictureName) + ": " + (shownFolder / matches[0]).string() + " and " +
                       (shownFolder / matches[1]).string() + " both match the name; rename one of them");
  }
  // Not found: the exact name carries the cause when it is opened.
  return matches.empty() ? component : matches.front();
}

}  // namespace

PictureFile ResolvePictureName(const fs::path& sourceFolder, std::string_view storedName, BeneathOpening how) {
  const std::string name = DecodeWin1252(storedName.substr(0, storedName.find('\0')));
  const fs::path source = sourceFolder.empty() ? fs::path(".") : sourceFolder;
  FileHandle sourceHandle(OpenRetrying(AT_FDCWD, source.c_str(), kFolderFlags));
  const int sourceError = errno;
  const std::string graphicsName =
      sourceHandle ? FindEntry(sourceHandle.get(), std::string(kGraphicsFolderName), source, name)
                   : std::string(kGraphicsFolderName);
  const fs::path graphics = source / graphicsName;
  const auto refuse = [&](std::string_view why) {
    return PictureError("picture " + Quoted(name) + " " + std::string(why) + "; pictures are only taken from " +
                        graphics.string());
  };

  if (!name.empty() && (name.front() == '\\' || name.front() == '/')) throw refuse("is an absolute name");
  if (name.size() >= 2 && name[1] == ':') throw refuse("names a drive");
  const std::vector<std::string> components = Components(name, "\\/");
  for (const auto& component : components) {
    if (component == "..") throw refuse("leaves the graphics folder");
  }

  // The path of the file, as far as it has been found, for messages.
  std::string relative;
  const auto shown = [&](std::size_t found) {
    std::string text = relative;
    for (std::size_t i = found; i < components.size(); ++i) text += (text.empty() ? "" : "/") + components[i];
    return text.empty() ? graphics : graphics / text;
  };
  const auto failToOpen = [&](std::size_t found, int error) {
    if (error == EXDEV) throw refuse("is a link that leads out of the graphics folder");
    FailToOpen(shown(found), error);
  };

  // The graphics folder itself may be a link: it is followed.
  if (!sourceHandle) failToOpen(0, sourceError);
  const FileHandle root(OpenRetrying(sourceHandle.get(), graphicsName.c_str(), kFolderFlags));
  if (!root) failToOpen(0, errno);

  FileHandle folder;  // the folder in which the next component is looked up, below root
  for (std::size_t i = 0; i < components.size(); ++i) {
    const int lookIn = i == 0 ? root.get() : folder.get();
    const std::string entry = FindEntry(lookIn, components[i], relative.empty() ? graphics : graphics / relative, name);
    relative += (relative.empty() ? "" : "/") + entry;
    if (i + 1 < components.size()) {
      FileHandle next(OpenBeneath(root.get(), relative, kFolderFlags, how));
      if (!next) failToOpen(i + 1, errno);
      folder = std::move(next);
    }
  }

  FileHandle handle(OpenBeneath(root.get(), relative, kPictureFlags, how));
  if (!handle) failToOpen(components.size(), errno);
  PictureFile file{std::move(handle), shown(components.size()), name, relative, {}};
  CheckRegularFile(file.handle, file.path);
  file.reopen = [sourceFolder = fs::path(sourceFolder), storedName = std::string(storedName), how] {
    return ResolvePictureName(sourceFolder, storedName, how).handle;
  };
  return file;
}

PictureFile OpenPictureFile(const fs::path& path) {
  FileHandle handle(OpenRetrying(AT_FDCWD, path.c_str(), kPictureFlags));
  if (!handle) FailToOpen(path, errno);
  PictureFile file{std::move(handle), path, {}, {}, [path] { return OpenPictureFile(path).handle; }};
  CheckRegularFile(file.handle, path);
  const std::u8string name = path.filename().u8string();
  file.name.assign(name.begin(), name.end());
  file.file = file.name;
  return file;
}

}  // namespace qbd
