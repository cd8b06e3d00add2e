#include "conversion/picture_names.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "formats/utf8.hpp"
#include "formats/win1252.hpp"
#include "platform/files.hpp"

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

bool OutOfDescriptors(const std::error_code& error) {
  return error == std::errc::too_many_files_open || error == std::errc::too_many_files_open_in_system;
}

// Calls `open` (which sets its std::error_code argument) until it succeeds or
// fails for another cause than the process (EMFILE) or the system (ENFILE)
// being out of descriptors; out of them, it waits for another thread's
// handle to close and tries again.
template <class Open>
auto WaitingForDescriptors(Open open, std::error_code& error) {
  for (int idle = 0;;) {
    auto result = open(error);
    if (!error || !OutOfDescriptors(error)) return result;
    std::unique_lock lock(descriptorMutex);
    const long mine = std::max(handlesOpenHere, 0L);
    const bool others = handlesOpen - mine - handlesHeldByWaiters > 0;
    if (!others && ++idle > kIdleAttempts) return result;
    handlesHeldByWaiters += mine;
    descriptorClosed.wait_for(lock, others ? 10 * kIdlePause : kIdlePause);
    handlesHeldByWaiters -= mine;
  }
}

}  // namespace

FileHandle::FileHandle(platform::File file) : file_(std::move(file)) {
  if (file_) CountOpened();
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (file_) {
      file_ = platform::File();
      CountClosed();
    }
    file_ = std::move(other.file_);
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (file_) {
    file_ = platform::File();
    CountClosed();
  }
}

namespace {

constexpr std::string_view kGraphicsFolderName = "graphics";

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

// Opens `relative` beneath `root`, waiting for descriptors when out of them.
FileHandle OpenBeneath(const platform::File& root, const std::string& relative, platform::OpenAs as,
                       BeneathOpening how, std::error_code& error) {
  return FileHandle(WaitingForDescriptors(
      [&](std::error_code& failure) { return platform::OpenBeneath(root, relative, as, how, failure); }, error));
}

[[noreturn]] void Fail(const fs::path& shown, const std::string& cause) {
  throw PictureError(Utf8FromPath(shown) + ": " + cause);
}

[[noreturn]] void FailToOpen(const fs::path& shown, const std::error_code& error) {
  if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
    Fail(shown, "the file does not exist");
  }
  Fail(shown, "the file cannot be read (" + error.message() + ")");
}

// Refuses anything but a regular file, then lets reads block again.
void CheckRegularFile(const FileHandle& file, const fs::path& shown) {
  std::error_code error;
  const platform::FileStatus status = platform::StatusOf(file.file(), error);
  if (error) FailToOpen(shown, error);
  if (status.kind == platform::FileKind::kFolder) Fail(shown, "this is a folder, not a picture file");
  if (status.kind != platform::FileKind::kRegular) Fail(shown, "this is not an ordinary file");
  if (const std::error_code failure = platform::EndNonBlocking(file.file())) FailToOpen(shown, failure);
}

// The entry of `folder` named `component`: the exact name when it exists,
// otherwise the one entry whose name matches without regard to letter case.
// Where names ignore case (Windows), the entry answers to any letter case, so
// its name is taken as the folder stores it: the file's own name, as the
// report shows it. `shownFolder` is the folder's path for messages.
std::string FindEntry(const platform::File& folder, const std::string& component, const fs::path& shownFolder,
                      std::string_view pictureName) {
  if (platform::HasEntry(folder, component) && !platform::NamesIgnoreCase(shownFolder)) return component;

  const std::string wanted = FoldCase(component);
  std::vector<std::string> matches;
  std::error_code error;
  const auto names = WaitingForDescriptors(
      [&](std::error_code& failure) { return platform::EntryNames(folder, failure); }, error);
  for (const std::string& name : names) {
    if (FoldCase(name) == wanted) matches.push_back(name);
  }
  if (matches.size() > 1) {
    throw PictureError("picture " + Quoted(pictureName) + ": " + Utf8FromPath(shownFolder / PathFromUtf8(matches[0])) +
                       " and " + Utf8FromPath(shownFolder / PathFromUtf8(matches[1])) +
                       " both match the name; rename one of them");
  }
  // Not found: the exact name carries the cause when it is opened.
  return matches.empty() ? component : matches.front();
}

}  // namespace

