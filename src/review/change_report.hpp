#pragma once
// What a conversion changed, object by object: the fields whose 7.0 value
// differs from the legacy one (with the rule that changed them), what the
// legacy layout holds that a 7.0 document cannot carry, and the pictures that
// were embedded.
//
// The report compares the legacy record and the 7.0 records it is given; it
// never runs the conversion itself, so the conversion can report on its own
// output.
//
// Units as formats/units.hpp gives them: the report keeps the numbers as the
// files hold them and says them in points, millimetres and colours. It tells
// apart what a person sees change on the card from what only the file's
// numbers carry: a legacy FontSize 24 (12 pt) that becomes the 7.0 size 12
// (12 pt) is changed in the file and the same on the card.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "formats/object_kinds.hpp"
#include "formats/records70.hpp"
#include "formats/records_legacy.hpp"
#include "formats/units.hpp"

namespace qbd {

// Reasons of a change, as the user reads them.
inline constexpr std::string_view kReasonFontScale = "7.0 font sizes are whole points, at least 6";
inline constexpr std::string_view kReasonPictureEnlarged = "picture enlarged by two screen pixels";
inline constexpr std::string_view kReasonWebcam = "webcam picture widened to 2910 : 3600";
inline constexpr std::string_view kReasonKind9 = "elements with fixed settings take 8 pt and black";

// One field of one converted object whose 7.0 value differs from the legacy
// value of the same name, or (FontSize) whose size in points does.
struct FieldChange {
  int object = 0;     // slot number, legacy and 7.0
  int kind = 0;       // the object's legacy Kind
  std::string field;  // "FontSize", "Width", "Height" or "Color1"
  std::int32_t from = 0;                   // the legacy value
  std::variant<std::int32_t, double> to;   // FontSize, Color1: integer; Width, Height: the double written
  std::string reason;  // one of the kReason texts; empty when no conversion rule explains the change

  bool operator==(const FieldChange&) const = default;
};

// Something the legacy layout holds that the 7.0 document cannot carry.
struct DroppedItem {
  std::string what;                 // "object", "data field" or "picture name"
  int index = 0;                    // object slot, data field number or picture-name element
  std::optional<int> object;        // "picture name": the object whose name it is
  std::optional<int> kind;          // "object": its legacy Kind
  std::optional<std::string> name;  // "data field", "picture name": the text, UTF-8, without surrounding blanks

  bool operator==(const DroppedItem&) const = default;
};

// One embedded picture, as the run that embedded it knows it. The report only
// carries these facts; the caller fills them from its picture list.
struct PictureReport {
  int number = 0;        // picture number, 0-based
  std::string name;      // the name as the layout stores it, UTF-8, without surrounding blanks
  std::string file;      // the file it resolved to, relative to the graphics folder
  std::string format;    // "png", "jpeg", ...
  int width = 0;         // pixels
  int height = 0;
  std::int64_t bytes = 0;  // bytes of PNG embedded in the document
  int orientation = 1;     // EXIF orientation of the file; embedded as stored

  bool operator==(const PictureReport&) const = default;
};

struct ChangeReport {
  // What a person sees change on the card, by slot, then FontSize, Width,
  // Height, Color1.
  std::vector<FieldChange> changes;
  // What changed in the file but not on the card, in the same order: a font
  // size of the same size in points, and the font size and colour of an
  // object that shows no text (a picture, a picture set, a webcam picture, an
  // object whose text is empty).
  std::vector<FieldChange> carried;
  std::vector<DroppedItem> dropped;     // in the order of the legacy document
  std::vector<PictureReport> pictures;  // in picture-number order, as given
  // Kind 10 is a picture with parameters (6.2 and 6.5 layouts); in a 2002
  // layout it is a code without a role. For KindName and ObjectName.
  bool pictureWithParameters = true;

  bool operator==(const ChangeReport&) const = default;
};

// Compares the converted slots of `legacy` (0 to 20 for 2002, 0 to 25 for 6.2
// and 6.5) with the same slots of `converted`, lists what the legacy layout
// holds that 7.0 drops, and carries `pictures` (sorted by number).
ChangeReport MakeChangeReport(const BadgeFile2002& legacy, const Document70& converted,
                              std::vector<PictureReport> pictures = {});
ChangeReport MakeChangeReport(const BadgeFile62& legacy, const Document70& converted,
                              std::vector<PictureReport> pictures = {});
ChangeReport MakeChangeReport(const BadgeFile65& legacy, const Document70& converted,
                              std::vector<PictureReport> pictures = {});

// Whether a person notices `change` on a printed card (formats/units.hpp):
// a font size by at least half a point, a width or height by at least a
// millimetre, any colour. The rest of `changes` are slight changes.
bool Noticeable(const FieldChange& change);

// A changed field's value before (the legacy one) and after (the 7.0 one), in
// the user's units as people read them: "5.5 pt", "10.53 mm", "#FF0000";
// `exact` gives millimetres with all four decimals a 7.0 size may carry
// ("10.5292 mm"), as --json holds them.
std::string FromText(const FieldChange& change, bool exact = false);
std::string ToText(const FieldChange& change, bool exact = false);

// The line that sums up `carried`: "9 font sizes carried to the 7.0 scale,
// same size on the card"; empty when nothing was carried.
std::string CarriedSummary(const ChangeReport& report);

// The report for people: one line per visible change (in the user's units,
// each with its reason), the line of CarriedSummary, one line per dropped item
// and per picture, each ending in '\n'. "No object changed.\n"
// before the carried line when nothing visible changed and nothing was dropped.
std::string DescribeChanges(const ChangeReport& report);

// {"changes": [...], "dropped": [...], "pictures": [...]}: every key always
// present, an empty list as []. Numbers as the files hold them. "changes"
// holds every field change, visible or carried, in slot and field order, each
// with "visible", "noticeable" (Noticeable; false when not visible) and its
// values in the user's units ("from_text", "to_text", millimetres exact).
nlohmann::json ToJson(const ChangeReport& report);

}  // namespace qbd
