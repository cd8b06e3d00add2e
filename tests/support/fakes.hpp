#pragma once
// Test doubles for the conversion's two interfaces: a face that records what
// the user would see, and a picture list that "encodes" a picture as the
// bytes of its file, so that the container can be checked byte for byte
// without an image library.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "conversion/conversion.hpp"
#include "conversion/identify.hpp"
#include "conversion/picture_list.hpp"
#include "conversion/presentation.hpp"
#include "support/legacy_builder.hpp"

namespace qbd::test {

class FakeFace : public Presentation {
 public:
  struct Message {
    std::string text;
    MessageIcon icon;
  };

  std::string destinationAnswer;  // what the save dialog answers
  bool busy = false;
  bool convertEnabled = true;
  bool progressVisible = false;
  int progress = 0;
  std::vector<int> progressValues;
  std::vector<std::string> statuses;
  std::vector<Message> messages;
  std::optional<std::string> shownDestination;
  int destinationQuestions = 0;

  void SetBusy(bool b) override { busy = b; }
  void SetConvertEnabled(bool e) override { convertEnabled = e; }
  void SetProgressVisible(bool v) override { progressVisible = v; }
  void SetProgress(int value) override {
    progress = value;
    progressValues.push_back(value);
  }
  int Progress() const override { return progress; }
  int ProgressMaximum() const override { return 100; }
  void SetStatus(std::string_view text) override { statuses.emplace_back(text); }
  std::string AskDestination() override {
    ++destinationQuestions;
    return destinationAnswer;
  }
  void ShowDestination(std::string_view path) override { shownDestination = std::string(path); }
  void ShowMessage(std::string_view text, MessageIcon icon) override { messages.push_back({std::string(text), icon}); }

  std::string status() const { return statuses.empty() ? std::string() : statuses.back(); }
};

// Keeps each picture file open as it comes; encodes it as the bytes of that
// open file. Its facts are the names only, and the size of the last encoding.
class FakePictures : public PictureList {
 public:
  void Load(qbd::PictureFile file) override;
  int Count() const override { return static_cast<int>(files.size()); }
  Bytes Encode(int index) override;
  PictureFacts Facts(int index) const override;
  void Clear() override;

  std::vector<qbd::PictureFile> files;
  std::vector<std::filesystem::path> loaded;  // the path of each file, for messages
  std::vector<std::int64_t> encodedBytes;
  int encodeCalls = 0;
  std::optional<int> failEncodingAt;  // picture index whose encoding fails
  // Runs before picture `index` is encoded: a test can change the files there,
  // between loading and encoding.
  std::function<void(int index)> beforeEncoding;
};

// Writes `source` into a fresh folder as layout.qbd (with the given pictures
// in its graphics folder), runs the whole conversion to out.qbd and returns
// what a user would find.
struct ConversionResult {
  Outcome outcome;
  FakeFace face;
  FakePictures pictures;
  ConversionState state;
  Bytes output;  // empty when no file was written
};

struct PictureFile {
  std::string name;  // path inside graphics/
  Bytes content;
};

// The first message box of a run, or an empty text.
std::string FirstMessage(const ConversionResult& result);

// Builds a legacy document of `version`; `setup` receives the builder of that
// version (Legacy2002, Legacy62 or Legacy65).
template <class Setup>
Bytes BuildLegacy(std::int16_t version, Setup setup) {
  const auto build = [&](auto doc) {
    setup(doc);
    return doc.bytes();
  };
  if (version == kVersion2002) return build(Legacy2002());
  if (version == kVersion62) return build(Legacy62());
  return build(Legacy65());
}

ConversionResult ConvertLayout(const Bytes& source, std::int16_t version, const std::vector<PictureFile>& pictures = {},
                               float pixelSize = 26.458334f);

}  // namespace qbd::test
