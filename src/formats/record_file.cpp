/*
 * Opens, creates, reads and writes the files that hold records, and reports failures as FileError
 * messages that name a path. To write a document, a folder is opened and held, a file is made in
 * it through that handle, named (CreateTemporary) or unnamed (CreateUnnamed), and filled with
 * WriteBlock; ReplaceFile or LinkAs then gives it its final name in the folder. Reads and writes
 * share `position_`, the 1-based place of the next byte, unless the caller passes a position. Two
 * things outlive a single file: the set of folders already swept of old temporary files, and a
 * flag that stops unnamed files from being tried once linking has proved impossible.
 */
#include "formats/record_file.hpp"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <random>
#include <set>
#include <string_view>
#include <utility>

#include "formats/utf8.hpp"
#include "platform/files.hpp"

namespace qbd {
namespace {

// An empty result means there is no problem; callers test for that.
std::string KindProblem(std::filesystem::file_type type) {
  if (type == std::filesystem::file_type::regular) return {};
  if (type == std::filesystem::file_type::directory) return "is a folder, not a file";
  return "is not a regular file";
}

std::string KindProblem(platform::FileKind kind) {
  if (kind == platform::FileKind::kRegular) return {};
  if (kind == platform::FileKind::kFolder) return "is a folder, not a file";
  return "is not a regular file";
}

}  // namespace

// CreateTemporary nests two of these, so its message reads "<destination>: cannot create a file in
// <folder>: <system's message>".
std::string DescribeFileError(const std::filesystem::path& path, const std::string& cause) {
  return Utf8FromPath(path) + ": " + cause;
}

// A filesystem error is worded anew from its code and first path, so that it reads like the other
// messages here instead of the library's own what().
std::string DescribeException(const std::exception& error) {
  if (const auto* fileSystem = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
    const std::string cause = fileSystem->code().message();
    return fileSystem->path1().empty() ? cause : DescribeFileError(fileSystem->path1(), cause);
  }
  return error.what();
}

// Follows symbolic links, so a link to a regular file is no problem. It looks at the path without
// opening it; Open checks again on the handle.
std::string RegularFileProblem(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error) return error.message();
  return KindProblem(status.type());
}

RecordFile RecordFile::Open(const std::filesystem::path& path, Mode mode) {
  std::error_code error;
  platform::File handle =
      platform::OpenFile(path, mode == Mode::kRead ? platform::Access::kRead : platform::Access::kReadWrite, error);
  if (error) throw FileError(DescribeFileError(path, error.message()));
  RecordFile file(std::move(handle), path);
  // The kind is asked of the open handle, not of the path, so the answer holds for the file that
  // will be read even if the name has changed hands meanwhile.
  const platform::FileStatus status = platform::StatusOf(file.file_, error);
  if (error) file.Fail("cannot examine", error);
  if (auto problem = KindProblem(status.kind); !problem.empty()) {
    throw FileError(DescribeFileError(path, problem));
  }
  return file;
}

namespace {

constexpr std::string_view kTemporaryPrefix = ".qbd-";
constexpr std::string_view kTemporaryLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// The prefix and 8 random characters: 5 + 8 = 13, as in ".qbd-a1B2c3D4".
constexpr std::size_t kTemporaryLength = kTemporaryPrefix.size() + 8;

// Decides what the sweep may remove, so length, prefix and letters must all fit. ".qbd-note.txt"
// has the 13 characters and the prefix, but its second dot is not among the letters, so it is left
// alone.
bool IsTemporaryName(std::string_view name) {
  return name.size() == kTemporaryLength && name.starts_with(kTemporaryPrefix) &&
         name.find_first_not_of(kTemporaryLetters, kTemporaryPrefix.size()) == std::string_view::npos;
}

// Removes, once per folder and process, the temporary files in `folder` that
// no run holds open. The other threads wait meanwhile, so that none has a
// file of its own there that it has not yet locked.
void RemoveLeftTemporaries(const HeldFolder& folder) {
  static std::mutex mutex;
  // Known by its identity and its name: a folder removed and another made
  // may have the identity of the first.
  static std::set<std::pair<platform::FileId, std::filesystem::path>> swept;
  // A folder that cannot be examined is simply not swept: cleaning up must not fail the document,
  // and creating the file reports real trouble.
  std::error_code error;
  const platform::FileStatus status = platform::StatusOf(folder.Handle(), error);
  if (error) return;
  // Made absolute and normal so that "out" and "./out" count as one folder.
  std::filesystem::path key = std::filesystem::absolute(folder.Path(), error).lexically_normal();
  if (error) key = folder.Path();
  const std::lock_guard lock(mutex);
  // The folder is entered before it is swept, so a sweep is not tried again, whatever becomes of
  // it.
  if (!swept.emplace(status.id, key).second) return;
  for (const std::string& name : platform::EntryNames(folder.Handle(), error)) {
    if (IsTemporaryName(name)) platform::RemoveUnusedFile(folder.Handle(), PathFromUtf8(name));
  }
}

}  // namespace

