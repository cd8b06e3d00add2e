// A whole conversion from bytes: identification, loader, mappings, the real
// picture list (decoding and PNG encoding) and the writer, into a scratch
// folder in memory.
//
// Promises checked: no crash and no undefined behaviour; a run that succeeds
// leaves a destination that reads back through the 7.0 reader with one PNG
// per loaded picture, each loaded from inside graphics/ and showing exactly
// the pixels of its file; a run that fails leaves the destination byte for byte as
// it was; either way nothing else is left beside the destination.
//
// Input layout (little-endian):
//   u8   version: 0 = 2002, 1 = 6.2, 2 = 6.5 (the document is cut or padded to
//        that version's length, so most inputs are identified); 3 = as given
//   u8   screen resolution - 1 (dots per inch)
//   u32  document length, then the document's bytes
//   then up to kMaxPictures times:
//   u8   name length, then the name inside graphics/ ('/' separates folders)
//   u32  picture length, then the picture file's bytes

#include <array>
#include <climits>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "conversion/conversion.hpp"
#include "conversion/identify.hpp"
#include "formats/document70.hpp"
#include "fuzz_support.hpp"
#include "fuzz_targets.hpp"
#include "imaging/decode.hpp"
#include "imaging/qt_picture_list.hpp"
#include "picture_size.hpp"

namespace qbd::fuzz {
namespace {

constexpr std::array<std::size_t, 3> kLegacyLengths = {31200, 32457, 30348};
constexpr int kMaxPictures = 12;
constexpr std::string_view kPreviousDestination = "the destination as it was before the run\n";

// A face that answers the save dialog with a fixed path and shows nothing.
class Face final : public Presentation {
 public:
  explicit Face(std::string destination) : destination_(std::move(destination)) {}
  void SetBusy(bool) override {}
  void SetConvertEnabled(bool) override {}
  void SetProgressVisible(bool) override {}
  void SetProgress(int value) override {
    Require(value >= 0 && value <= 100, "progress outside 0 to 100");
    progress_ = value;
  }
  int Progress() const override { return progress_; }
  int ProgressMaximum() const override { return 100; }
  void SetStatus(std::string_view) override {}
  std::string AskDestination() override { return destination_; }
  void ShowDestination(std::string_view) override {}
  void ShowMessage(std::string_view, MessageIcon) override {}

 private:
  std::string destination_;
  int progress_ = 0;
};

// The real picture list, noting which files were loaded.
class RecordingPictures final : public PictureList {
 public:
  void Load(PictureFile file) override {
    const fs::path path = file.path;
    real_.Load(std::move(file));
    loaded.push_back(path);
  }
  int Count() const override { return real_.Count(); }
  Bytes Encode(int index) override { return real_.Encode(index); }
  PictureFacts Facts(int index) const override { return real_.Facts(index); }
  void Clear() override {
    real_.Clear();
    loaded.clear();
  }

  std::vector<fs::path> loaded;

 private:
  QtPictureList real_;
};

class Quiet final : public MessageSink {
 public:
  void ShowMessage(std::string_view, MessageIcon) override {}
};

// A name the harness may create inside graphics/: relative, no "..", no
// empty component, no zero byte.
bool SafeName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.back() == '/' || name.find('\0') != name.npos) return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == ".." || part.size() > 255) return false;
    start = end + 1;
  }
  return true;
}

void WritePictures(InputReader& input, const fs::path& graphics) {
  for (int i = 0; i < kMaxPictures && !input.Empty(); ++i) {
    const auto nameBytes = input.Take(input.Byte());
    const std::string name(nameBytes.begin(), nameBytes.end());
    const auto picture = input.Take(input.Number(4));
    if (!SafeName(name) || !SmallPicture(picture)) continue;
    std::error_code error;
    const fs::path path = graphics / name;
    fs::create_directories(path.parent_path(), error);
    if (error || fs::exists(path, error)) continue;
    WriteFile(path, picture);
  }
}

// Everything in `folder` apart from `keep`, as a message, or an empty text.
std::string Leftovers(const fs::path& folder, const fs::path& keep) {
  std::string found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path() == keep) continue;
    found += ' ';
    found += entry.path().filename().string();
  }
  return found;
}

