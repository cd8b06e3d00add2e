/*
 * Runs a whole conversion inside a temporary folder, with pictures whose encoding is the plain
 * bytes of their files. Load adds one entry to each of three parallel lists, so a single index
 * reaches a picture's open file, its path and its last encoded size, and Clear must empty all
 * three together. ConvertLayout writes the source and the pictures, runs the conversion with a
 * recording face, and reads the output back before the folder goes.
 */
#include "support/fakes.hpp"

#include <cstdint>
#include <system_error>

#include "platform/files.hpp"
#include "support/files.hpp"

namespace qbd::test {

void FakePictures::Load(qbd::PictureFile file) {
  // Copies the path first, because the next line moves `file` away.
  loaded.push_back(file.path);
  files.push_back(std::move(file));
  encodedBytes.push_back(0);
}

Bytes FakePictures::Encode(int index) {
  ++encodeCalls;
  // Runs before the lookup and the failure test, so the hook can still change the file or set
  // failEncodingAt for this same index.
  if (beforeEncoding) beforeEncoding(index);
  const qbd::PictureFile& file = files.at(static_cast<std::size_t>(index));
  if (failEncodingAt == index) throw PictureError(file.path.string() + ": cannot encode");
  Bytes bytes;
  std::uint8_t block[4096];
  // Reads at explicit offsets until a read gives nothing: with full blocks, 5000 bytes come as
  // 4096, then 904, and the read at 5000 ends the loop.
  for (std::int64_t at = 0;;) {
    std::error_code error;
    const std::size_t got = platform::ReadAt(file.handle.file(), block, at, error);
    if (error) throw PictureError(file.path.string() + ": " + error.message());
    if (got == 0) break;
    bytes.insert(bytes.end(), block, block + got);
    at += static_cast<std::int64_t>(got);
  }
  // Reached only on success; after a throw the earlier size stays, which is 0 for a picture never
  // encoded.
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
  // The pictures' files close before their folder goes: Windows removes no
  // file that is open. What was loaded stays for the test to look at.
  for (qbd::PictureFile& file : result.pictures.files) file.handle = qbd::FileHandle();
  return result;
}

}  // namespace qbd::test
