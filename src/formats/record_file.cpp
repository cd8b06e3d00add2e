#include "formats/record_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>
#include <utility>

namespace qbd {
namespace {

std::string ErrorText(int error) { return std::strerror(error); }

std::string KindProblem(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return "is a folder, not a file";
  return "is not a regular file";
}

}  // namespace

std::string DescribeFileError(const std::filesystem::path& path, const std::string& cause) {
  return path.string() + ": " + cause;
}

std::string DescribeException(const std::exception& error) {
  if (const auto* fileSystem = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
    const std::string cause = fileSystem->code().message();
    return fileSystem->path1().empty() ? cause : DescribeFileError(fileSystem->path1(), cause);
  }
  return error.what();
}

std::string RegularFileProblem(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return ErrorText(errno);
  return KindProblem(st.st_mode);
}

RecordFile RecordFile::Open(const std::filesystem::path& path, Mode mode) {
  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused right after.
  // On the regular file that remains the flag changes nothing, so it stays.
  int flags = O_CLOEXEC | O_NONBLOCK | (mode == Mode::kRead ? O_RDONLY : O_RDWR | O_CREAT);
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw FileError(DescribeFileError(path, ErrorText(errno)));
  RecordFile file(fd, path);
  struct stat st {};
  if (::fstat(fd, &st) != 0) file.Fail("cannot examine", errno);
  if (auto problem = KindProblem(st.st_mode); !problem.empty()) {
    throw FileError(DescribeFileError(path, problem));
  }
  return file;
}

RecordFile RecordFile::CreateTemporary(const std::filesystem::path& folder, const std::filesystem::path& replaced,
                                       const std::function<void(const std::filesystem::path&)>& beforeCreating) {
  // The permission bits of the file replaced, and never its set-user-ID,
  // set-group-ID or sticky bits. A new file is created with 0666 and the
  // kernel applies the umask, so the process-wide umask is never touched.
  struct stat st {};
  std::optional<mode_t> kept;
  if (::lstat(replaced.c_str(), &st) == 0 && S_ISREG(st.st_mode)) kept = st.st_mode & 0777;

  // A short name of our own rather than one made from `replaced`: a name of
  // 255 bytes is legal, a longer temporary one beside it would not be. The
  // open creates the file or fails; it never opens one that exists.
  constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  constexpr int kAttempts = 100;
  // Seeded once per thread: a std::random_device made for every file asks
  // the processor which random sources it has, an instruction that virtual
  // machines trap, once for each document of a batch.
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> letter(0, kLetters.size() - 1);
  int error = EEXIST;
  for (int attempt = 0; attempt < kAttempts && error == EEXIST; ++attempt) {
    std::string name = ".qbd-";
    for (int i = 0; i < 8; ++i) name += kLetters[letter(random)];
    const std::filesystem::path path = folder / name;
    if (beforeCreating) beforeCreating(path);
    int fd;
    do {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      error = errno;
      continue;
    }
    RecordFile file(fd, path);
    if (kept && ::fchmod(fd, *kept) != 0) {
      const int failure = errno;
      ::unlink(path.c_str());
      file.Fail("cannot set the permissions", failure);
    }
    return file;
  }
  throw FileError(DescribeFileError(replaced, "cannot create a file in " + folder.string() + ": " + ErrorText(error)));
}

namespace {

// The system's link to an open descriptor of the process, through which an
// unnamed file is given its name.
std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Whether the system's link to `fd` opens that very file: not where there is
// no /proc, or one that is not the process's own (another PID namespace's).
bool DescriptorPathLeadsTo(int fd) {
  struct stat own {};
  struct stat linked {};
  return ::fstat(fd, &own) == 0 && ::stat(DescriptorPath(fd).c_str(), &linked) == 0 && own.st_dev == linked.st_dev &&
         own.st_ino == linked.st_ino;
}

// Set for the rest of the process once an unnamed file could not be linked
// for want of a way to link it: every later one would fail the same way.
std::atomic<bool> linkingUnavailable{false};

// InjectFileFailuresForTests.
std::atomic<int> injectedLinkError{0};
std::atomic<int> injectedCloseError{0};

}  // namespace

bool LinkingUnavailable(int error) {
  switch (error) {
    case EXDEV:
    case EPERM:
    case EACCES:
    case ENOENT:
    case ENOSYS:
    case EOPNOTSUPP:
      return true;
    default:
      return false;
  }
}

void InjectFileFailuresForTests(int linkError, int closeError) {
  injectedLinkError.store(linkError);
  injectedCloseError.store(closeError);
  linkingUnavailable.store(false);
}

std::optional<RecordFile> RecordFile::CreateUnnamed(const std::filesystem::path& folder,
                                                    const std::filesystem::path& shownAs) {
#ifdef O_TMPFILE
  if (linkingUnavailable.load(std::memory_order_relaxed)) return std::nullopt;
  int fd;
  do {
    fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  // Not every file system makes unnamed files (EOPNOTSUPP), and older
  // systems refuse the flag altogether (EISDIR); a named temporary file
  // serves there, and reports any failure that is not about the flag.
  if (fd < 0) return std::nullopt;
  RecordFile file(fd, shownAs, true);
  // Without the system's link to it, the file could be written but never
  // named (nor checked by that link): known now, before any work is done.
  if (!DescriptorPathLeadsTo(fd)) {
    linkingUnavailable.store(true, std::memory_order_relaxed);
    return std::nullopt;
  }
  return file;
#else
  (void)folder;
  (void)shownAs;
  return std::nullopt;
#endif
}

int RecordFile::LinkAs(const std::filesystem::path& target) const {
  int error = injectedLinkError.load(std::memory_order_relaxed);
  if (error == 0) {
    // Following the descriptor's link (rather than AT_EMPTY_PATH, which needs
    // a privilege) is how an unprivileged process names an unnamed file.
    const std::string self = DescriptorPath(fd_);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    error = errno;
  }
  if (LinkingUnavailable(error)) linkingUnavailable.store(true, std::memory_order_relaxed);
  return error;
}

std::filesystem::path RecordFile::OpenPath() const {
  return unnamed_ ? std::filesystem::path(DescriptorPath(fd_)) : path_;
}

void ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    throw FileError(DescribeFileError(to, "cannot replace the file: " + ErrorText(errno)));
  }
  // Make the new directory entry durable too; a failure here loses nothing.
  const auto folder = to.has_parent_path() ? to.parent_path() : std::filesystem::path(".");
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

RecordFile::RecordFile(RecordFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      position_(other.position_),
      unnamed_(other.unnamed_) {}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    position_ = other.position_;
    unnamed_ = other.unnamed_;
  }
  return *this;
}

