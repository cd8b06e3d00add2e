#include "imaging/qt_picture_list.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "conversion/picture_names.hpp"
#include "formats/utf8.hpp"
#include "imaging/decode.hpp"
#include "imaging/png_writer.hpp"

namespace qbd {
namespace {

namespace fs = std::filesystem;

std::string PathText(const fs::path& path) { return Utf8FromPath(path); }

[[noreturn]] void Fail(const fs::path& path, const std::string& cause) {
  throw PictureError(PathText(path) + ": " + cause);
}

[[noreturn]] void FailToRead(const fs::path& path, const std::error_code& error) {
  Fail(path, "the file cannot be read (" + error.message() + ")");
}

platform::FileStatus StatusOf(const FileHandle& handle, const fs::path& path) {
  std::error_code error;
  const platform::FileStatus status = platform::StatusOf(handle.file(), error);
  if (error) FailToRead(path, error);
  return status;
}

// The whole content of the open file `handle`, read from its start; fails
// when the file changes size while it is read.
Bytes ReadWhole(const FileHandle& handle, const fs::path& path, const platform::FileStatus& status) {
  if (status.kind != platform::FileKind::kRegular) Fail(path, "this is not an ordinary file");
  if (status.size > kMaxPictureFileBytes)
    Fail(path, "the file is too large (" + std::to_string(status.size) + " bytes; at most " +
                   std::to_string(kMaxPictureFileBytes) + ")");
  Bytes bytes(static_cast<std::size_t>(status.size));
  std::error_code error;
  const std::size_t done = platform::ReadAt(handle.file(), bytes, 0, error);
  if (error) FailToRead(path, error);
  if (done != bytes.size() || StatusOf(handle, path).size != status.size)
    Fail(path, "the file changed while it was read");
  return bytes;
}

// The bytes of a picture file as read now, and what they are known by.
struct Content {
  Bytes bytes;
  PictureKey key;
};

Content ReadContent(const FileHandle& handle, const fs::path& path) {
  const platform::FileStatus status = StatusOf(handle, path);
  Content content{ReadWhole(handle, path, status), {}};
  content.key = {status.id.device, status.id.index, status.size, PictureChecksum(content.bytes)};
  return content;
}

// `image` at most `side` pixels wide and high.
QImage Smaller(const QImage& image, int side) {
  if (image.width() <= side && image.height() <= side) return image;
  return image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// True when every pixel of `image`, RGBA8888, is opaque.
bool Opaque(const QImage& image) {
  const auto row_bytes = static_cast<std::size_t>(image.width()) * 4;
  for (int y = 0; y < image.height(); ++y) {
    const uchar* row = image.constScanLine(y);
    for (std::size_t alpha = 3; alpha < row_bytes; alpha += 4)
      if (row[alpha] != 255) return false;
  }
  return true;
}

// The threads to encode `image` on: `wanted` (0: one per processor), but no
// more than the picture's memory budget leaves room for. Only a picture near
// the budget is looked at for alpha, which makes its PNG larger.
int EncoderThreads(const QImage& image, int wanted) {
  if (wanted <= 0) wanted = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (EncoderThreadsWithin(image.width(), image.height(), false) >= wanted) return wanted;
  return std::min(wanted, EncoderThreadsWithin(image.width(), image.height(), Opaque(image)));
}

}  // namespace

void QtPictureList::Load(PictureFile file) {
  LetGoOfLarge();  // before another picture's bytes come in
  Content content = ReadContent(file.handle, file.path);
  // A picture that another list of the batch has checked already is not
  // decoded again: its key says it is the same file with the same bytes.
  std::optional<EncodedPictureCache::Checked> checked;
  if (cache_ != nullptr) checked = cache_->FindChecked(content.key);
  QImage decoded;
  QImage preview;
  if (previewSide_ > 0 && checked && cache_ != nullptr) {
    if (auto kept = cache_->FindPreview(content.key)) preview = std::move(*kept);
  }
  if (previewSide_ > 0 && checked && preview.isNull()) {
    preview = Smaller(DecodePicture(content.bytes, file.path).image, previewSide_);
    if (cache_ != nullptr) cache_->KeepPreview(content.key, preview);
  }
  if (!checked) {
    DecodedPicture picture = DecodePicture(content.bytes, file.path);
    if (previewSide_ > 0) {
      preview = Smaller(picture.image, previewSide_);
      if (cache_ != nullptr) cache_->KeepPreview(content.key, preview);
    }
    checked = {picture.format, picture.image.width(), picture.image.height(), picture.orientation};
    if (cache_ != nullptr) cache_->KeepChecked(content.key, *checked);
    // Kept for Encode, so as not to decode it again: among the small ones, or
    // as the larger one.
    if (keptBytes_ + picture.image.sizeInBytes() <= kKeptPixelBytes)
      keptBytes_ += picture.image.sizeInBytes();
    else
      largeKept_ = Count();
    decoded = std::move(picture.image);
  }
  // The file is opened again to be encoded: until then it holds no descriptor.
  if (file.reopen) file.handle = FileHandle();
  PictureFacts facts{file.name, file.file, checked->format, checked->width, checked->height, checked->orientation, 0};
  entries_.push_back({std::move(file), content.key, std::move(facts), std::move(decoded), std::move(preview)});
}

QImage QtPictureList::Preview(int index) const { return entries_[Checked(index)].preview; }

std::string QtPictureList::ContentKey(int index) const {
  const PictureKey& key = entries_[Checked(index)].identity;
  return std::to_string(key.size) + ":" + std::to_string(key.checksum);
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
  if (entry.decoded.isNull()) LetGoOfLarge();  // before another picture's bytes come in
  FileHandle reopened;
  if (entry.file.reopen) {
    try {
      reopened = entry.file.reopen();
    } catch (const PictureError&) {
      Fail(entry.file.path, "the file was removed or replaced after it was loaded");
    }
  }
  const FileHandle& handle = entry.file.reopen ? reopened : entry.file.handle;
  Content content = ReadContent(handle, entry.file.path);
  // The same file with the same bytes as the one checked, or nothing.
  if (content.key.device != entry.identity.device || content.key.inode != entry.identity.inode)
    Fail(entry.file.path, "the file was removed or replaced after it was loaded");
  if (content.key != entry.identity) Fail(entry.file.path, "the file changed after it was loaded");
  reopened = FileHandle();  // the bytes are in: the descriptor is not needed any more

  // The pixels kept from loading are encoded once and let go; a picture not
  // kept is decoded again, from the bytes just read, which are the ones checked.
  QImage image = std::exchange(entry.decoded, QImage());
  if (largeKept_ == index)
    largeKept_ = -1;
  else
    keptBytes_ -= image.sizeInBytes();

  // What is alive at once is what the picture's memory estimate counts
  // (imaging/decode_memory.hpp): the file's bytes and the picture while it
  // is decoded, the picture and its PNG while that is made, then the PNG the
  // cache keeps and the copy returned, the picture let go first.
  const auto encode = [&] {
    if (image.isNull()) image = DecodePicture(content.bytes, entry.file.path).image;
    Bytes().swap(content.bytes);  // the file's bytes are not held while the PNG is made
    Bytes png = WritePng(image, {kPictureSettings.filter, EncoderThreads(image, encoderThreads_)});
    image = QImage();
    return png;
  };
  Bytes png;
  if (cache_ == nullptr) {
    png = encode();
  } else {
    const std::shared_ptr<const Bytes> shared = cache_->Get(entry.identity, encode);
    // Bytes another list encoded: the pixels kept and the file's bytes go
    // before the copy is made.
    image = QImage();
    Bytes().swap(content.bytes);
    png = *shared;
  }
  entry.facts.bytes = static_cast<std::int64_t>(png.size());
  return png;
}

PictureFacts QtPictureList::Facts(int index) const { return entries_[Checked(index)].facts; }

void QtPictureList::Clear() {
  entries_.clear();
  keptBytes_ = 0;
  largeKept_ = -1;
}

void QtPictureList::LetGoOfLarge() {
  if (largeKept_ >= 0) entries_[static_cast<std::size_t>(largeKept_)].decoded = QImage();
  largeKept_ = -1;
}

DecodedPicture DecodePictureFile(const PictureFile& file) {
  const Content content = ReadContent(file.handle, file.path);
  return DecodePicture(content.bytes, file.path);
}

}  // namespace qbd
