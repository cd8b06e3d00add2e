#include "conversion/writer.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "conversion/errors.hpp"
#include "formats/record_file.hpp"
#include "platform/files.hpp"

namespace qbd {
namespace fs = std::filesystem;

namespace {

constexpr int kProgressReserve = 10;  // the writer stops 10 short of the maximum

// Where the link `link` leads in the end, through links to links, whether or
// not a file is there: the link of a name the user chose is followed even
// when it dangles, so that the file it names is written and the link stays.
// A link that cannot be read, or a loop, leaves `link` as it is (the write
// then fails on it or replaces it, as the system decides).
fs::path LinkEnd(const fs::path& link) {
  constexpr int kMaxLinks = 40;  // as many as Linux follows in one path
  fs::path path = link;
  std::error_code error;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    const fs::path target = fs::read_symlink(path, error);
    if (error) return link;
    path = target.is_absolute() ? target : path.parent_path() / target;
    if (!fs::is_symlink(platform::LinkStatus(path, error))) {
      const fs::path resolved = fs::weakly_canonical(path, error);
      return error ? path : resolved;
    }
  }
  return link;
}

// The file that the document replaces: a symbolic link is followed, so that
// its target is replaced and the link stays, unless `link` refuses it. When
// nothing may be replaced the destination is taken as it stands and must not
// exist at all.
fs::path FinalDestination(const fs::path& destination, bool replaceExisting, DestinationLink link) {
  std::error_code error;
  fs::path path = destination;
  if (link == DestinationLink::kRefuse && fs::is_symlink(platform::LinkStatus(path, error))) {
    throw FileError(DescribeFileError(destination, std::string(kLinkRefused)));
  }
  if (!replaceExisting) {
    // Only a name that is taken exists already; a name that cannot be looked
    // at (a folder that cannot be searched, a link loop, a name too long)
    // fails with the system's message.
    const auto status = platform::LinkStatus(path, error);
    if (status.type() == fs::file_type::not_found) return path;
    throw FileError(DescribeFileError(destination, error ? error.message() : std::string(kExistsAlready)));
  }
  if (fs::is_symlink(platform::LinkStatus(path, error))) path = LinkEnd(path);
  const auto status = fs::status(path, error);
  if (fs::is_directory(status)) throw FileError(DescribeFileError(destination, "is a folder, not a file"));
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    throw FileError(DescribeFileError(destination, "is not a regular file"));
  }
  return path;
}

// What stands at the name of `target` in `folder`, as the writer may take it:
// a link there is refused, whatever it leads to, and so is a folder or
// another special file; without `replaceExisting`, anything at all.
void CheckEntry(const HeldFolder& folder, const fs::path& target, bool replaceExisting) {
  std::error_code error;
  const platform::FileKind kind = platform::EntryKind(folder.Handle(), target.filename(), error);
  if (error == std::errc::no_such_file_or_directory) return;
  if (error) {
    if (replaceExisting) return;  // the write says why
    throw FileError(DescribeFileError(target, error.message()));
  }
  if (kind == platform::FileKind::kLink) throw FileError(DescribeFileError(target, std::string(kLinkRefused)));
  if (!replaceExisting) throw FileError(DescribeFileError(target, std::string(kExistsAlready)));
  if (kind == platform::FileKind::kFolder) throw FileError(DescribeFileError(target, "is a folder, not a file"));
  if (kind != platform::FileKind::kRegular) throw FileError(DescribeFileError(target, "is not a regular file"));
}

// The folder of a batch's output, below the folder the batch holds, never
// through a link. `cause` starts the message of any other failure.
HeldFolder FolderOnTheWay(const HeldDestination& held, const fs::path& target, const std::string& cause) {
  HeldFolder::Below below = held.root.FolderBelow(held.way.parent_path(), false);
  if (below.link) throw FileError(DescribeFileError(below.failedAt, std::string(kLinkRefused)));
  if (!below.folder) throw FileError(DescribeFileError(target, cause + DescribeFileError(below.failedAt, below.error.message())));
  return below.folder;
}