// On failure `error` is set and an empty folder returned, so look at `error` before using the
// handle.
HeldFolder HeldFolder::Open(const std::filesystem::path& path, std::error_code& error) {
  platform::File handle = platform::OpenFolder(path, error);
  if (error) return {};
  return HeldFolder(std::move(handle), path);
}

// Rebuilds the path walked from the counts OpenWay returns. For the way "a/b/c" with `passed` 3
// and `madeFrom` 1, `made` lists "a/b" and "a/b/c". With `passed` 1 and no folder, `at` stops at
// "a/b", the first part not passed, which becomes `failedAt`. Folders made before a failure are
// still listed.
HeldFolder::Below HeldFolder::FolderBelow(const std::filesystem::path& way, bool make) const {
  Below below;
  platform::Way reached = platform::OpenWay(Handle(), way, make, below.error);
  std::filesystem::path at = path_;
  std::size_t k = 0;
  for (const std::filesystem::path& part : way) {
    // Skipped without counting, or `k` would no longer match the indices in `reached`.
    if (part.empty() || part == ".") continue;
    if (k > reached.passed) break;
    at /= part;
    if (k >= reached.madeFrom && k < reached.passed) below.made.push_back(at);
    ++k;
  }
  if (!reached.folder) {
    below.link = reached.link;
    below.failedAt = at;
    return below;
  }
  below.folder = HeldFolder(std::move(reached.folder), at);
  return below;
}

HeldFolder HeldFolder::ForWriting(const std::filesystem::path& path, const std::filesystem::path& replaced) {
  std::error_code error;
  HeldFolder folder = Open(path, error);
  if (error) {
    throw FileError(DescribeFileError(replaced, "cannot create a file in " + DescribeFileError(path, error.message())));
  }
  return folder;
}

RecordFile RecordFile::CreateTemporary(const std::filesystem::path& folder, const std::filesystem::path& replaced,
                                       const std::function<void(const std::filesystem::path&)>& beforeCreating) {
  return CreateTemporary(HeldFolder::ForWriting(folder, replaced), replaced, beforeCreating);
}

