// Any file through identification and the 7.0 reader: no crash, no hang;
// failures are FileError and nothing else.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "conversion/identify.hpp"
#include "formats/document70.hpp"

namespace {

class Quiet : public qbd::MessageSink {
 public:
  void ShowMessage(std::string_view, qbd::MessageIcon) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/qbd-document-fuzz-" + std::to_string(::getpid()) + ".qbd";
  // Odd first bytes try identification on the raw bytes; even ones make a
  // tagged document of at least the three record sections, so that the
  // picture directory is read.
  qbd::Bytes bytes(data, data + size);
  if (size > 0 && data[0] % 2 == 0) {
    bytes.resize(std::max<std::size_t>(size, qbd::container70::kLengthWithoutPictures), 0);
    const std::uint8_t tag[] = {0x37, 0x2E, 0x30, 0x2E, 0x30, 0xDF, 0x31, 0x35};
    std::copy(std::begin(tag), std::end(tag), bytes.begin());
  }
  ::truncate(path.c_str(), 0);
  {
    auto file = qbd::RecordFile::Open(path, qbd::RecordFile::Mode::kReadWrite);
    file.WriteBlock(bytes, 1);
    file.Close();
  }
  Quiet quiet;
  if (qbd::GetVersion(path, quiet) != qbd::kVersion70) return 0;
  try {
    auto file = qbd::RecordFile::Open(path, qbd::RecordFile::Mode::kRead);
    const auto document = qbd::ReadDocument70(file);
    (void)qbd::LocatePictures(document->Header, file.Length(), path);
  } catch (const qbd::FileError&) {
  }
  return 0;
}
