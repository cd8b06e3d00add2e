// Any bytes as a legacy document, through every mapping: no crash, no
// undefined behaviour; failures are ConversionError and nothing else.

#include <cstdint>
#include <memory>

#include "conversion/errors.hpp"
#include "conversion/mappings.hpp"

namespace {

template <class Document>
void MapAll(const std::uint8_t* data, std::size_t size, float pixelSize) {
  qbd::Bytes bytes(qbd::DiskSize<Document>(), 0);
  std::copy_n(data, std::min(size, bytes.size()), bytes.begin());
  const auto legacy = std::make_unique<Document>(qbd::Deserialize<Document>(bytes));
  auto out = std::make_unique<qbd::Document70>();
  qbd::ConversionWarnings warnings;
  try {
    qbd::ResetDataFields(out->DataFields);
    qbd::ConvertObjects(*legacy, out->Objects, pixelSize, warnings);
    qbd::ConvertHeader(*legacy, out->Header);
    qbd::CopyDataFields(*legacy, out->DataFields);
  } catch (const qbd::ConversionError&) {
    return;
  }
  (void)qbd::Serialize(out->Header);
  (void)qbd::Serialize(out->Objects);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const float pixelSize = qbd::PixelSizeFromDpi(1 + data[1]);
  switch (data[0] % 3) {
    case 0: MapAll<qbd::BadgeFile2002>(data + 2, size - 2, pixelSize); break;
    case 1: MapAll<qbd::BadgeFile62>(data + 2, size - 2, pixelSize); break;
    default: MapAll<qbd::BadgeFile65>(data + 2, size - 2, pixelSize); break;
  }
  return 0;
}
