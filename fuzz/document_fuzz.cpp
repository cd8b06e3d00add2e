// Any file through identification, the 7.0 reader, the picture directory and
// the text dump of `qbd info`.
//
// Promises checked: no crash, no hang, no undefined behaviour; failures are
// FileError and nothing else; the three record sections read back write out
// to the very bytes they were read from; every picture the directory admits
// lies inside the picture area of the file.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>

#include "conversion/identify.hpp"
#include "formats/document70.hpp"
#include "formats/dump.hpp"
#include "fuzz_support.hpp"
#include "fuzz_targets.hpp"

namespace qbd::fuzz {
namespace {

class Quiet final : public MessageSink {
 public:
  void ShowMessage(std::string_view, MessageIcon) override {}
};

// The record bytes at 1-based `position` equal the record written out again.
template <class T>
void CheckSection(const Bytes& file, std::int64_t position, const T& record, std::string_view section) {
  const auto written = SerializeReused(record);
  const auto read = std::span(file).subspan(static_cast<std::size_t>(position - 1), written.size());
  Require(std::equal(read.begin(), read.end(), written.begin(), written.end()),
          std::string(section) + " does not write back to the bytes it was read from");
}

}  // namespace

int DocumentOneInput(const std::uint8_t* data, std::size_t size) {
  // The document lives in memory; the code under test opens it by its path.
  static MemoryFile memory("document");
  const fs::path& path = memory.path();
  // Odd first bytes try identification on the raw bytes; even ones make a
  // tagged document of at least the three record sections, so that the
  // picture directory is read. The buffer is kept between inputs.
  static Bytes bytes;
  bytes.assign(data, data + size);
  if (size > 0 && data[0] % 2 == 0) {
    bytes.resize(std::max<std::size_t>(size, container70::kLengthWithoutPictures), 0);
    static constexpr std::uint8_t kTag[] = {0x37, 0x2E, 0x30, 0x2E, 0x30, 0xDF, 0x31, 0x35};
    std::copy(std::begin(kTag), std::end(kTag), bytes.begin());
  }
  memory.Write(bytes);

  Quiet quiet;
  if (GetVersion(path, quiet) != kVersion70) return 0;
  try {
    auto file = RecordFile::Open(path, RecordFile::Mode::kRead);
    const auto document = ReadDocument70(file);
    CheckSection(bytes, container70::kHeaderPosition, document->Header, "the header");
    CheckSection(bytes, container70::kDataFieldTablePosition, document->DataFields, "the data-field table");
    CheckSection(bytes, container70::kObjectTablePosition, document->Objects, "the object table");
    // The dump of `qbd info`: the header and, to keep executions quick, one
    // data field and one object picked by the input.
    (void)Dump(document->Header, "Header");
    (void)Dump(document->DataFields[size % document->DataFields.size()], "DataField");
    (void)Dump(document->Objects[size % document->Objects.size()], "Object");

    const std::int64_t length = file.Length();
    Require(length == static_cast<std::int64_t>(bytes.size()), "the file's length differs from what was written");
    for (const PictureSpan& span : LocatePictures(document->Header, length, path)) {
      Require(span.position >= container70::kPictureAreaPosition && span.length >= 0 &&
                  span.position + span.length - 1 <= length,
              "a picture the directory admits does not lie inside the picture area");
    }
  } catch (const FileError&) {
  }
  return 0;
}

}  // namespace qbd::fuzz

#ifndef QBD_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return qbd::fuzz::DocumentOneInput(data, size);
}
#endif