// The way of a batch's output once more, just before the document takes its
// name in `folder`: a folder on it swapped for a link, moved or removed since
// the document was begun fails it, rather than have it appear where the
// folder went.
void CheckWayAgain(const HeldDestination& held, const HeldFolder& folder, const fs::path& target) {
  const HeldFolder now = FolderOnTheWay(held, target, "cannot put the new file in place: ");
  std::error_code error;
  const platform::FileId was = platform::StatusOf(folder.Handle(), error).id;
  const platform::FileId is = platform::StatusOf(now.Handle(), error).id;
  if (!error && was != is) {
    throw FileError(DescribeFileError(target, "cannot put the new file in place: " +
                                                  DescribeFileError(folder.Path(), "was moved while it was written")));
  }
}

std::mutex beforePlacingMutex;
std::function<void(const fs::path&)> beforePlacing;  // InjectBeforePlacingForTests

// Where a complete document is about to take its name.
void BeforePlacing(const fs::path& target, const HeldDestination* held, const HeldFolder& folder) {
  std::function<void(const fs::path&)> hook;
  {
    const std::lock_guard lock(beforePlacingMutex);
    hook = beforePlacing;
  }
  if (hook) hook(target);
  if (held != nullptr) CheckWayAgain(*held, folder, target);
}

// The temporary files being written, for RemovePendingTemporaryFiles: a fixed
// table of plain buffers, since a signal handler walks it. A slot is claimed
// (free -> filling), filled, published (-> ready) and given back (-> free); the
// handler takes a ready slot for itself (-> removing) before it unlinks the
// path, so that no thread rewrites the path under it.
enum SlotState : int { kFree, kFilling, kReady, kRemoving };
struct PendingSlot {
  std::atomic<int> state{kFree};
  fs::path::value_type path[platform::kMaxPendingPath]{};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");
// A batch of 64 jobs has up to 128 documents on their way at once (64 being
// converted, 64 being saved); more than this at once are not cleaned up by a
// signal.
constexpr std::size_t kPendingSlots = 128;
// All zero, so it needs no initialising at start (which would touch every page).
constinit std::array<PendingSlot, kPendingSlots> pendingTemporaries;

// Records `path`; returns its slot, or -1 when no slot is free.
int RegisterPending(const fs::path& path) noexcept {
  if (path.native().size() >= platform::kMaxPendingPath) return -1;
  for (std::size_t i = 0; i < kPendingSlots; ++i) {
    int expected = kFree;
    PendingSlot& slot = pendingTemporaries[i];
    if (slot.state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) {
      std::memcpy(slot.path, path.c_str(), (path.native().size() + 1) * sizeof(fs::path::value_type));
      slot.state.store(kReady, std::memory_order_release);
      return static_cast<int>(i);
    }
  }
  return -1;
}

void ReleasePending(int index) noexcept {
  if (index < 0) return;
  int expected = kReady;
  // When a signal handler has taken the slot, it stays its own: the program ends.
  pendingTemporaries[static_cast<std::size_t>(index)].state.compare_exchange_strong(expected, kFree,
                                                                                    std::memory_order_release);
}

[[noreturn]] void FailExists(const fs::path& to) { throw FileError(DescribeFileError(to, std::string(kExistsAlready))); }

[[noreturn]] void FailRename(const fs::path& to, const std::error_code& error) {
  throw FileError(DescribeFileError(to, "cannot put the new file in place: " + error.message()));
}

// Copies every byte of `from` to `to`, an empty file.
void CopyContents(RecordFile& from, RecordFile& to) {
  Bytes buffer(std::size_t{1} << 20);
  std::int64_t position = 1;
  while (const std::size_t n = from.ReadSome(buffer, position)) {
    to.WriteBlock(std::span<const std::uint8_t>(buffer.data(), n), position);
    position += static_cast<std::int64_t>(n);
  }
}

// Writes pictures 0 to m - 1 into the picture area, each encoded once, and
// records their spans in the header.
void WritePictures(RecordFile& file, BadgeHeader70& header, PictureList& pictures, int count, Presentation& face) {
  const double step = static_cast<double>(face.ProgressMaximum() - kProgressReserve - face.Progress()) / count;
  float progress = static_cast<float>(face.Progress());
  std::int64_t offset = 0;
  for (int k = 0; k < count; ++k) {
    Bytes encoded = pictures.Encode(k);
    const std::int64_t span = container70::SpanOf(static_cast<std::int64_t>(encoded.size()));
    if (offset + span > std::numeric_limits<std::int32_t>::max()) {
      throw ConversionError("the pictures of the layout take more than the 2 GiB that a 7.0 document can hold");
    }
    file.WriteBlock(encoded, container70::kPictureAreaPosition + offset);
    header.PictureSpans[static_cast<std::size_t>(k)] = static_cast<std::int32_t>(span);
    offset += span;
    progress += static_cast<float>(step);
    face.SetProgress(static_cast<int>(progress + 0.5f));
  }
}

}  // namespace

