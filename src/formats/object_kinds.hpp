#pragma once
// The codes of a badge object's `Kind`, the same in every version: what the
// loaders, the mappings, the change report, the verification and the card
// pictures tell apart; and what each is called where a person reads it.

#include <cstdint>
#include <string>
#include <string_view>

namespace qbd {

inline constexpr std::int16_t kKindEmpty = 0;
inline constexpr std::int16_t kKindText = 1;
inline constexpr std::int16_t kKindSinglePicture = 2;
inline constexpr std::int16_t kKindPictureSet = 3;
inline constexpr std::int16_t kKindSix = 6;
inline constexpr std::int16_t kKindWebcam = 8;
inline constexpr std::int16_t kKindFixedSettings = 9;
inline constexpr std::int16_t kKindPictureWithParameters = 10;  // a picture in 6.2, 6.5 and 7.0, not in 2002

// Whether objects of `kind` show a picture; `pictureWithParameters`: kind 10
// is one (6.2, 6.5 and 7.0 layouts, not 2002).
constexpr bool IsPictureKind(int kind, bool pictureWithParameters) {
  return kind == kKindSinglePicture || kind == kKindPictureSet ||
         (pictureWithParameters && kind == kKindPictureWithParameters);
}

// Whether an object shows its text on the card (in its font size and colour):
// it is no picture and no webcam picture, and `shownText` (its text as drawn:
// up to the first zero byte, trailing blanks removed) is not empty.
constexpr bool ShowsText(int kind, bool pictureWithParameters, std::string_view shownText) {
  return !IsPictureKind(kind, pictureWithParameters) && kind != kKindWebcam && !shownText.empty();
}

// The kind as people read it: "text", "single picture", "picture set",
// "webcam picture", "element with fixed settings", "picture with
// parameters"; a code without a role of its own as "object (kind N)".
inline std::string KindName(int kind, bool pictureWithParameters) {
  switch (kind) {
    case kKindText: return "text";
    case kKindSinglePicture: return "single picture";
    case kKindPictureSet: return "picture set";
    case kKindWebcam: return "webcam picture";
    case kKindFixedSettings: return "element with fixed settings";
    case kKindPictureWithParameters:
      if (pictureWithParameters) return "picture with parameters";
      break;
    default: break;
  }
  return "object (kind " + std::to_string(kind) + ")";
}

// An object named with its slot: "object 3 (element with fixed settings)",
// "object 5 (kind 4)".
inline std::string ObjectName(int slot, int kind, bool pictureWithParameters) {
  std::string name = KindName(kind, pictureWithParameters);
  if (name.starts_with("object ")) name.erase(0, 7);
  else name = "(" + name + ")";
  return "object " + std::to_string(slot) + " " + name;
}

}  // namespace qbd