RecordFile::~RecordFile() {
  if (fd_ >= 0) ::close(fd_);
}

void RecordFile::Fail(const std::string& what, int error) const {
  throw FileError(DescribeFileError(path_, what + ": " + ErrorText(error)));
}

std::int64_t RecordFile::Offset(std::optional<std::int64_t> position) const {
  const std::int64_t p = position.value_or(position_);
  if (p < 1) throw FileError(DescribeFileError(path_, "position " + std::to_string(p) + " is before the first byte"));
  return p - 1;
}

std::int64_t RecordFile::Length() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) Fail("cannot examine", errno);
  return st.st_size;
}

std::size_t RecordFile::ReadSome(std::span<std::uint8_t> block, std::optional<std::int64_t> position) {
  const std::int64_t offset = Offset(position);
  std::size_t done = 0;
  while (done < block.size()) {
    const ssize_t n = ::pread(fd_, block.data() + done, block.size() - done, offset + static_cast<std::int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot read", errno);
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  position_ = offset + static_cast<std::int64_t>(done) + 1;
  return done;
}

void RecordFile::ReadBlock(std::span<std::uint8_t> block, std::optional<std::int64_t> position) {
  const std::int64_t offset = Offset(position);
  const std::size_t done = ReadSome(block, position);
  if (done < block.size()) {
    throw FileError(DescribeFileError(
        path_, "the file ends after " + std::to_string(offset + static_cast<std::int64_t>(done)) +
                   " bytes, before the " + std::to_string(block.size()) + "-byte record at position " +
                   std::to_string(offset + 1) + " does"));
  }
}

void RecordFile::WriteBlock(std::span<const std::uint8_t> block, std::optional<std::int64_t> position) {
  const std::int64_t offset = Offset(position);
  std::size_t done = 0;
  while (done < block.size()) {
    const ssize_t n = ::pwrite(fd_, block.data() + done, block.size() - done, offset + static_cast<std::int64_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write", errno);
    }
    done += static_cast<std::size_t>(n);
  }
  position_ = offset + static_cast<std::int64_t>(done) + 1;
}

void RecordFile::Sync() {
  if (::fsync(fd_) != 0) Fail("cannot write", errno);
}

void RecordFile::Close() {
  if (const int error = TryClose(); error != 0) Fail("cannot write", error);
}

int RecordFile::TryClose() noexcept {
  if (fd_ < 0) return 0;
  const int fd = std::exchange(fd_, -1);
  // After EINTR the descriptor is closed all the same (Linux), and nothing
  // is known to be lost.
  if (::close(fd) != 0 && errno != EINTR) return errno;
  return unnamed_ ? injectedCloseError.load(std::memory_order_relaxed) : 0;
}

}  // namespace qbd