void InjectBeforePlacingForTests(std::function<void(const fs::path&)> hook) {
  const std::lock_guard lock(beforePlacingMutex);
  beforePlacing = std::move(hook);
}

void RenameNoReplace(const HeldFolder& folder, const fs::path& from, const fs::path& to) {
  if (const std::error_code error = platform::MoveNoReplace(folder.Handle(), from.filename(), to.filename())) {
    if (error == std::errc::file_exists) FailExists(to);
    FailRename(to, error);
  }
}

void RenameNoReplace(const fs::path& from, const fs::path& to) {
  std::error_code error;
  const HeldFolder folder = HeldFolder::Open(to.has_parent_path() ? to.parent_path() : fs::path("."), error);
  if (error) FailRename(to, error);
  RenameNoReplace(folder, from, to);
}

PendingTemporary::PendingTemporary(const fs::path& folder, const fs::path& replaced)
    : PendingTemporary(HeldFolder::ForWriting(folder, replaced), replaced) {}

PendingTemporary::PendingTemporary(const HeldFolder& folder, const fs::path& replaced) {
  try {
    file_.emplace(RecordFile::CreateTemporary(folder, replaced, [this](const fs::path& name) {
      ReleasePending(slot_);
      slot_ = RegisterPending(name);
    }));
  } catch (...) {
    ReleasePending(slot_);
    throw;
  }
  path_ = file_->Path();
}

PendingTemporary::~PendingTemporary() {
  if (file_ && !path_.empty()) {
    const HeldFolder folder = file_->Folder();
    file_.reset();
    platform::RemoveFile(folder.Handle(), path_.filename());
  }
  ReleasePending(slot_);
}

void PendingTemporary::PutInPlace(const fs::path& to, bool replace) {
  RecordFile& file = *file_;
  file.Close();
  if (replace) {
    ReplaceFile(file.Folder(), path_, to);
  } else {
    RenameNoReplace(file.Folder(), path_, to);
  }
  Commit();
}

void PendingTemporary::Commit() {
  ReleasePending(slot_);
  slot_ = -1;
  path_.clear();
}

void RemovePendingTemporaryFiles() noexcept {
  for (PendingSlot& slot : pendingTemporaries) {
    int expected = kReady;
    if (slot.state.compare_exchange_strong(expected, kRemoving, std::memory_order_acquire)) {
      platform::RemoveFileNow(slot.path);
    }
  }
}

