#include "imaging/qt_picture_list.hpp"

#include <QByteArray>
#include <QFile>

#include <span>
#include <string>
#include <system_error>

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

// Checks that `path` names an ordinary file (never a folder or a FIFO, whose
// reading could block) and returns its stamp.
QtPictureList::FileStamp StampOf(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (status.type() == fs::file_type::not_found) Fail(path, "the file does not exist");
  if (error) Fail(path, "the file cannot be read (" + error.message() + ")");
  if (fs::is_directory(status)) Fail(path, "this is a folder, not a picture file");
  if (!fs::is_regular_file(status)) Fail(path, "this is not an ordinary file");
  QtPictureList::FileStamp stamp{fs::file_size(path, error), {}};
  if (!error) stamp.modified = fs::last_write_time(path, error);
  if (error) Fail(path, "the file cannot be read (" + error.message() + ")");
  return stamp;
}

// Reads and decodes the picture at `path`, which StampOf found to be an
// ordinary file of `file_size` bytes.
DecodedPicture Decode(const fs::path& path, std::uintmax_t file_size) {
  if (file_size > static_cast<std::uintmax_t>(kMaxPictureFileBytes))
    Fail(path, "the file is too large (" + std::to_string(file_size) + " bytes; at most " +
                   std::to_string(kMaxPictureFileBytes) + ")");
  QByteArray bytes;
  {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) Fail(path, "the file cannot be read (" + file.errorString().toStdString() + ")");
    bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
      Fail(path, "the file cannot be read (" + file.errorString().toStdString() + ")");
  }
  return DecodePicture({reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())},
                       path);
}

}  // namespace

void QtPictureList::Load(const fs::path& path) {
  const FileStamp stamp = StampOf(path);
  Decode(path, stamp.size);
  entries_.push_back({path, stamp});
}

int QtPictureList::Count() const { return static_cast<int>(entries_.size()); }

Bytes QtPictureList::Encode(int index) {
  if (index < 0 || index >= Count())
    throw PictureError("there is no picture " + std::to_string(index) + " (the list holds " +
                       std::to_string(Count()) + ")");
  const Entry& entry = entries_[static_cast<std::size_t>(index)];
  std::error_code error;
  if (!fs::exists(entry.path, error)) Fail(entry.path, "the file was removed or renamed after it was loaded");
  if (StampOf(entry.path) != entry.stamp) Fail(entry.path, "the file changed after it was loaded");
  return WritePng(Decode(entry.path, entry.stamp.size).image);
}

void QtPictureList::Clear() { entries_.clear(); }

}  // namespace qbd