fs::path GraphicsFolder(const fs::path& sourceFolder) {
  const fs::path source = sourceFolder.empty() ? fs::path(".") : sourceFolder;
  std::error_code error;
  const FileHandle sourceHandle(WaitingForDescriptors(
      [&](std::error_code& failure) { return platform::OpenFolder(source, failure); }, error));
  if (!sourceHandle) return source / PathFromUtf8(kGraphicsFolderName);
  try {
    return source / PathFromUtf8(FindEntry(sourceHandle.file(), std::string(kGraphicsFolderName), source, {}));
  } catch (const PictureError&) {
    return source / PathFromUtf8(kGraphicsFolderName);  // two candidates: neither is the one
  }
}

PictureFile ResolvePictureName(const fs::path& sourceFolder, std::string_view storedName, BeneathOpening how) {
  const std::string name = DecodeWin1252(storedName.substr(0, storedName.find('\0')));
  const fs::path source = sourceFolder.empty() ? fs::path(".") : sourceFolder;
  std::error_code sourceError;
  FileHandle sourceHandle(WaitingForDescriptors(
      [&](std::error_code& failure) { return platform::OpenFolder(source, failure); }, sourceError));
  const std::string graphicsName =
      sourceHandle ? FindEntry(sourceHandle.file(), std::string(kGraphicsFolderName), source, name)
                   : std::string(kGraphicsFolderName);
  const fs::path graphics = source / PathFromUtf8(graphicsName);
  const auto refuse = [&](std::string_view why) {
    return PictureError("picture " + Quoted(name) + " " + std::string(why) + "; pictures are only taken from " +
                        Utf8FromPath(graphics));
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
    return text.empty() ? graphics : graphics / PathFromUtf8(text);
  };
  const auto failToOpen = [&](std::size_t found, const std::error_code& error) {
    if (error == std::errc::cross_device_link) throw refuse("is a link that leads out of the graphics folder");
    FailToOpen(shown(found), error);
  };

  // The graphics folder itself may be a link: it is followed.
  if (!sourceHandle) failToOpen(0, sourceError);
  std::error_code error;
  const FileHandle root(WaitingForDescriptors(
      [&](std::error_code& failure) { return platform::OpenFolderIn(sourceHandle.file(), graphicsName, failure); },
      error));
  if (!root) failToOpen(0, error);

  FileHandle folder;  // the folder in which the next component is looked up, below root
  for (std::size_t i = 0; i < components.size(); ++i) {
    const platform::File& lookIn = i == 0 ? root.file() : folder.file();
    const std::string entry =
        FindEntry(lookIn, components[i], relative.empty() ? graphics : graphics / PathFromUtf8(relative), name);
    relative += (relative.empty() ? "" : "/") + entry;
    if (i + 1 < components.size()) {
      FileHandle next = OpenBeneath(root.file(), relative, platform::OpenAs::kFolder, how, error);
      if (!next) failToOpen(i + 1, error);
      folder = std::move(next);
    }
  }

  FileHandle handle = OpenBeneath(root.file(), relative, platform::OpenAs::kFileForReading, how, error);
  if (!handle) failToOpen(components.size(), error);
  PictureFile file{std::move(handle), shown(components.size()), name, ShownPath(relative), {}};
  CheckRegularFile(file.handle, file.path);
  file.reopen = [sourceFolder, storedName = std::string(storedName), how] {
    return ResolvePictureName(sourceFolder, storedName, how).handle;
  };
  return file;
}

PictureFile OpenPictureFile(const fs::path& path) {
  std::error_code error;
  FileHandle handle(WaitingForDescriptors(
      [&](std::error_code& failure) { return platform::OpenForReading(path, failure); }, error));
  if (!handle) FailToOpen(path, error);
  PictureFile file{std::move(handle), path, {}, {}, [path] { return OpenPictureFile(path).handle; }};
  CheckRegularFile(file.handle, path);
  file.name = Utf8FromPath(path.filename());
  file.file = file.name;
  return file;
}

}  // namespace qbd
