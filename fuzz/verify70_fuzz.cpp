// Any bytes through the verification of a 7.0 document, from memory and, for
// the same bytes, from a file.
//
// Promises checked: no crash, no hang, no read outside the input, no
// undefined behaviour (AddressSanitizer sees the document as a buffer of
// exactly its length); the check of the container's promises from a file
// gives the same result as from memory (tried for every sound verdict and one
// input in eight); a document sound by the strict check is sound by the
// container's; a document sound by the container's check reads through the
// 7.0 reader and its picture directory, with the picture count the
// verification reported.
//
// Input: an odd first byte (the tag's "7" is one) makes the input the
// document as it stands. An even one makes it a few changes to a converted
// sample, since a 7.0 document is at least 198,412 bytes of which a few
// hundred matter, and mutating a few bytes is far quicker than mutating
// 300 KB (little-endian):
//   u8   even; (byte / 2) % 3 picks the sample
//   u24  the document's length modulo 1 MiB, the sample cut or padded with
//        zero bytes; 0 keeps the sample's length
//   then any number of: u24 offset (beyond the end: wraps), u8 count, count
//        bytes written there (as many as fit)

#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#else
// A compiler without the sanitizers' headers (MinGW): the poisoning is a no-op
// there, as it is in any build without AddressSanitizer.
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "formats/document70.hpp"
#include "fuzz_support.hpp"
#include "fuzz_targets.hpp"
#include "review/verify.hpp"

namespace qbd::fuzz {

namespace {

// The converted samples the changes apply to, read once.
const std::array<Bytes, 3>& Samples() {
  static const std::array<Bytes, 3> samples = [] {
    std::array<Bytes, 3> read;
    const fs::path folder = QBD_FUZZ_SAMPLES_70;
    const char* names[] = {"member-6.5", "staff-6.2", "visitor-2002"};
    for (std::size_t i = 0; i < read.size(); ++i) {
      read[i] = ReadFile(folder / names[i]);
      Require(read[i].size() > container70::kLengthWithoutPictures,
              "a converted sample is missing: " + (folder / names[i]).string());
    }
    return read;
  }();
  return samples;
}

// The document of a changes-to-a-sample input, built in one buffer kept
// between inputs. What lies beyond the document's end is poisoned, so that
// AddressSanitizer catches a read past it as it would one past the input.
std::span<const std::uint8_t> ApplyChanges(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kMaxLength = std::size_t{1} << 20;
  static Bytes buffer(kMaxLength);
  ASAN_UNPOISON_MEMORY_REGION(buffer.data(), buffer.size());
  InputReader input(data, size);
  const Bytes& sample = Samples()[(input.Byte() / 2) % 3];
  std::size_t length = input.Number(3) % kMaxLength;
  if (length == 0) length = sample.size();
  const std::size_t kept = std::min(length, sample.size());
  std::copy_n(sample.begin(), kept, buffer.begin());
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(kept), buffer.begin() + static_cast<std::ptrdiff_t>(length),
            std::uint8_t{0});
  while (!input.Empty()) {
    const std::size_t offset = input.Number(3) % length;
    const auto change = input.Take(input.Byte());
    std::copy_n(change.begin(), std::min(change.size(), length - offset), buffer.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  ASAN_POISON_MEMORY_REGION(buffer.data() + length, buffer.size() - length);
  return std::span<const std::uint8_t>(buffer.data(), length);
}

}  // namespace

int Verify70OneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes =
      size > 0 && data[0] % 2 == 0 ? ApplyChanges(data, size) : std::span<const std::uint8_t>(data, size);
  const VerifyResult result = Verify70(bytes, VerifyProfile::kContainer);
  // Everything a conversion writes includes the container's promises: a
  // document sound by the strict check is sound by the container's.
  const VerifyResult strict = Verify70(bytes, VerifyProfile::kStrict);
  Require(!strict.Sound() || result.Sound(),
          "the strict check finds the document sound, the container's check says \"" + result.Text() + "\"");
  // The check from a file reads through other code and costs as much again:
  // it runs for one input in eight and for every document found sound.
  if (!result.Sound() && size % 8 != 0) return 0;

  static MemoryFile memory("verify70");
  memory.Write(bytes);
  VerifyResult fromFile;
  try {
    fromFile = Verify70(memory.path(), VerifyProfile::kContainer);
  } catch (const FileError& error) {
    Broken(std::string("the file to verify cannot be read: ") + error.what());
  }
  Require(fromFile.pictureCount == result.pictureCount && fromFile.problem == result.problem,
          "the check from a file says \"" + fromFile.Text() + "\", the check from memory \"" + result.Text() + "\"");

  if (!result.Sound()) return 0;
  try {
    auto file = RecordFile::Open(memory.path(), RecordFile::Mode::kRead);
    const auto document = ReadDocument70(file);
    const auto spans = LocatePictures(document->Header, file.Length(), memory.path());
    Require(static_cast<int>(spans.size()) == result.pictureCount,
            "the sound document has " + std::to_string(spans.size()) + " pictures in its directory, the check says " +
                std::to_string(result.pictureCount));
  } catch (const FileError& error) {
    Broken(std::string("a document found sound does not read through the 7.0 reader: ") + error.what());
  }
  return 0;
}

}  // namespace qbd::fuzz

#ifndef QBD_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return qbd::fuzz::Verify70OneInput(data, size);
}
#endif
