#include "imaging/decode_memory.hpp"

#include <algorithm>

#include "imaging/decode_detail.hpp"

namespace qbd {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kRgbaBytes = 4;  // a pixel of the picture we decode to

// Adding b - 1 to a first would overflow for a saturated a.
std::int64_t CeilDiv(std::int64_t a, std::int64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

}  // namespace

// Negative operands count as 0, and an overflow gives kMax, which still compares as over the
// budget.
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  return __builtin_add_overflow(std::max<std::int64_t>(a, 0), std::max<std::int64_t>(b, 0), &sum) ? kMax : sum;
}

std::int64_t SaturatingMul(std::int64_t a, std::int64_t b) {
  std::int64_t product;
  return __builtin_mul_overflow(std::max<std::int64_t>(a, 0), std::max<std::int64_t>(b, 0), &product) ? kMax : product;
}

std::int64_t EncodeMemory(std::int64_t width, std::int64_t height, bool opaque) {
  const std::int64_t pixels = SaturatingMul(width, height);
  // The PNG at its largest: a filter byte a row, and without alpha 3.42
  // bytes a pixel; with alpha the raw bytes and a tenth of a percent for
  // deflate's block and strip headers.
  const std::int64_t png = opaque ? SaturatingAdd(CeilDiv(SaturatingMul(pixels, 342), 100), height)
                                  : CeilDiv(SaturatingMul(SaturatingAdd(SaturatingMul(kRgbaBytes, pixels), height), 1001), 1000);
  // The picture and its PNG while the PNG is made; then the PNG the cache
  // keeps and the copy the writer gets, the picture let go.
  const std::int64_t beside_png = std::max(SaturatingMul(kRgbaBytes, pixels), png);
  return SaturatingAdd(SaturatingAdd(beside_png, png), kPictureFixedMemory);
}

int EncoderThreadsWithin(std::int64_t width, std::int64_t height, bool opaque) {
  constexpr int kThreadsInFixedPart = 2;
  const std::int64_t room = std::max<std::int64_t>(kPictureMemoryBudget - EncodeMemory(width, height, opaque), 0);
  return static_cast<int>(std::min<std::int64_t>(kThreadsInFixedPart + room / kEncoderThreadMemory, 1 << 16));
}

PictureMemory EstimateMemory(const DecoderMemory& d) {
  const std::int64_t rgba = SaturatingMul(kRgbaBytes, SaturatingMul(d.width, d.height));
  std::int64_t decoding = kPictureFixedMemory;
  for (const std::int64_t part : {d.file, d.ownForm, d.working, rgba}) decoding = SaturatingAdd(decoding, part);
  // The larger of the two phases counts, not their sum; the RGBA pixels are in both.
  return {d.width, d.height, d.kind, std::max(decoding, EncodeMemory(d.width, d.height, d.opaque))};
}

void CheckPictureMemory(const std::filesystem::path& name, const PictureMemory& memory) {
  const std::string size = std::to_string(memory.width) + " x " + std::to_string(memory.height) + " pixels";
  if (memory.width > kMaxPictureSide || memory.height > kMaxPictureSide)
    detail::Fail(name, "the picture is too large (" + size + "; at most " + std::to_string(kMaxPictureSide) +
                           " pixels a side)");
  if (memory.bytes <= kPictureMemoryBudget) return;
  // Rounded up, so the figure printed always exceeds the limit printed beside it.
  const std::int64_t mib = CeilDiv(memory.bytes, 1 << 20);
  detail::Fail(name, "the picture is too large to convert (" + size + (memory.kind.empty() ? "" : ", " + memory.kind) +
                         ": about " + std::to_string(mib) + " MiB; at most " +
                         std::to_string(kPictureMemoryBudget >> 20) + " MiB)");
}

}  // namespace qbd
