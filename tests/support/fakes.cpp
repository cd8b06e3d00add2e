#include "support/fakes.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/files.hpp"

namespace qbd::test {

void FakePictures::Load(qbd::PictureFile file) {
  loaded.push_back(file.path);
  files.push_back(std::move(file));
  encodedBytes.push_back(0);
}

Bytes FakePictures::Encode(int index) {
  ++encodeCalls;
  if (beforeEncoding) beforeEncoding(index);
  const qbd::PictureFile& file = files.at(static_cast<std::size_t>(index));
  if (failEncodingAt == index) throw PictureError(file.path.string() + ": cannot encode");
  Bytes bytes;
  std::uint8_t block[4096];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(file.handle.get(), block, sizeof block, at);
    if (got < 0) throw PictureError(file.path.string() + ": " + std::strerror(errno));
    if (got == 0) break;
    bytes.insert(bytes.end(), block, block + got);
    at += got;
  }
  encodedBytes[static_cast<std::size_t>(index)] = static_cast<std::int64_t>(bytes.size());
  return bytes;
}

PictureFacts FakePictures::Facts(int index) const {
  const qbd::PictureFile& file = files.at(static_cast<std::size_t>(index));
  PictureFacts facts;
  facts.name = file.name;
  facts.file = file.file;
  facts.bytes = encodedBytes[static_cast<std::size_t>(index)];
  return facts;
}

void FakePictures::Clear() {
  files.clear();
  loaded.clear();
  encodedBytes.clear();
}

std::string FirstMessage(const ConversionResult& result) {
  return result.face.messages.empty() ? std::string() : result.face.messages.front().text;
}

ConversionResult ConvertLayout(const Bytes& source, std::int16_t version, const std::vector<PictureFile>& pictures,
                               float pixelSize) {
  TempDir dir;
  WriteFileBytes(dir / "layout.qbd", source);
  for (const auto& picture : pictures) WriteFileBytes(dir / "graphics" / picture.name, picture.content);
  ConversionResult result;
  result.state.SourcePath = (dir / "layout.qbd").string();
  result.state.SourceFolder = dir.path().string() + "/";
  result.state.Version = version;
  result.face.destinationAnswer = (dir / "out.qbd").string();
  result.outcome = RunConversion(result.state, result.face, result.pictures, pixelSize);
  if (std::filesystem::exists(dir / "out.qbd")) result.output = ReadFileBytes(dir / "out.qbd");
  return result;
}

}  // namespace qbd::test
