// The system facts of tests on Windows, which has none of them.

#include <windows.h>

#include "support/system.hpp"
#include "support/unprivileged.hpp"

#include <cstdlib>

namespace qbd::test {

namespace {
// Starts the reasons below; being non-empty, they make a test skip itself.
constexpr const char* kNotHere = "not on this system: ";
}  // namespace

std::string WithoutPermissionBits() {
  return std::string(kNotHere) + "files have no POSIX permission bits, and the process no umask";
}
unsigned PermissionBits(const std::filesystem::path&) { return 0; }

std::string WithoutSymlinks() {
  return std::string(kNotHere) + "MinGW's std::filesystem makes no symbolic links";
}
std::string WithoutByteNames() {
  return std::string(kNotHere) + "file names are Unicode (UTF-16), never bytes that are no UTF-8";
}

void SetPermissionBits(const std::filesystem::path&, unsigned) {}
unsigned SetUmask(unsigned) { return 0; }

// A non-empty result is the failure text, so a caller sees that no FIFO was made.
std::string MakeFifo(const std::filesystem::path&) { return std::string(kNotHere) + "no FIFOs among files"; }
std::filesystem::path NullDevice() { return {}; }
std::filesystem::path FullDevice() { return {}; }

ShellCommand InShell(const std::string& line) {
  // /s: cmd.exe takes what follows /c whole, without the quotes it comes in.
  const char* shell = std::getenv("ComSpec");
  return {shell != nullptr ? shell : "C:\\windows\\system32\\cmd.exe", {"/s", "/c", line}};
}
char PathListSeparator() { return ';'; }

std::string WithoutProcessLimits() {
  return std::string(kNotHere) + "no limits of a process's file size or threads";
}
// False tells the caller that no limit was set.
bool LimitFileSize(std::uint64_t) { return false; }
bool LimitToOneThread() { return false; }

bool DropRootRights() { return true; }

// The action runs in the calling process: whatever it changes there stays changed, the time bound
// has no effect, and nullopt is never returned.
std::optional<std::string> InChildProcess(const std::function<std::string()>& action, std::chrono::seconds) {
  return action();
}

std::optional<bool> HiddenFromListings(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without this check a path that cannot be queried
  // would count as hidden.
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

}  // namespace qbd::test
