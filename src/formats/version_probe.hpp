#pragma once
// The first 55 bytes of a file, read to recognise the version tag of a 7.0
// document (its first 8 bytes).

#include <tuple>

#include "formats/record.hpp"

namespace qbd {

struct VersionProbe {
  FixedText<50> Text;
  FixedText<5> ShortText;

  static constexpr auto Fields() {
    return std::tuple{Field{"Text", &VersionProbe::Text}, Field{"ShortText", &VersionProbe::ShortText}};
  }
};

static_assert(DiskSize<VersionProbe>() == 55, "VersionProbe is 55 bytes on disk");
static_assert(OffsetOf<VersionProbe>("ShortText") == 50);

}  // namespace qbd
