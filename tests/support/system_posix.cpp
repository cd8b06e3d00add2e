// The system facts of tests on POSIX systems.

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "support/system.hpp"
#include "support/unprivileged.hpp"

namespace qbd::test {

// An empty reason means that the tests concerned can run here; a caller skips its test when the
// text is not empty.
std::string WithoutPermissionBits() { return {}; }

std::string WithoutSymlinks() { return {}; }

std::string WithoutByteNames() { return {}; }

unsigned PermissionBits(const std::filesystem::path& path) {
  struct stat st {};
  // The mask drops the file type, so st_mode 0100644 gives 0644. A failed stat gives 0 as well,
  // the same answer as for a file of mode 000.
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

void SetPermissionBits(const std::filesystem::path& path, unsigned bits) {
  ::chmod(path.c_str(), static_cast<mode_t>(bits));
}

// Returns the mask that was in force before, which a caller needs to restore it.
unsigned SetUmask(unsigned mask) { return ::umask(static_cast<mode_t>(mask)); }

std::string MakeFifo(const std::filesystem::path& path) {
  if (::mkfifo(path.c_str(), 0600) == 0) return {};
  return std::string("cannot make a FIFO: ") + std::strerror(errno);
}

std::filesystem::path NullDevice() { return "/dev/null"; }
std::filesystem::path FullDevice() { return "/dev/full"; }

ShellCommand InShell(const std::string& line) { return {"/bin/sh", {"-c", line}}; }
char PathListSeparator() { return ':'; }

std::string WithoutProcessLimits() { return {}; }

bool LimitFileSize(std::uint64_t bytes) {
  // The write past the limit fails with EFBIG instead of ending the process.
  ::signal(SIGXFSZ, SIG_IGN);
  // Soft and hard limit are the same, so a process without privileges cannot raise it again.
  const rlimit limit{bytes, bytes};
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

bool LimitToOneThread() {
  const rlimit one{1, 1};
  // Rights go first because the kernel does not hold root to RLIMIT_NPROC. The calling process
  // already uses up the limit of one, so starting another thread fails.
  return DropRootRights() && ::setrlimit(RLIMIT_NPROC, &one) == 0;
}

}  // namespace qbd::test

namespace qbd::test {

std::optional<std::string> InChildProcess(const std::function<std::string()>& action, std::chrono::seconds bound) {
  int ends[2];
  // Close-on-exec keeps a program started by the action from holding the write end open, which
  // would delay the end of file the parent waits for.
  if (::pipe2(ends, O_CLOEXEC) != 0) return "pipe: " + std::string(std::strerror(errno));
  const pid_t child = ::fork();
  if (child == 0) {
    const std::string text = action();
    const bool written = ::write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(ends[1]);
  std::string text;
  bool finished = false;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  // End of file arrives once the child is gone, as the parent has closed its own write end. A
  // failed fork skips the loop and ends as nullopt.
  while (!finished && child > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd readable{ends[0], POLLIN, 0};
    // The time left is worked out anew each round, so the bound covers the whole run: with 2 s
    // given and 1.5 s gone, poll waits 500 ms at most.
    if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) == 0) break;
    char block[512];
    const ssize_t got = ::read(ends[0], block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) finished = true;
    else text.append(block, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  // Killing comes before waitpid, which would otherwise block on a child that hangs; waitpid then
  // reaps it.
  if (child > 0 && !finished) ::kill(child, SIGKILL);
  if (child > 0) ::waitpid(child, nullptr, 0);
  if (!finished) return std::nullopt;
  return text;
}

bool DropRootRights() {
  if (::geteuid() != 0) return true;
  // The group must change first: once the user id is no longer root's, setgid would be refused.
  return ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

std::optional<bool> HiddenFromListings(const std::filesystem::path&) { return std::nullopt; }

}  // namespace qbd::test
