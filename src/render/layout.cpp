// From each record type to the neutral CardLayout: which slots hold objects,
// what their kinds mean on the card, and how sizes, fonts and colours read.

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "formats/win1252.hpp"
#include "formats/object_kinds.hpp"
#include "formats/units.hpp"
#include "render/render.hpp"

namespace qbd {
namespace {

// Picture-set names that legacy layouts use: 2002 keeps a seventh name that
// nothing reads.
constexpr std::size_t kPictureSetNames2002 = 6;
constexpr std::size_t kPictureSetNames6x = 10;

// Text as shown: up to the first zero byte, trailing blanks removed.
std::string DisplayText(std::string_view win1252) {
  win1252 = win1252.substr(0, win1252.find('\0'));
  while (!win1252.empty() && win1252.back() == ' ') win1252.remove_suffix(1);
  return DecodeWin1252(win1252);
}

// A stored picture name as the loader uses it: blanks removed at both ends,
// nothing else. An empty name names no picture.
void AddPictureName(LayoutObject& object, std::string_view stored) {
  const std::string_view name = TrimBlanks(stored);
  if (!name.empty()) object.pictures.push_back(PictureRef{-1, std::string(name)});
}

// The same rules as the change report's: what shows text, what a picture.
ObjectRole RoleOf(int kind, bool pictureWithParameters, const std::string& text) {
  if (IsPictureKind(kind, pictureWithParameters)) return ObjectRole::kPicture;
  if (kind == kKindWebcam) return ObjectRole::kWebcam;
  return ShowsText(kind, pictureWithParameters, text) ? ObjectRole::kText : ObjectRole::kPlaceholder;
}

template <class LegacyObject>
LayoutObject LegacyObjectOf(const LegacyObject& v, int slot, bool from6x, std::size_t pictureSetNames) {
  LayoutObject o;
  o.slot = slot;
  o.kind = v.Kind;
  o.left = v.Left;
  o.top = v.Top;
  o.width = v.Width;
  o.height = v.Height;
  o.fontPoints = LegacyFontSizePoints(v.FontSize);
  o.color = static_cast<std::uint32_t>(v.Color1);
  o.text = DisplayText(v.Text.Raw());
  o.role = RoleOf(v.Kind, from6x, o.text);
  const bool picture = o.role == ObjectRole::kPicture;
  if (v.Kind == kKindPictureSet) {
    for (std::size_t h = 0; h < pictureSetNames; ++h) AddPictureName(o, v.PictureFiles[h].Raw());
  } else if (picture) {
    AddPictureName(o, v.Text.Raw());
  }
  return o;
}

template <class Document>
CardLayout LegacyLayoutOf(const Document& document, std::string version, bool from6x,
                          std::size_t pictureSetNames) {
  CardLayout layout;
  layout.version = std::move(version);
  layout.name = std::string(TrimBlanks(DisplayText(document.LayoutName.Raw())));
  for (std::size_t i = 0; i < document.Objects.size(); ++i) {
    const auto& object = document.Objects[i];
    if (object.Kind == kKindEmpty) continue;
    layout.objects.push_back(LegacyObjectOf(object, static_cast<int>(i), from6x, pictureSetNames));
  }
  return layout;
}

}  // namespace

CardLayout LayoutOf(const BadgeFile2002& document) {
  return LegacyLayoutOf(document, "2002", false, kPictureSetNames2002);
}

CardLayout LayoutOf(const BadgeFile62& document) {
  return LegacyLayoutOf(document, "6.2", true, kPictureSetNames6x);
}

CardLayout LayoutOf(const BadgeFile65& document) {
  return LegacyLayoutOf(document, "6.5", true, kPictureSetNames6x);
}

CardLayout LayoutOf(const Document70& document) {
  CardLayout layout;
  layout.version = "7.0";
  layout.name = std::string(TrimBlanks(DisplayText(document.Header.LayoutName.Raw())));
  for (std::size_t i = 0; i < document.Objects.size(); ++i) {
    const BadgeObject70& v = document.Objects[i];
    if (v.Kind == kKindEmpty) continue;
    LayoutObject o;
    o.slot = static_cast<int>(i);
    o.kind = v.Kind;
    o.left = v.Left;
    o.top = v.Top;
    o.width = v.Width;
    o.height = v.Height;
    o.fontPoints = FontSizePoints70(v.FontSize);
    o.color = static_cast<std::uint32_t>(v.Color1);
    o.text = DisplayText(v.Text.Raw());
    o.role = RoleOf(v.Kind, true, o.text);
    const bool picture = o.role == ObjectRole::kPicture;
    if (picture) {
      // A single picture uses element 0 only; a set every element that names one.
      const std::size_t elements = v.Kind == kKindPictureSet ? v.PictureSlots.size() : 1;
      for (std::size_t h = 0; h < elements; ++h) {
        if (v.PictureSlots[h] >= 0) o.pictures.push_back(PictureRef{v.PictureSlots[h], {}});
      }
    }
    layout.objects.push_back(std::move(o));
  }
  return layout;
}

}  // namespace qbd
