#pragma once
// A text dump of any fixed record: one line per field, "Name = value", walking
// the record's field list. Texts are shown decoded, with zero bytes as \0 and a
// trailing run of blanks or zero bytes counted rather than spelled out.

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <tuple>

#include "formats/record.hpp"

namespace qbd {

std::string DescribeText(std::string_view win1252);
std::string DescribeNumber(double value);

namespace detail {

template <class T>
std::string DescribeScalar(const T& value) {
  if constexpr (std::is_same_v<T, double>) {
    return DescribeNumber(value);
  } else if constexpr (IsFixedText<T>::value) {
    return DescribeText(value.Raw());
  } else {
    return std::to_string(value);
  }
}

template <class T>
void DumpValue(std::string& out, const std::string& name, const T& value) {
  if constexpr (RecordType<T>) {
    std::apply([&](auto... f) { (DumpValue(out, name + (name.empty() ? "" : ".") + std::string(f.name), value.*(f.member)), ...); },
               T::Fields());
  } else if constexpr (IsArray<T>::value) {
    using Element = typename T::value_type;
    if constexpr (std::is_arithmetic_v<Element>) {
      out += name + " = [";
      for (std::size_t i = 0; i < value.size(); ++i) out += (i ? ", " : "") + DescribeScalar(value[i]);
      out += "]\n";
    } else {
      for (std::size_t i = 0; i < value.size(); ++i) DumpValue(out, name + "[" + std::to_string(i) + "]", value[i]);
    }
  } else {
    out += name + " = " + DescribeScalar(value) + "\n";
  }
}

}  // namespace detail

template <RecordType R>
std::string Dump(const R& record, const std::string& prefix = "") {
  std::string out;
  detail::DumpValue(out, prefix, record);
  return out;
}

}  // namespace qbd
