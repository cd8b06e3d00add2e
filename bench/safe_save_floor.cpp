// The floor of a batch conversion: saving COUNT documents safely and nothing
// else. Each copy of SAMPLE (a 7.0 document that qbd wrote) goes to
// OUT_DIR/layoutNNNN.qbd through the same system calls as a document that qbd
// writes to a free name:
//
//   lstat of the destination, open(OUT_DIR, O_TMPFILE), pwrite of each section
//   at its place in the container (the gaps between sections stay unwritten,
//   as qbd leaves them), fsync, linkat of /proc/self/fd/N to the destination,
//   close, then open + fsync + close of OUT_DIR.
//
// Where the file system makes no unnamed files, as qbd does there:
//
//   mkostemp(OUT_DIR/.layoutNNNN.qbd.XXXXXX), stat of the destination, fchmod,
//   the same pwrites, fsync, close, rename over the destination, then open +
//   fsync + close of OUT_DIR.
//
//   safe_save_floor SAMPLE OUT_DIR [COUNT [WRITERS]]
//
// COUNT defaults to 1000. WRITERS (default 1) threads save at once, each
// taking every WRITERS-th document, as a batch of as many jobs does: the floor
// of a parallel batch. Prints one line: files, bytes of each, writers,
// milliseconds.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "formats/records70.hpp"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "safe_save_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void WriteAt(int fd, const std::vector<char>& bytes, std::int64_t begin, std::int64_t end) {
  end = std::min<std::int64_t>(end, static_cast<std::int64_t>(bytes.size()));
  while (begin < end) {
    const ssize_t n = ::pwrite(fd, bytes.data() + begin, static_cast<std::size_t>(end - begin), begin);
    if (n < 0) {
      if (errno == EINTR) continue;
      Die("pwrite");
    }
    begin += n;
  }
}

// The byte ranges (0-based, end exclusive) that qbd writes: the pictures, then
// the header, the data-field table and the object table.
std::vector<std::pair<std::int64_t, std::int64_t>> Sections(std::int64_t length) {
  namespace c = qbd::container70;
  std::vector<std::pair<std::int64_t, std::int64_t>> sections;
  if (length > c::kPictureAreaPosition - 1) sections.emplace_back(c::kPictureAreaPosition - 1, length);
  sections.emplace_back(c::kHeaderPosition - 1, c::kHeaderEnd);
  sections.emplace_back(c::kDataFieldTablePosition - 1, c::kDataFieldTableEnd);
  sections.emplace_back(c::kObjectTablePosition - 1, c::kObjectTableEnd);
  return sections;
}

void SyncFolder(const fs::path& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// Saves through an unnamed file; false when the file system makes none.
bool SafeSaveUnnamed(const fs::path& target, const std::vector<char>& bytes,
                     const std::vector<std::pair<std::int64_t, std::int64_t>>& sections) {
  const fs::path folder = target.parent_path();
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0) Die("exists already: " + target.string());
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  for (const auto& [begin, end] : sections) WriteAt(fd, bytes, begin, end);
  if (::fsync(fd) != 0) Die("fsync");
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) != 0) Die("linkat");
  if (::close(fd) != 0) Die("close");
  SyncFolder(folder);
  return true;
}

void SafeSave(const fs::path& target, const std::vector<char>& bytes,
              const std::vector<std::pair<std::int64_t, std::int64_t>>& sections) {
  if (SafeSaveUnnamed(target, bytes, sections)) return;
  const fs::path folder = target.parent_path();
  std::string name = target.filename().string();
  name.insert(0, 1, '.');
  name += ".XXXXXX";
  std::string pattern = (folder / name).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) Die("mkostemp " + pattern);
  struct stat st {};
  mode_t mode;
  if (::stat(target.c_str(), &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0) Die("fchmod");
  for (const auto& [begin, end] : sections) WriteAt(fd, bytes, begin, end);
  if (::fsync(fd) != 0) Die("fsync");
  if (::close(fd) != 0) Die("close");
  if (::rename(pattern.c_str(), target.c_str()) != 0) Die("rename");
  SyncFolder(folder);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: safe_save_floor SAMPLE OUT_DIR [COUNT [WRITERS]]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) Die(argv[1]);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const fs::path out = argv[2];
  const int count = argc >= 4 ? std::stoi(argv[3]) : 1000;
  const int writers = argc == 5 ? std::max(1, std::stoi(argv[4])) : 1;
  fs::create_directories(out);
  const auto sections = Sections(static_cast<std::int64_t>(bytes.size()));

  const auto start = std::chrono::steady_clock::now();
  const auto save = [&](int first) {
    for (int n = first; n < count; n += writers) {
      char name[32];
      std::snprintf(name, sizeof name, "layout%04d.qbd", n);
      SafeSave(out / name, bytes, sections);
    }
  };
  {
    std::vector<std::jthread> threads;
    for (int w = 1; w < writers; ++w) threads.emplace_back(save, w);
    save(0);
  }
  const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("files %d bytes_each %zu writers %d ms %.0f\n", count, bytes.size(), writers, ms);
  return 0;
}
