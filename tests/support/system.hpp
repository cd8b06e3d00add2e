#pragma once
// What some tests need of the system that only POSIX systems give: FIFOs and
// devices among files, permission bits and the umask, unreadable files, and
// limits of a process. Where the system has no such thing, the helper says
// so with a text that begins "not on this system", for GTEST_SKIP; the test
// itself never asks which system it runs on. system_posix.cpp and
// system_win32.cpp implement it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qbd::test {

// Empty where files have POSIX permission bits, the process a umask, and a
// file of mode 000 cannot be read (by anyone but root: DropRootRights);
// otherwise why not.
std::string WithoutPermissionBits();
// The permission bits of `path` (07777), and setting them; the umask, set to
// `mask`, returning the one before. Only where WithoutPermissionBits() is empty.
unsigned PermissionBits(const std::filesystem::path& path);
void SetPermissionBits(const std::filesystem::path& path, unsigned bits);
unsigned SetUmask(unsigned mask);

// Empty where std::filesystem makes symbolic links; otherwise why not.
std::string WithoutSymlinks();

// Empty where a file name is bytes, which need not be UTF-8; otherwise why not.
std::string WithoutByteNames();

// Makes a FIFO at `path`; empty, or why it cannot be made.
std::string MakeFifo(const std::filesystem::path& path);
// A device that reads as empty ("/dev/null"), or an empty path where files
// have no such thing.
std::filesystem::path NullDevice();

// Whether `path` is hidden from the file manager's listings (Windows' hidden
// attribute); nothing where files have no such attribute.
std::optional<bool> HiddenFromListings(const std::filesystem::path& path);

// A device on which every write fails as on a full disk ("/dev/full"), or an
// empty path where there is none.
std::filesystem::path FullDevice();

// How the system's shell runs the command line `line`, as a user types it
// there: /bin/sh -c on POSIX, cmd.exe /s /c on Windows.
struct ShellCommand {
  std::string program;
  std::vector<std::string> args;
};
ShellCommand InShell(const std::string& line);
// What separates the folders of PATH.
char PathListSeparator();

// Empty where a process can be limited as below; otherwise why not.
std::string WithoutProcessLimits();
// Runs `action` in a child process and returns the text it gives; nothing
// when the child has not finished within `bound`, after which it is killed.
// Where no child can be forked (Windows), in this process, without a bound:
// only for work that cannot block there.
std::optional<std::string> InChildProcess(const std::function<std::string()>& action, std::chrono::seconds bound);
// For a test process (a death-test child): limits the size a file may grow
// to, so that writes past `bytes` fail as on a full disk ("File too large");
// limits the process to the threads it has, after dropping root's rights
// (which would ignore the limit). Each returns whether it took.
bool LimitFileSize(std::uint64_t bytes);
bool LimitToOneThread();

}  // namespace qbd::test
