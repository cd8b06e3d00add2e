#include "imaging/literal_deflate.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

namespace qbd {
namespace {

constexpr int kEndOfBlock = 256;
constexpr int kLiteralCodes = 257;  // bytes 0-255 and end-of-block; no lengths
constexpr int kMaxCodeBits = 15;
constexpr int kMaxLengthCodeBits = 7;
// The order in which a dynamic block lists the code lengths of its
// code-length code.
constexpr std::array<int, 19> kLengthCodeOrder{16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Deflate packs bits from the least significant end of each byte. The
// writer appends to `out`, which Reserve must have made large enough.
class BitWriter {
 public:
  explicit BitWriter(Bytes& out) : out_(out), used_(out.size()) {}
  BitWriter(const BitWriter&) = delete;
  BitWriter& operator=(const BitWriter&) = delete;
  ~BitWriter() { out_.resize(used_); }

  // Makes room for `bits` more bits.
  void Reserve(std::size_t bits) {
    const std::size_t needed = used_ + (static_cast<std::size_t>(filled_) + bits) / 8 + 8;
    if (out_.size() < needed) out_.resize(std::max(needed, out_.size() + out_.size() / 2));
  }

  void Put(std::uint32_t bits, int count) {
    buffer_ |= std::uint64_t{bits} << filled_;
    filled_ += count;
    if (filled_ >= 32) {
      std::uint8_t* at = out_.data() + used_;
      at[0] = static_cast<std::uint8_t>(buffer_);
      at[1] = static_cast<std::uint8_t>(buffer_ >> 8);
      at[2] = static_cast<std::uint8_t>(buffer_ >> 16);
      at[3] = static_cast<std::uint8_t>(buffer_ >> 24);
      used_ += 4;
      buffer_ >>= 32;
      filled_ -= 32;
    }
  }

  // Pads the last byte with zero bits.
  void AlignToByte() {
    for (; filled_ > 0; filled_ -= 8, buffer_ >>= 8) out_[used_++] = static_cast<std::uint8_t>(buffer_);
    filled_ = 0;
  }

 private:
  Bytes& out_;
  std::size_t used_;  // bytes of out_ written
  std::uint64_t buffer_ = 0;
  int filled_ = 0;  // bits in buffer_
};

// Huffman code lengths for `frequencies`, symbols of frequency 0 left out.
std::vector<int> HuffmanLengths(const std::vector<std::uint32_t>& frequencies) {
  const int symbols = static_cast<int>(frequencies.size());
  std::vector<int> parent(2 * symbols, -1);
  using Node = std::pair<std::uint64_t, int>;  // weight, node; ties go to the lower node
  std::priority_queue<Node, std::vector<Node>, std::greater<>> queue;
  for (int s = 0; s < symbols; ++s)
    if (frequencies[s] > 0) queue.emplace(frequencies[s], s);
  int next = symbols;
  while (queue.size() > 1) {
    const auto [weight_a, a] = queue.top();
    queue.pop();
    const auto [weight_b, b] = queue.top();
    queue.pop();
    parent[a] = parent[b] = next;
    queue.emplace(weight_a + weight_b, next++);
  }
  std::vector<int> lengths(symbols, 0);
  for (int s = 0; s < symbols; ++s)
    if (frequencies[s] > 0)
      for (int node = s; parent[node] >= 0; node = parent[node]) ++lengths[s];
  return lengths;
}

// Code lengths of at most `max_bits` for `frequencies`, which must have at
// least two symbols of non-zero frequency. Where the optimal code is too
// deep, the frequencies are flattened until it fits.
std::vector<int> LimitedLengths(std::vector<std::uint32_t> frequencies, int max_bits) {
  for (;;) {
    std::vector<int> lengths = HuffmanLengths(frequencies);
    if (*std::max_element(lengths.begin(), lengths.end()) <= max_bits) return lengths;
    for (std::uint32_t& f : frequencies) f = (f + 1) / 2;  // a used symbol stays used
  }
}

// The canonical codes of `lengths`, bit-reversed for writing from the least
// significant end.
std::vector<std::uint32_t> CanonicalCodes(const std::vector<int>& lengths) {
  std::array<std::uint32_t, kMaxCodeBits + 1> count{};  // codes of each length
  for (int length : lengths) ++count[static_cast<std::size_t>(length)];
  count[0] = 0;
  std::array<std::uint32_t, kMaxCodeBits + 1> next_code{};
  for (std::size_t bits = 1; bits < next_code.size(); ++bits) next_code[bits] = (next_code[bits - 1] + count[bits - 1]) << 1;
  std::vector<std::uint32_t> codes(lengths.size(), 0);
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    const int length = lengths[s];
    if (length == 0) continue;
    const std::uint32_t code = next_code[static_cast<std::size_t>(length)]++;
    std::uint32_t reversed = 0;
    for (int bit = 0; bit < length; ++bit) reversed |= ((code >> bit) & 1u) << (length - 1 - bit);
    codes[s] = reversed;
  }
  return codes;
}

// One block with dynamic Huffman codes: literals only, and two unused
// one-bit distance codes, as zlib writes them, for decoders that want a
// complete distance code.
void WriteBlock(BitWriter& bits, std::span<const std::uint8_t> data, bool final) {
  std::vector<std::uint32_t> frequencies(kLiteralCodes, 0);
  for (std::uint8_t byte : data) ++frequencies[byte];
  frequencies[kEndOfBlock] = 1;
  const std::vector<int> literal_lengths = LimitedLengths(frequencies, kMaxCodeBits);
  const std::vector<std::uint32_t> literal_codes = CanonicalCodes(literal_lengths);

  std::vector<int> all_lengths = literal_lengths;
  all_lengths.insert(all_lengths.end(), {1, 1});  // distance codes 0 and 1
  std::vector<std::uint32_t> length_frequencies(kLengthCodeOrder.size(), 0);
  for (int length : all_lengths) ++length_frequencies[static_cast<std::size_t>(length)];
  const std::vector<int> length_lengths = LimitedLengths(length_frequencies, kMaxLengthCodeBits);
  const std::vector<std::uint32_t> length_codes = CanonicalCodes(length_lengths);
  std::size_t listed = kLengthCodeOrder.size();
  while (listed > 4 && length_lengths[static_cast<std::size_t>(kLengthCodeOrder[listed - 1])] == 0) --listed;

  constexpr std::size_t kMaxHeaderBits = 3 + 5 + 5 + 4 + 19 * 3 + (kLiteralCodes + 2) * kMaxLengthCodeBits;
  bits.Reserve(kMaxHeaderBits + (data.size() + 1) * kMaxCodeBits);
  constexpr std::uint32_t kDynamicHuffman = 2;
  bits.Put(final ? 1 : 0, 1);
  bits.Put(kDynamicHuffman, 2);
  bits.Put(kLiteralCodes - 257, 5);
  bits.Put(2 - 1, 5);  // distance codes
  bits.Put(static_cast<std::uint32_t>(listed - 4), 4);
  for (std::size_t i = 0; i < listed; ++i)
    bits.Put(static_cast<std::uint32_t>(length_lengths[static_cast<std::size_t>(kLengthCodeOrder[i])]), 3);
  for (int length : all_lengths) {
    const auto symbol = static_cast<std::size_t>(length);
    bits.Put(length_codes[symbol], length_lengths[symbol]);
  }
  for (std::uint8_t byte : data) bits.Put(literal_codes[byte], literal_lengths[byte]);
  bits.Put(literal_codes[kEndOfBlock], literal_lengths[kEndOfBlock]);
}

}  // namespace

void DeflateLiterals(std::span<const std::uint8_t> data, bool final, Bytes& out) {
  BitWriter bits(out);
  for (std::size_t at = 0; at < data.size(); at += kLiteralBlockBytes) {
    const auto block = data.subspan(at, std::min(kLiteralBlockBytes, data.size() - at));
    WriteBlock(bits, block, final && at + block.size() == data.size());
  }
  if (!final) {
    constexpr std::uint32_t kStored = 0;
    bits.Reserve(3 + 7 + 32);
    bits.Put(0, 1);
    bits.Put(kStored, 2);
    bits.AlignToByte();
    bits.Put(0x0000, 16);  // length
    bits.Put(0xFFFF, 16);  // its complement
  }
  bits.AlignToByte();
}

}  // namespace qbd
