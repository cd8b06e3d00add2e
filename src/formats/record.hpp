#pragma once
// Fixed records: plain structs whose disk form is described once.
//
// A record type lists its fields in disk order in a static `Fields()` function:
//
//   struct DataField2002 {
//     FixedText<50> Name, TextC, TextD;
//     static constexpr auto Fields() {
//       return std::tuple{Field{"Name", &DataField2002::Name}, ...};
//     }
//   };
//
// Reading, writing, the disk size and the text dump all walk that one list, so a
// field cannot be read at one offset and written at another. On disk a record is
// its fields packed in order with no padding; numbers are little-endian on every
// host; a FixedText<N> is N bytes of Windows-1252; std::array<T, K> is K
// elements inline; a nested record is stored by the same rules.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "formats/win1252.hpp"

namespace qbd {

using Bytes = std::vector<std::uint8_t>;

// String*N: N bytes of Windows-1252 text. A field never assigned holds N zero
// bytes; assigning text pads it with blanks or cuts it; reading never trims.
template <std::size_t N>
struct FixedText {
  static constexpr std::size_t kSize = N;
  std::array<char, N> bytes{};

  // Stores UTF-8 text as Windows-1252, padded with blanks or cut to N bytes.
  void Assign(std::string_view utf8) { AssignRaw(EncodeWin1252(utf8)); }

  // Stores bytes that already are Windows-1252, padded with blanks or cut.
  void AssignRaw(std::string_view win1252) {
    bytes.fill(' ');
    win1252.copy(bytes.data(), std::min(N, win1252.size()));
  }

  // Copies another field byte for byte, cut or blank-padded to this length.
  template <std::size_t M>
  void CopyFrom(const FixedText<M>& other) { AssignRaw(other.Raw()); }

  std::string_view Raw() const { return {bytes.data(), N}; }
  // All N characters as UTF-8, trailing blanks and zero bytes included.
  std::string Text() const { return DecodeWin1252(Raw()); }

  bool operator==(const FixedText&) const = default;
};

// One entry of a record's field list.
template <class R, class M>
struct Field {
  std::string_view name;
  M R::*member;
};
template <class R, class M>
Field(std::string_view, M R::*) -> Field<R, M>;  // for compilers without aggregate deduction

template <class T>
concept RecordType = requires { T::Fields(); };

template <class T>
struct IsFixedText : std::false_type {};
template <std::size_t N>
struct IsFixedText<FixedText<N>> : std::true_type {};

template <class T>
struct IsArray : std::false_type {};
template <class T, std::size_t K>
struct IsArray<std::array<T, K>> : std::true_type {};

template <class F>
struct FieldTraits;
template <class R, class M>
struct FieldTraits<Field<R, M>> {
  using Type = M;
};

// Bytes that a value of type T occupies on disk.
template <class T>
constexpr std::size_t DiskSize() {
  if constexpr (std::is_same_v<T, std::int16_t>) {
    return 2;
  } else if constexpr (std::is_same_v<T, std::int32_t>) {
    return 4;
  } else if constexpr (std::is_same_v<T, double>) {
    return 8;
  } else if constexpr (IsFixedText<T>::value) {
    return T::kSize;
  } else if constexpr (IsArray<T>::value) {
    return std::tuple_size_v<T> * DiskSize<typename T::value_type>();
  } else {
    static_assert(RecordType<T>, "not a field kind of a fixed record");
    return std::apply(
        [](auto... f) { return (std::size_t{0} + ... + DiskSize<typename FieldTraits<decltype(f)>::Type>()); },
        T::Fields());
  }
}

// Byte offset of the named field inside record R; used by tests and the dump.
template <RecordType R>
constexpr std::size_t OffsetOf(std::string_view name) {
  std::size_t offset = 0;
  bool found = false;
  std::apply(
      [&](auto... f) {
        ((found || (f.name == name ? (found = true)
                                   : (offset += DiskSize<typename FieldTraits<decltype(f)>::Type>(), false))),
         ...);
      },
      R::Fields());
  if (!found) throw std::logic_error("no such field");
  return offset;
}

namespace detail {

template <class T>
void Put(std::uint8_t*& out, const T& value) {
  if constexpr (std::is_same_v<T, std::int16_t> || std::is_same_v<T, std::int32_t>) {
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    std::uint8_t* p = out;
    for (std::size_t i = 0; i < sizeof(T); ++i, bits >>= 8) *p++ = static_cast<std::uint8_t>(bits);
    out = p;
  } else if constexpr (std::is_same_v<T, double>) {
    auto bits = std::bit_cast<std::uint64_t>(value);
    std::uint8_t* p = out;
    for (int i = 0; i < 8; ++i, bits >>= 8) *p++ = static_cast<std::uint8_t>(bits);
    out = p;
  } else if constexpr (IsFixedText<T>::value) {
    std::memcpy(out, value.bytes.data(), value.bytes.size());
    out += value.bytes.size();
  } else if constexpr (IsArray<T>::value) {
    for (const auto& element : value) Put(out, element);
  } else {
    std::apply([&](auto... f) { (Put(out, value.*(f.member)), ...); }, T::Fields());
  }
}

template <class T>
void Get(const std::uint8_t*& in, T& value) {
  if constexpr (std::is_same_v<T, std::int16_t> || std::is_same_v<T, std::int32_t>) {
    std::make_unsigned_t<T> bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<std::make_unsigned_t<T>>(*in++) << (8 * i);
    value = static_cast<T>(bits);
  } else if constexpr (std::is_same_v<T, double>) {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(*in++) << (8 * i);
    value = std::bit_cast<double>(bits);
  } else if constexpr (IsFixedText<T>::value) {
    std::memcpy(value.bytes.data(), in, value.bytes.size());
    in += value.bytes.size();
  } else if constexpr (IsArray<T>::value) {
    for (auto& element : value) Get(in, element);
  } else {
    std::apply([&](auto... f) { (Get(in, value.*(f.member)), ...); }, T::Fields());
  }
}

}  // namespace detail

// Writes the disk form of `value` into `out`, which must be DiskSize<T>() bytes.
template <class T>
void SerializeInto(const T& value, std::span<std::uint8_t, DiskSize<T>()> out) {
  std::uint8_t* cursor = out.data();
  detail::Put(cursor, value);
}

template <class T>
Bytes Serialize(const T& value) {
  Bytes out(DiskSize<T>());
  SerializeInto<T>(value, std::span<std::uint8_t, DiskSize<T>()>(out.data(), out.size()));
  return out;
}

// Reads a value from exactly DiskSize<T>() bytes.
template <class T>
T Deserialize(std::span<const std::uint8_t> in) {
  if (in.size() != DiskSize<T>()) throw std::length_error("record size mismatch");
  T value{};
  const std::uint8_t* cursor = in.data();
  detail::Get(cursor, value);
  return value;
}

}  // namespace qbd
