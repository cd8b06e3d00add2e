#pragma once
// The codes of a badge object's `Kind`, the same in every version: what the
// loaders, the mappings, the change report, the verification and the card
// pictures tell apart.

#include <cstdint>

namespace qbd {

inline constexpr std::int16_t kKindEmpty = 0;
inline constexpr std::int16_t kKindSinglePicture = 2;
inline constexpr std::int16_t kKindPictureSet = 3;
inline constexpr std::int16_t kKindSix = 6;
inline constexpr std::int16_t kKindWebcam = 8;
inline constexpr std::int16_t kKindFixedSettings = 9;
inline constexpr std::int16_t kKindPictureWithParameters = 10;  // a picture in 6.2, 6.5 and 7.0, not in 2002

}  // namespace qbd