RecordFile RecordFile::CreateTemporary(const HeldFolder& folder, const std::filesystem::path& replaced,
                                       const std::function<void(const std::filesystem::path&)>& beforeCreating) {
  // A short name of our own rather than one made from `replaced`: a name of
  // 255 bytes is legal, a longer temporary one beside it would not be. The
  // file is created or the attempt fails; an existing one is never opened.
  constexpr int kAttempts = 100;
  RemoveLeftTemporaries(folder);
  // Seeded once per thread: a std::random_device made for every file asks
  // the processor which random sources it has, an instruction that virtual
  // machines trap, once for each document of a batch.
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> letter(0, kTemporaryLetters.size() - 1);
  // Starts as "file exists" so that the loop is entered. Only a taken name leads to another
  // attempt; a different error ends the loop and is thrown below, as is the last collision after
  // 100 attempts.
  std::error_code error = std::make_error_code(std::errc::file_exists);
  for (int attempt = 0; attempt < kAttempts && error == std::errc::file_exists; ++attempt) {
    std::string name(kTemporaryPrefix);
    while (name.size() < kTemporaryLength) name += kTemporaryLetters[letter(random)];
    const std::filesystem::path entry = PathFromUtf8(name);
    const std::filesystem::path path = folder.Path() / entry;
    // Called before each attempt with that attempt's name, so a caller that records the path must
    // let the newest replace the one before.
    if (beforeCreating) beforeCreating(path);
    platform::File handle = platform::CreateNewFile(folder.Handle(), entry, error);
    if (error) continue;
    RecordFile file(std::move(handle), path);
    // From here on, failures name the destination the user knows, not the temporary name.
    file.shownAs_ = replaced;
    file.folder_ = folder;
    std::error_code failure;
    // A second handle on the same file; TryClose closes only `file_`, so this one outlasts it.
    file.claim_ = platform::Duplicate(file.file_, failure);
    if (failure) {
      // The caller never receives this file when Fail throws, so its entry has to be removed here.
      platform::RemoveFile(folder.Handle(), entry);
      file.Fail("cannot open the file again", failure);
    }
    // The permission bits of the file replaced, and never its set-user-ID,
    // set-group-ID or sticky bits.
    if (const std::error_code failure = platform::TakePermissions(file.file_, folder.Handle(), replaced.filename())) {
      platform::RemoveFile(folder.Handle(), entry);
      file.Fail("cannot set the permissions", failure);
    }
    return file;
  }
  throw FileError(
      DescribeFileError(replaced, "cannot create a file in " + DescribeFileError(folder.Path(), error.message())));
}

namespace {

// Set for the rest of the process once an unnamed file could not be linked
// for want of a way to link it: every later one would fail the same way.
std::atomic<bool> linkingUnavailable{false};

// InjectFileFailuresForTests.
std::atomic<int> injectedLinkError{0};
std::atomic<int> injectedCloseError{0};

}  // namespace

// Tells errors that speak against linking as such from those about one destination. EEXIST is not
// listed: a taken name says nothing about the next document.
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

// Also forgets an earlier linking failure, so each test starts with unnamed files allowed; zeros
// end the injection.
void InjectFileFailuresForTests(int linkError, int closeError) {
  injectedLinkError.store(linkError);
  injectedCloseError.store(closeError);
  linkingUnavailable.store(false);
}

std::optional<RecordFile> RecordFile::CreateUnnamed(const std::filesystem::path& folder,
                                                    const std::filesystem::path& shownAs) {
  std::error_code error;
  const HeldFolder held = HeldFolder::Open(folder, error);
  if (error) return std::nullopt;
  return CreateUnnamed(held, shownAs);
}

std::optional<RecordFile> RecordFile::CreateUnnamed(const HeldFolder& folder, const std::filesystem::path& shownAs) {
  // Relaxed order is enough because the flag guards no other data: a thread that sees it late
  // merely makes one more attempt.
  if (linkingUnavailable.load(std::memory_order_relaxed)) return std::nullopt;
  // A named temporary file serves where the system makes no unnamed one, and
  // reports any failure of the folder itself.
  platform::File handle = platform::CreateUnnamedFile(folder.Handle());
  if (!handle) return std::nullopt;
  // Without the system's link to it, the file could be written but never
  // named (nor checked by that link): known now, before any work is done.
  if (!platform::UnnamedFileLinkable(handle)) {
    linkingUnavailable.store(true, std::memory_order_relaxed);
    return std::nullopt;
  }
  // Having no name of its own, the file carries the destination's for its messages.
  RecordFile file(std::move(handle), shownAs, true);
  file.folder_ = folder;
  return file;
}

// Returns the error number, 0 for success, instead of throwing, so the caller can choose between
// failing and another way. Only the last component of `target` counts; the link is made in the
// folder the file was created in. An injected error replaces the real attempt.
int RecordFile::LinkAs(const std::filesystem::path& target) const {
  int error = injectedLinkError.load(std::memory_order_relaxed);
  if (error == 0) error = platform::LinkUnnamedFile(file_, folder_.Handle(), target.filename()).value();
  if (error == 0) return 0;
  if (LinkingUnavailable(error)) linkingUnavailable.store(true, std::memory_order_relaxed);
  return error;
}

