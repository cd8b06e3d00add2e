#include "imaging/qt_picture_list.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "conversion/picture_names.hpp"
#include "imaging/decode.hpp"
#include "imaging/png_writer.hpp"

namespace qbd {
namespace {

namespace fs = std::filesystem;

std::string PathText(const fs::path& path) {
  const std::u8string text = path.u8string();
  return {reinterpret_cast<const char*>(text.data()), text.size()};
}

[[noreturn]] void Fail(const fs::path& path, const std::string& cause) {
  throw PictureError(PathText(path) + ": " + cause);
}

[[noreturn]] void FailToRead(const fs::path& path, int error) {
  Fail(path, "the file cannot be read (" + std::string(std::strerror(error)) + ")");
}

PictureKey IdentityOf(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
          static_cast<std::int64_t>(status.st_size), static_cast<std::int64_t>(status.st_ctim.tv_sec),
          static_cast<std::int64_t>(status.st_ctim.tv_nsec)};
}

struct stat StatusOf(const PictureFile& file) {
  struct stat status {};
  if (::fstat(file.handle.get(), &status) != 0) FailToRead(file.path, errno);
  return status;
}

// Fails unless `file` is still the file that was loaded as `identity`: a
// write, a truncation, a new link or its removal all change the change time.
void CheckUnchanged(const PictureFile& file, const PictureKey& identity) {
  const struct stat status = StatusOf(file);
  if (status.st_nlink == 0) Fail(file.path, "the file was removed or replaced after it was loaded");
  if (IdentityOf(status) != identity) Fail(file.path, "the file changed after it was loaded");
}

// The whole content of `file`, whose identity is `identity`, read from its
// start; fails when the file changes while it is read.
Bytes ReadWhole(const PictureFile& file, const PictureKey& identity) {
  if (identity.size > kMaxPictureFileBytes)
    Fail(file.path, "the file is too large (" + std::to_string(identity.size) + " bytes; at most " +
                        std::to_string(kMaxPictureFileBytes) + ")");
  Bytes bytes(static_cast<std::size_t>(identity.size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::pread(file.handle.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) FailToRead(file.path, errno);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  if (done != bytes.size() || IdentityOf(StatusOf(file)) != identity)
    Fail(file.path, "the file changed while it was read");
  return bytes;
}

DecodedPicture Decode(const PictureFile& file, const PictureKey& identity) {
  const Bytes bytes = ReadWhole(file, identity);
  return DecodePicture(bytes, file.path);
}

}  // namespace

void QtPictureList::Load(PictureFile file) {
  const struct stat status = StatusOf(file);
  if (!S_ISREG(status.st_mode)) Fail(file.path, "this is not an ordinary file");
  const PictureKey identity = IdentityOf(status);
  // A picture that another list of the batch has checked already is not
  // decoded again: its identity says it is the same file, unchanged.
  std::optional<EncodedPictureCache::Checked> checked;
  if (cache_ != nullptr) checked = cache_->FindChecked(identity);
  if (!checked) {
    const DecodedPicture picture = Decode(file, identity);
    checked = {picture.format, picture.image.width(), picture.image.height(), picture.orientation};
    if (cache_ != nullptr) cache_->KeepChecked(identity, *checked);
  }
  PictureFacts facts{file.name, file.file, checked->format, checked->width, checked->height, checked->orientation, 0};
  entries_.push_back({std::move(file), identity, std::move(facts)});
}

void QtPictureList::Load(const fs::path& path) { Load(OpenPictureFile(path)); }

int QtPictureList::Count() const { return static_cast<int>(entries_.size()); }

std::size_t QtPictureList::Checked(int index) const {
  if (index < 0 || index >= Count())
    throw PictureError("there is no picture " + std::to_string(index) + " (the list holds " +
                       std::to_string(Count()) + ")");
  return static_cast<std::size_t>(index);
}

Bytes QtPictureList::Encode(int index) {
  Entry& entry = entries_[Checked(index)];
  CheckUnchanged(entry.file, entry.identity);
  const PngSettings settings{kPictureSettings.filter, encoderThreads_};
  const auto encode = [&entry, &settings] { return WritePng(Decode(entry.file, entry.identity).image, settings); };
  Bytes png = cache_ != nullptr ? cache_->Get(entry.identity, encode) : encode();
  entry.facts.bytes = static_cast<std::int64_t>(png.size());
  return png;
}

PictureFacts QtPictureList::Facts(int index) const { return entries_[Checked(index)].facts; }

void QtPictureList::Clear() { entries_.clear(); }

DecodedPicture DecodePictureFile(const PictureFile& file) {
  const struct stat status = StatusOf(file);
  if (!S_ISREG(status.st_mode)) Fail(file.path, "this is not an ordinary file");
  return Decode(file, IdentityOf(status));
}

}  // namespace qbd
