/*
 * Builds the short text view of a document by appending "Name = value" lines to one string, which
 * the caller prints. The three legacy records share one template, while 7.0 has its own function
 * because its objects refer to pictures by number and not by file name. In both, the stored object
 * count is first limited to the table, and that one bound serves the count line and the loop over
 * the slots. Texts that turn out empty get no line.
 */
#include "cli/info_overview.hpp"

#include <algorithm>
#include <string_view>

#include "formats/object_kinds.hpp"
#include "formats/units.hpp"
#include "formats/win1252.hpp"

namespace qbd::cli {

namespace {

// A stored text as the card shows it: up to the first zero byte, without
// trailing blanks, as UTF-8.
template <std::size_t N>
std::string Shown(const FixedText<N>& text) {
  std::string_view raw = text.Raw();
  // Without a zero byte find gives npos, and substr then keeps the whole field.
  raw = raw.substr(0, raw.find('\0'));
  while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
  return DecodeWin1252(raw);
}

void Line(std::string& out, std::string_view name, std::string_view value, std::string_view indent = "") {
  out.append(indent).append(name).append(" = ").append(value).append("\n");
}

// Adds a line only when the text is not empty.
template <std::size_t N>
void TextLine(std::string& out, std::string_view name, const FixedText<N>& text, std::string_view indent = "") {
  if (const std::string shown = Shown(text); !shown.empty()) Line(out, name, shown, indent);
}

// The slots in use: 1 to ObjectCount - 1, as far as the table reaches.
int LastSlot(int objectCount, std::size_t tableSize) {
  // A count of 5 gives 4; a count of 0 gives 0, so the callers' loops, which start at 1, do not
  // run; a count beyond the table gives its last index. The table needs at least one slot, since
  // clamp requires an upper bound not below its lower one.
  return std::clamp(objectCount - 1, 0, static_cast<int>(tableSize) - 1);
}

// The count is shown as stored, while `last` is already limited: with a table of 100 slots, a
// stored 500 reads "500 (objects 1 to 99 in use)".
void CountLine(std::string& out, int objectCount, int last) {
  std::string value = std::to_string(objectCount);
  value += last == 0 ? " (no objects in use)"
                     : last == 1 ? " (object 1 in use)" : " (objects 1 to " + std::to_string(last) + " in use)";
  Line(out, "ObjectCount", value);
}

// The lines of one object that any version has; `points` is its font size.
template <class Object>
void ObjectLines(std::string& out, int slot, const Object& o, bool kind10IsPicture, double points) {
  std::string heading = ObjectName(slot, o.Kind, kind10IsPicture);
  heading[0] = 'O';
  out += "\n" + heading + "\n";
  constexpr std::string_view indent = "  ";
  const std::string text = Shown(o.Text);
  if (!text.empty()) Line(out, "Text", text, indent);
  Line(out, "Left", ExactMillimetresText(o.Left), indent);
  Line(out, "Top", ExactMillimetresText(o.Top), indent);
  Line(out, "Width", ExactMillimetresText(o.Width), indent);
  Line(out, "Height", ExactMillimetresText(o.Height), indent);
  // This test gets the undecoded text, cut at the zero byte but with its trailing blanks, so a
  // text of blanks alone has no Text line yet still reaches the test as blanks.
  if (ShowsText(o.Kind, kind10IsPicture, o.Text.Raw().substr(0, o.Text.Raw().find('\0')))) {
    Line(out, "FontSize", PointsText(points), indent);
    Line(out, "Color1", ColourText(o.Color1), indent);
  }
}

template <class Layout>
std::string LegacyOverview(const Layout& layout, bool kind10IsPicture) {
  std::string out;
  TextLine(out, "LayoutName", layout.LayoutName);
  // A record type without this field drops the line at compile time, which lets one template serve
  // records with different fields.
  if constexpr (requires { layout.CardFormatName; }) TextLine(out, "CardFormatName", layout.CardFormatName);
  if constexpr (requires { layout.DatabaseFile; }) TextLine(out, "DatabaseFile", layout.DatabaseFile);
  if constexpr (requires { layout.TableName; }) TextLine(out, "TableName", layout.TableName);
  const int last = LastSlot(layout.ObjectCount, layout.Objects.size());
  CountLine(out, layout.ObjectCount, last);
  for (int slot = 1; slot <= last; ++slot) {
    const auto& o = layout.Objects[static_cast<std::size_t>(slot)];
    ObjectLines(out, slot, o, kind10IsPicture, LegacyFontSizePoints(o.FontSize));
    if (!IsPictureKind(o.Kind, kind10IsPicture)) continue;
    std::string files;
    for (const auto& file : o.PictureFiles) {
      std::string name = Shown(file);
      // Shown has already cut trailing blanks, so a name of blanks alone is empty here and adds no
      // stray comma to the list.
      name.erase(0, name.find_first_not_of(' '));
      if (!name.empty()) files += (files.empty() ? "" : ", ") + name;
    }
    if (!files.empty()) Line(out, "PictureFiles", files, "  ");
  }
  return out;
}

}  // namespace

std::string Overview(const BadgeFile2002& layout) { return LegacyOverview(layout, false); }
std::string Overview(const BadgeFile62& layout) { return LegacyOverview(layout, true); }
std::string Overview(const BadgeFile65& layout) { return LegacyOverview(layout, true); }

std::string Overview(const Document70& document) {
  const BadgeHeader70& header = document.Header;
  std::string out;
  TextLine(out, "LayoutName", header.LayoutName);
  TextLine(out, "CardFormatName", header.CardFormatName);
  TextLine(out, "DatabaseFile", header.DatabaseFile);
  TextLine(out, "TableName", header.TableName);
  Line(out, "PictureCount", std::to_string(header.PictureCount));
  const int last = LastSlot(header.ObjectCount, document.Objects.size());
  CountLine(out, header.ObjectCount, last);
  for (int slot = 1; slot <= last; ++slot) {
    const auto& o = document.Objects[static_cast<std::size_t>(slot)];
    ObjectLines(out, slot, o, true, FontSizePoints70(o.FontSize));
    std::string pictures;
    for (const auto picture : o.PictureSlots) {
      // Numbers outside the header's count are left out: with PictureCount 3, the slots 0, -1, 2
      // and 5 give "0, 2".
      if (picture >= 0 && picture < header.PictureCount) {
        pictures += (pictures.empty() ? "" : ", ") + std::to_string(picture);
      }
    }
    if (!pictures.empty()) Line(out, "Pictures", pictures, "  ");
  }
  return out;
}

}  // namespace qbd::cli