namespace {

// Saves a new file at `destination` the one safe way, for a document written
// and for one copied: `fill` writes its bytes into an empty file that has no
// name yet (or a named temporary one), and the file takes the destination's
// name only once it is complete, on the disk and checked by `observer`; on any
// failure the destination stays as it was. Returns the warnings of a file in
// place.
std::vector<std::string> SaveFile(const fs::path& destination, bool replaceExisting, RunObserver* observer,
                                  DestinationLink link, const HeldDestination* held,
                                  const std::function<void(RecordFile&)>& fill) {
  // The folder the document goes into, held open from here to its name: a
  // batch's below the output folder it holds, never through a link; a name
  // the user gave, through the links it has.
  fs::path target = destination;
  HeldFolder folder;
  if (held != nullptr) {
    folder = FolderOnTheWay(*held, target, "cannot create a file in ");
    CheckEntry(folder, target, replaceExisting);
  } else {
    target = FinalDestination(destination, replaceExisting, link);
    folder = HeldFolder::ForWriting(target.has_parent_path() ? target.parent_path() : fs::path("."), target);
    if (link == DestinationLink::kRefuse) CheckEntry(folder, target, replaceExisting);
  }
  // A document for a free name is written to an unnamed file and linked to
  // that name when complete: nothing half-written is ever seen in the folder
  // or left there, even by a crash. The folder also gets one new entry per
  // document, not a temporary one that is created, made durable with the
  // file and renamed; in a batch of many documents into one folder, those
  // changes of the folder held up the saving of the others. A document that
  // replaces a file, and every one where unnamed files are not to be had,
  // goes through a named temporary file.
  std::optional<RecordFile> unnamed;
  if (!replaceExisting) unnamed = RecordFile::CreateUnnamed(folder, target);
  std::optional<PendingTemporary> temporary;
  if (!unnamed) temporary.emplace(folder, target);
  RecordFile& file = unnamed ? *unnamed : temporary->File();

  fill(file);
  if (observer != nullptr) observer->Written();
  file.Sync();
  std::vector<std::string> warnings;
  if (unnamed) {
    if (observer != nullptr) observer->CheckWritten(file.OpenPath());
    BeforePlacing(target, held, folder);
    const int error = unnamed->LinkAs(target);
    if (error == 0) {
      platform::SyncFolder(folder.Handle());
      // The document is in place and was on the disk before it was: what
      // closing reports now undoes nothing, and a failed run would have a
      // rerun skip the document as one that exists already.
      if (const int closeError = unnamed->TryClose(); closeError != 0) {
        warnings.push_back(std::string(kPlacedButNotClosed) +
                           DescribeFileError(destination, std::generic_category().message(closeError)));
      }
    } else if (error == EEXIST) {
      FailExists(target);
    } else if (!LinkingUnavailable(error)) {
      FailRename(target, std::error_code(error, std::generic_category()));
    } else {
      // The system links no unnamed file here (a sandbox, a /proc of another
      // PID namespace), nor will CreateUnnamed make one for the rest of the
      // process. The complete document, checked already, goes to a named
      // temporary file, which takes the name as any other does: never
      // replacing what is there.
      temporary.emplace(folder, target);
      CopyContents(*unnamed, temporary->File());
      unnamed.reset();
      temporary->File().Sync();
      temporary->PutInPlace(target, false);
    }
  } else {
    file.Close();
    if (observer != nullptr) observer->CheckWritten(file.Path());
    BeforePlacing(target, held, folder);
    temporary->PutInPlace(target, replaceExisting);
  }
  return warnings;
}

}  // namespace

std::vector<std::string> WriteDocument70(const fs::path& destination, Document70& document, PictureList& pictures,
                                         Presentation& face, bool replaceExisting, RunObserver* observer,
                                         DestinationLink link, const HeldDestination* held) {
  const int count = pictures.Count();
  if (count > kMaxPictures) {
    throw ConversionError("the layout names " + std::to_string(count) + " pictures; a 7.0 document holds at most " +
                          std::to_string(kMaxPictures));
  }
  document.Header.PictureCount = static_cast<std::int16_t>(count);
  std::vector<std::string> warnings =
      SaveFile(destination, replaceExisting, observer, link, held, [&](RecordFile& file) {
        // The pictures come first: their spans make the directory in the header.
        if (count > 0) WritePictures(file, document.Header, pictures, count, face);
        file.Write(document.Header, container70::kHeaderPosition);
        file.Write(document.DataFields, container70::kDataFieldTablePosition);
        file.Write(document.Objects, container70::kObjectTablePosition);
      });
  face.SetProgress(kProgressWritten);
  return warnings;
}

std::vector<std::string> CopyDocument(const fs::path& source, const fs::path& destination, bool replaceExisting,
                                      RunObserver* observer, const HeldDestination* held) {
  RecordFile from = RecordFile::Open(source, RecordFile::Mode::kRead);
  return SaveFile(destination, replaceExisting, observer, DestinationLink::kRefuse, held,
                  [&](RecordFile& file) { CopyContents(from, file); });
}

}  // namespace qbd