// Every loaded file lies inside graphics/, and picture k of the document
// shows exactly the pixels that decoding file k gives.
void CheckPictures(RecordFile& file, const std::vector<PictureSpan>& spans, const std::vector<fs::path>& loaded,
                   const fs::path& graphics) {
  std::error_code error;
  const fs::path real = fs::canonical(graphics, error);
  Require(!error, "graphics/ has no real path");
  const std::string inside = (real / "").string();
  for (std::size_t k = 0; k < spans.size(); ++k) {
    const fs::path loadedReal = fs::canonical(loaded[k], error);
    Require(!error && loadedReal.string().starts_with(inside),
            "a picture was loaded from outside graphics/: " + loaded[k].string());
    const Bytes source = ReadFile(loaded[k]);
    const QImage expected = DecodePicture(source, loaded[k]).image;
    Bytes embedded(static_cast<std::size_t>(spans[k].length));
    file.ReadBlock(embedded, spans[k].position);
    QImage written = QImage::fromData(embedded.data(), static_cast<int>(embedded.size()), "PNG");
    written.convertTo(QImage::Format_RGBA8888);
    Require(!written.isNull() && written == expected,
            "picture " + std::to_string(k) + " is embedded with other pixels than " + loaded[k].string() + " holds");
  }
}

void CheckOutput(const fs::path& destination, const std::vector<fs::path>& loaded, const fs::path& graphics) {
  const int pictureCount = static_cast<int>(loaded.size());
  auto file = RecordFile::Open(destination, RecordFile::Mode::kRead);
  std::unique_ptr<Document70> document;
  std::vector<PictureSpan> spans;
  try {
    document = ReadDocument70(file);
    spans = LocatePictures(document->Header, file.Length(), destination);
  } catch (const FileError& error) {
    Broken(std::string("the converted document does not read back: ") + error.what());
  }
  Require(document->Header.PictureCount == pictureCount, "picture count differs from the pictures loaded");
  Require(static_cast<int>(spans.size()) == pictureCount, "picture directory differs from the pictures loaded");
  static constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const PictureSpan& span : spans) {
    Require(span.length >= 8, "an embedded picture is shorter than a PNG signature");
    std::array<std::uint8_t, 8> head{};
    file.ReadBlock(head, span.position);
    Require(head == kPngSignature, "an embedded picture is not a PNG");
  }
  CheckPictures(file, spans, loaded, graphics);
}

}  // namespace

int ConversionOneInput(const std::uint8_t* data, std::size_t size) {
  static const Scratch scratch("conversion");
  scratch.Empty();
  const fs::path source = scratch.path() / "layout.qbd";
  const fs::path outFolder = scratch.path() / "out";
  const fs::path destination = outFolder / "new.qbd";
  fs::create_directory(outFolder);
  fs::create_directory(scratch.path() / "graphics");

  InputReader input(data, size);
  const int kind = input.Byte() % 4;
  const float pixelSize = PixelSizeFromDpi(1 + input.Byte());
  const auto given = input.Take(input.Number(4));
  Bytes document(given.begin(), given.end());
  if (kind < 3) document.resize(kLegacyLengths[static_cast<std::size_t>(kind)], 0);
  WriteFile(source, document);
  WritePictures(input, scratch.path() / "graphics");
  const Bytes previous(kPreviousDestination.begin(), kPreviousDestination.end());
  WriteFile(destination, previous);

  ConversionState state;
  state.SourcePath = source.string();
  state.SourceFolder = scratch.path().string() + "/";
  Quiet quiet;
  state.Version = GetVersion(source, quiet);
  Face face(destination.string());
  RecordingPictures pictures;
  const Outcome outcome = RunConversion(state, face, pictures, pixelSize);

  Require(outcome != Outcome::kCancelled, "a run with a destination was cancelled");
  if (outcome == Outcome::kDone) {
    Require(face.Progress() == 100, "a finished run did not reach 100");
    Require(static_cast<int>(pictures.loaded.size()) == pictures.Count(), "the picture list lost count");
    CheckOutput(destination, pictures.loaded, scratch.path() / "graphics");
  } else {
    Require(ReadFile(destination) == previous, "a failed run changed the destination");
  }
  const std::string left = Leftovers(outFolder, destination);
  Require(left.empty(), "the run left files beside the destination:" + left);
  return 0;
}

}  // namespace qbd::fuzz

#ifndef QBD_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return qbd::fuzz::ConversionOneInput(data, size);
}
#endif
