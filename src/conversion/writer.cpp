#include "conversion/writer.hpp"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

#include "conversion/errors.hpp"
#include "formats/record_file.hpp"

namespace qbd {
namespace fs = std::filesystem;

namespace {

constexpr int kProgressReserve = 10;  // the writer stops 10 short of the maximum
constexpr int kProgressWritten = 95;

// The file that the document replaces: a symbolic link is followed, so that
// its target is replaced and the link stays.
fs::path FinalDestination(const fs::path& destination) {
  std::error_code error;
  fs::path path = destination;
  if (fs::is_symlink(path, error)) {
    const fs::path target = fs::weakly_canonical(path, error);
    if (!error) path = target;
  }
  const auto status = fs::status(path, error);
  if (fs::is_directory(status)) throw FileError(DescribeFileError(destination, "is a folder, not a file"));
  if (fs::exists(status) && !fs::is_regular_file(status)) {
    throw FileError(DescribeFileError(destination, "is not a regular file"));
  }
  return path;
}

// The temporary file being written, for RemovePendingTemporaryFile; empty
// when none. A plain buffer, since a signal handler reads it.
char pendingTemporary[PATH_MAX] = {};

// Removes the temporary file unless the document was committed.
class TemporaryFile {
 public:
  explicit TemporaryFile(fs::path path) : path_(std::move(path)) {
    if (path_.native().size() < sizeof pendingTemporary) {
      std::memcpy(pendingTemporary, path_.c_str(), path_.native().size() + 1);
    }
  }
  ~TemporaryFile() {
    pendingTemporary[0] = '\0';
    if (!path_.empty()) ::remove(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  void Commit() {
    pendingTemporary[0] = '\0';
    path_.clear();
  }

 private:
  fs::path path_;
};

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

void RemovePendingTemporaryFile() noexcept {
  if (pendingTemporary[0] != '\0') ::unlink(pendingTemporary);
}

void WriteDocument70(const fs::path& destination, Document70& document, PictureList& pictures, Presentation& face,
                     RunObserver* observer) {
  const int count = pictures.Count();
  if (count > kMaxPictures) {
    throw ConversionError("the layout names " + std::to_string(count) + " pictures; a 7.0 document holds at most " +
                          std::to_string(kMaxPictures));
  }
  document.Header.PictureCount = static_cast<std::int16_t>(count);

  const fs::path target = FinalDestination(destination);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  auto file = RecordFile::CreateTemporary(folder, target);
  TemporaryFile temporary(file.Path());

  // The pictures come first: their spans make the directory in the header.
  if (count > 0) WritePictures(file, document.Header, pictures, count, face);
  file.Write(document.Header, container70::kHeaderPosition);
  file.Write(document.DataFields, container70::kDataFieldTablePosition);
  file.Write(document.Objects, container70::kObjectTablePosition);
  file.Sync();
  file.Close();
  if (observer != nullptr) observer->CheckWritten(file.Path());

  ReplaceFile(file.Path(), target);
  temporary.Commit();
  face.SetProgress(kProgressWritten);
}

}  // namespace qbd
