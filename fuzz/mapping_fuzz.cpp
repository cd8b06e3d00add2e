// Any bytes as a legacy document, through every mapping and the text dump of
// `qbd info`: no crash, no undefined behaviour; failures are ConversionError
// and nothing else.

#include <algorithm>
#include <cstdint>
#include <memory>

#include "conversion/errors.hpp"
#include "conversion/mappings.hpp"
#include "formats/dump.hpp"
#include "fuzz_support.hpp"
#include "fuzz_targets.hpp"

namespace qbd::fuzz {
namespace {

template <class Document>
void MapAll(const std::uint8_t* data, std::size_t size, float pixelSize) {
  // The records are kept between inputs and set afresh for each: the output
  // document is larger than the allocator keeps at hand, and mapping fresh
  // memory per input would cost more than the conversion itself.
  static Bytes bytes(DiskSize<Document>());
  std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
  std::copy_n(data, std::min(size, bytes.size()), bytes.begin());
  static const auto legacy = std::make_unique<Document>();
  *legacy = Deserialize<Document>(bytes);
  if (size % 8 == 0) (void)Dump(*legacy);  // the dump of `qbd info`; costly, so for some inputs only
  static const auto blank = std::make_unique<const Document70>();
  static const auto out = std::make_unique<Document70>();
  *out = *blank;
  ConversionWarnings warnings;
  try {
    ResetDataFields(out->DataFields);
    ConvertObjects(*legacy, out->Objects, pixelSize, warnings);
    ConvertHeader(*legacy, out->Header);
    CopyDataFields(*legacy, out->DataFields);
  } catch (const ConversionError&) {
    return;
  }
  (void)SerializeReused(out->Header);
  (void)SerializeReused(out->Objects);
}

}  // namespace

int MappingOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const float pixelSize = PixelSizeFromDpi(1 + data[1]);
  switch (data[0] % 3) {
    case 0: MapAll<BadgeFile2002>(data + 2, size - 2, pixelSize); break;
    case 1: MapAll<BadgeFile62>(data + 2, size - 2, pixelSize); break;
    default: MapAll<BadgeFile65>(data + 2, size - 2, pixelSize); break;
  }
  return 0;
}

}  // namespace qbd::fuzz

#ifndef QBD_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return qbd::fuzz::MappingOneInput(data, size);
}
#endif
