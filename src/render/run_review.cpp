/*
 * Turns a finished conversion into a change report and two drawable layouts, and supplies the
 * pictures to draw them with. The run's version selects the legacy record, which is compared with
 * the output and laid out beside it. The picture sources are returned as functions that own their
 * paths and do their reading when called. They turn standard exceptions into null images, so one
 * bad picture does not stop a drawing.
 */
#include "render/run_review.hpp"

#include <exception>
#include <set>

#include "conversion/identify.hpp"
#include "conversion/picture_names.hpp"
#include "formats/document70.hpp"
#include "formats/record_file.hpp"
#include "formats/utf8.hpp"
#include "imaging/decode.hpp"
#include "imaging/qt_picture_list.hpp"

namespace qbd {
namespace fs = std::filesystem;

namespace {

std::vector<PictureReport> PicturesOf(const PictureList& pictures) {
  std::vector<PictureReport> reports;
  for (int k = 0; k < pictures.Count(); ++k) {
    const PictureFacts facts = pictures.Facts(k);
    // Filled by position, so the order must match PictureReport's fields.
    reports.push_back({k, facts.name, facts.file, facts.format, facts.width, facts.height, facts.bytes,
                       facts.orientation});
  }
  return reports;
}

template <class Legacy>
RunReview ReviewOf(const Legacy& legacy, const ConversionRun& run) {
  return {MakeChangeReport(legacy, run.Output, PicturesOf(run.Pictures)), LayoutOf(legacy), LayoutOf(run.Output)};
}

QImage ImageOf(DecodedPicture picture) { return std::move(picture.image); }

}  // namespace

// Any version other than the two named is read from File65.
RunReview ReviewOf(const ConversionRun& run) {
  switch (run.State.Version) {
    case kVersion2002: return ReviewOf(run.File2002, run);
    case kVersion62: return ReviewOf(run.File62, run);
    default: return ReviewOf(run.File65, run);
  }
}

std::vector<ChangedObject> ChangedObjectsOf(const ChangeReport& report) {
  // The set drops repeats and sorts: noticeable changes on objects 5, 2 and 5 give 2, 5.
  std::set<int> changedSlots;
  for (const FieldChange& change : report.changes) {
    if (Noticeable(change)) changedSlots.insert(change.object);
  }
  std::vector<ChangedObject> changed;
  for (const int slot : changedSlots) changed.push_back({slot, {}});
  return changed;
}

std::function<QImage(std::string_view)> GraphicsPictures(
    fs::path sourceFolder, std::function<void(std::string_view, const std::string&)> failed) {
  return [folder = std::move(sourceFolder), failed = std::move(failed)](std::string_view storedName) {
    try {
      return ImageOf(DecodePictureFile(ResolvePictureName(folder, storedName)));
    } catch (const std::exception& error) {
      if (failed) failed(storedName, error.what());
      return QImage();  // drawn as a placeholder naming the picture
    }
  };
}

std::function<QImage(int)> EmbeddedPictures(fs::path path) {
  // Opens and parses the document again on each call, so no file stays open between pictures.
  return [path = std::move(path)](int number) {
    try {
      auto file = RecordFile::Open(path, RecordFile::Mode::kRead);
      const auto document = ReadDocument70(file);
      const auto spans = LocatePictures(document->Header, file.Length(), path);
      // Numbers count from 0: with three spans, 0 to 2 are valid.
      if (number < 0 || number >= static_cast<int>(spans.size())) return QImage();
      const PictureSpan span = spans[static_cast<std::size_t>(number)];
      // Checked before the buffer is allocated, so an oversized length in the file cannot claim
      // that much memory.
      if (span.length > kMaxPictureFileBytes) return QImage();
      Bytes bytes(static_cast<std::size_t>(span.length));
      file.ReadBlock(bytes, span.position);
      return ImageOf(DecodePicture(bytes, PathFromUtf8(Utf8FromPath(path) + ": picture " + std::to_string(number))));
    } catch (const std::exception&) {
      return QImage();
    }
  };
}

}  // namespace qbd