std::filesystem::path RecordFile::OpenPath() const { return unnamed_ ? platform::UnnamedFilePath(file_) : path_; }

// Both names are cut to their last component and looked up in the held folder, so the move stays
// there even if the folder's path has since come to mean something else.
void ReplaceFile(const HeldFolder& folder, const std::filesystem::path& from, const std::filesystem::path& to) {
  if (const std::error_code error = platform::MoveReplacing(folder.Handle(), from.filename(), to.filename())) {
    throw FileError(DescribeFileError(to, "cannot replace the file: " + error.message()));
  }
}

void ReplaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  // A bare file name has no parent path and means the current folder. `from` must lie in the
  // folder of `to`, since only its last component is used.
  const HeldFolder folder = HeldFolder::Open(to.has_parent_path() ? to.parent_path() : ".", error);
  if (error) throw FileError(DescribeFileError(to, "cannot replace the file: " + error.message()));
  ReplaceFile(folder, from, to);
}

RecordFile::RecordFile(RecordFile&& other) noexcept = default;
RecordFile& RecordFile::operator=(RecordFile&& other) noexcept = default;
RecordFile::~RecordFile() = default;

void RecordFile::Fail(const std::string& what, const std::error_code& error) const {
  throw FileError(DescribeFileError(shownAs_, what + ": " + error.message()));
}

// Turns a 1-based position into a 0-based offset: position 1 is offset 0. Without a position, the
// transfer goes on where the last one ended.
std::int64_t RecordFile::Offset(std::optional<std::int64_t> position) const {
  const std::int64_t p = position.value_or(position_);
  if (p < 1) throw FileError(DescribeFileError(shownAs_, "position " + std::to_string(p) + " is before the first byte"));
  return p - 1;
}

std::int64_t RecordFile::Length() const {
  std::error_code error;
  const platform::FileStatus status = platform::StatusOf(file_, error);
  if (error) Fail("cannot examine", error);
  return status.size;
}

// May return fewer bytes than asked for at the end of the file; `position_` advances only by what
// was read.
std::size_t RecordFile::ReadSome(std::span<std::uint8_t> block, std::optional<std::int64_t> position) {
  const std::int64_t offset = Offset(position);
  std::error_code error;
  const std::size_t done = platform::ReadAt(file_, block, offset, error);
  if (error) Fail("cannot read", error);
  position_ = offset + static_cast<std::int64_t>(done) + 1;
  return done;
}

// All or nothing for the caller. A 128-byte block at position 101 of a 150-byte file gets 50 bytes
// and throws "ends after 150 bytes"; `position_` is then already 151.
void RecordFile::ReadBlock(std::span<std::uint8_t> block, std::optional<std::int64_t> position) {
  // Taken before ReadSome moves `position_`, because the message needs the start of the record.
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
  std::error_code error;
  platform::WriteAt(file_, block, offset, error);
  if (error) Fail("cannot write", error);
  // Ten bytes written at position 1 leave 11 here; a failed write leaves the old position.
  position_ = offset + static_cast<std::int64_t>(block.size()) + 1;
}

void RecordFile::Sync() {
  if (const std::error_code error = platform::Sync(file_)) Fail("cannot write", error);
}

// For callers to whom a failed close is a failed write; TryClose suits a file already in place,
// where it can only be a warning.
void RecordFile::Close() {
  if (const int error = TryClose(); error != 0) Fail("cannot write", std::error_code(error, std::generic_category()));
}

int RecordFile::TryClose() noexcept {
  if (!file_) return 0;
  if (const std::error_code error = file_.Close()) return error.value();
  // The injected error applies to unnamed files only, and only after the real close has succeeded.
  return unnamed_ ? injectedCloseError.load(std::memory_order_relaxed) : 0;
}

}  // namespace qbd
