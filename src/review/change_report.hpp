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
// Units as the files hold them: positions and sizes in hundredths of a
// millimetre, colours as 32-bit colour numbers. A legacy FontSize counts half
// points (a legacy 24 becomes the 7.0 size 12, unchanged on the card); a 7.0
// FontSize counts points.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "formats/records70.hpp"
#include "formats/records_legacy.hpp"

namespace qbd {

// Reasons of a change, as the user reads them.
inline constexpr std::string_view kReasonFontScale = "font-size scale";
inline constexpr std::string_view kReasonPictureEnlarged = "picture enlarged by two screen pixels";
inline constexpr std::string_view kReasonWebcam = "webcam picture widened to 2910 : 3600";
inline constexpr std::string_view kReasonKind9 = "kind 9 takes font size 8 and colour 0";

// One field of one converted object whose 7.0 value differs from the legacy
// value of the same name.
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
  std::vector<FieldChange> changes;     // by slot, then FontSize, Width, Height, Color1
  std::vector<DroppedItem> dropped;     // in the order of the legacy document
  std::vector<PictureReport> pictures;  // in picture-number order, as given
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

// The report for people: one line per change (font sizes in points, sizes in
// millimetres, each with its reason), per dropped item and per picture, each
// ending in '\n'. "No object changed.\n" when there are no changes and nothing
// was dropped.
std::string DescribeChanges(const ChangeReport& report);

// {"changes": [...], "dropped": [...], "pictures": [...]}: every key always
// present, an empty list as []. Numbers as the files hold them.
nlohmann::json ToJson(const ChangeReport& report);

// Font sizes in points: a legacy size counts half points, a 7.0 size points.
double LegacyFontSizePoints(std::int16_t fontSize);
double FontSizePoints70(std::int16_t fontSize);

}  // namespace qbd
