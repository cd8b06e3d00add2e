#include "support/fakes.hpp"

#include "formats/record_file.hpp"
#include "support/files.hpp"

namespace qbd::test {

void FakePictures::Load(const std::filesystem::path& path) {
  if (auto problem = RegularFileProblem(path); !problem.empty()) {
    throw PictureError(DescribeFileError(path, problem));
  }
  loaded.push_back(path);
}

Bytes FakePictures::Encode(int index) {
  ++encodeCalls;
  if (failEncodingAt == index) throw PictureError(loaded.at(static_cast<std::size_t>(index)).string() + ": cannot encode");
  return ReadFileBytes(loaded.at(static_cast<std::size_t>(index)));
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
