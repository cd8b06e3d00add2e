/*
 * Compares a legacy badge document with its 7.0 conversion and words the result as text lines or
 * JSON. Objects are paired by slot index, and each difference goes either to the list of what the
 * card shows or to the list of what only the file carries. Legacy content without a 7.0 place
 * becomes a dropped item, and the caller's picture reports are added in order of number. The
 * writers only read the finished ChangeReport, but they branch on the plain strings the comparison
 * stores as field names and item kinds, so both sides must change together.
 */
#include "review/change_report.hpp"
#include "formats/object_kinds.hpp"
#include "formats/utf8.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>
#include <string_view>

namespace qbd {

namespace {

// What the three legacy versions do differently for the report.
template <class Document>
struct ReportTraits;

template <>
struct ReportTraits<BadgeFile2002> {
  // Bounds the object comparison and the search for picture sets in MakeReport: slots 0 to 20 are
  // visited.
  static constexpr int kConvertedSlots = 21;
  // Passed on wherever kind 10 matters: to the reason for a changed width or height, to the test
  // whether an object shows text, and, through the report, to the object's name in the text.
  static constexpr bool kKind10IsPicture = false;
};
template <>
struct ReportTraits<BadgeFile62> {
  // Slots 0 to 25 are compared. The same number is where MakeReport starts listing dropped
  // objects, so changing it moves elements from one list to the other.
  static constexpr int kConvertedSlots = 26;
  static constexpr bool kKind10IsPicture = true;
};
template <>
struct ReportTraits<BadgeFile65> {
  static constexpr int kConvertedSlots = 26;
  static constexpr bool kKind10IsPicture = true;
};

// A stored name without surrounding blanks and zero bytes (a name never
// assigned holds zero bytes), as UTF-8; empty when it names nothing.
template <std::size_t N>
std::string StoredName(const FixedText<N>& text) {
  std::string_view raw = text.Raw();
  // The length 2 is needed: built from the literal alone, the view would end before the zero byte
  // and only blanks would be trimmed. Two blanks, "Logo" and three zero bytes give "Logo"; a zero
  // byte between letters stays.
  const auto first = raw.find_first_not_of(std::string_view(" \0", 2));
  if (first == std::string_view::npos) return {};
  const auto last = raw.find_last_not_of(std::string_view(" \0", 2));
  return DecodeWin1252(raw.substr(first, last - first + 1));
}

// The rule of the conversion that changes `field` of an object of `kind`.
template <class Document>
std::string ReasonFor(std::int16_t kind, std::string_view field) {
  const bool picture = IsPictureKind(kind, ReportTraits<Document>::kKind10IsPicture);
  // Tested before the general font size rule, which would otherwise answer for this kind too.
  if (kind == kKindFixedSettings && (field == "FontSize" || field == "Color1")) return std::string(kReasonKind9);
  if (field == "FontSize") return std::string(kReasonFontScale);
  if (field == "Width" || field == "Height") {
    if (kind == kKindWebcam) return std::string(kReasonWebcam);
    if (picture) return std::string(kReasonPictureEnlarged);
  }
  // No rule is named, for example for a colour on another kind or a width of an object that is
  // neither webcam nor picture. DescribeChange then leaves out the brackets.
  return {};
}

// The text an object shows, as the card shows it: up to the first zero byte,
// trailing blanks removed.
std::string_view ShownText(std::string_view stored) {
  // Without a zero byte find gives npos, and substr keeps the whole text.
  stored = stored.substr(0, stored.find('\0'));
  while (!stored.empty() && stored.back() == ' ') stored.remove_suffix(1);
  return stored;
}

// Sorts each change of one object into what the card shows and what only the
// file carries. Sizes always show; a font size and a colour only on an object
// that shows text, and a font size only where its points differ.
template <class Document, class LegacyObject>
void AddChanges(const LegacyObject& v, const BadgeObject70& o, int slot, ChangeReport& report) {
  // Depends on the legacy object alone; the converted text is not looked at.
  const bool showsText = ShowsText(v.Kind, ReportTraits<Document>::kKind10IsPicture, ShownText(v.Text.Raw()));
  const auto add = [&](bool visible, std::string_view field, std::int32_t from, std::variant<std::int32_t, double> to) {
    (visible ? report.changes : report.carried)
        .push_back({slot, v.Kind, std::string(field), from, to, ReasonFor<Document>(v.Kind, field)});
  };
  // A legacy 6 (3 pt) and a 7.0 6 (6 pt) are one number and two sizes.
  const bool samePoints = LegacyFontSizePoints(v.FontSize) == FontSizePoints70(o.FontSize);
  // Either the stored numbers differ, or they agree but mean different sizes on an object that
  // shows text. Legacy 6 against 7.0 6 is thus a visible change with text and no entry at all
  // without it. Different numbers with equal points go to the carried list.
  if (v.FontSize != o.FontSize || (showsText && !samePoints)) {
    add(showsText && !samePoints, "FontSize", v.FontSize, std::int32_t{o.FontSize});
  }
  // A NaN differs from every legacy size, as it should.
  if (static_cast<double>(v.Width) != o.Width) add(true, "Width", v.Width, o.Width);
  // An exact comparison, so the smallest difference is listed; Noticeable judges later whether it
  // matters.
  if (static_cast<double>(v.Height) != o.Height) add(true, "Height", v.Height, o.Height);
  if (v.Color1 != o.Color1) add(showsText, "Color1", v.Color1, o.Color1);
}

template <class Document>
ChangeReport MakeReport(const Document& legacy, const Document70& converted, std::vector<PictureReport> pictures) {
  ChangeReport report;
  report.pictureWithParameters = ReportTraits<Document>::kKind10IsPicture;
  for (int i = 0; i < ReportTraits<Document>::kConvertedSlots; ++i) {
    const auto& v = legacy.Objects[static_cast<std::size_t>(i)];
    // Kind 0 marks an unused legacy slot, which is skipped whatever the converted document holds
    // there.
    if (v.Kind != 0) AddChanges<Document>(v, converted.Objects[static_cast<std::size_t>(i)], i, report);
  }

  // The branch is discarded for the other document types, so they need not have the members it
  // reads.
  if constexpr (std::is_same_v<Document, BadgeFile2002>) {
    // The loader reads picture-set names 0 to 5; element 6 has no place in 7.0.
    constexpr int kUnreadName = 6;
    for (int i = 0; i < ReportTraits<Document>::kConvertedSlots; ++i) {
      const auto& v = legacy.Objects[static_cast<std::size_t>(i)];
      if (v.Kind != kKindPictureSet) continue;
      if (auto name = StoredName(v.PictureFiles[kUnreadName]); !name.empty()) {
        // The index is the place of the name within the set, and the object is the slot that holds
        // the set.
        report.dropped.push_back({"picture name", kUnreadName, i, std::nullopt, std::move(name)});
      }
    }
    // Data fields 0 to 9 are carried over; field 10 is not.
    constexpr int kUncarriedField = 10;
    if (auto name = StoredName(legacy.DataFields[kUncarriedField].Name); !name.empty()) {
      report.dropped.push_back({"data field", kUncarriedField, std::nullopt, std::nullopt, std::move(name)});
    }
  }
  if constexpr (std::is_same_v<Document, BadgeFile62>) {
    // Elements 26 and 27 have no 7.0 slot of their own.
    for (int i = ReportTraits<Document>::kConvertedSlots; i < static_cast<int>(legacy.Objects.size()); ++i) {
      const auto kind = legacy.Objects[static_cast<std::size_t>(i)].Kind;
      if (kind != 0) report.dropped.push_back({"object", i, std::nullopt, int{kind}, std::nullopt});
    }
  }

  // Stable, so pictures with the same number keep the order in which they were given.
  std::stable_sort(pictures.begin(), pictures.end(),
                   [](const PictureReport& a, const PictureReport& b) { return a.number < b.number; });
  report.pictures = std::move(pictures);
  return report;
}

double ToNumber(const std::variant<std::int32_t, double>& value) {
  // A double holds every 32-bit integer exactly, so sizes and colours survive the trip and can be
  // cast back.
  return std::visit([](auto n) { return static_cast<double>(n); }, value);
}

std::string DescribeChange(const FieldChange& change, bool pictureWithParameters) {
  std::string line = ObjectName(change.object, change.kind, pictureWithParameters) + ": ";
  if (change.field == "FontSize") {
    line += "font size ";
  } else if (change.field == "Width") {
    line += "width ";
  } else if (change.field == "Height") {
    line += "height ";
  } else if (change.field == "Color1") {
    line += "colour ";
  } else {
    line += change.field + " ";
  }
  line += FromText(change) + " \u2192 " + ToText(change);
  if (!change.reason.empty()) line += " (" + change.reason + ")";
  return line;
}

// The order of fields within one object, as the report lists them.
int FieldOrder(const std::string& field) {
  constexpr std::string_view kOrder[] = {"FontSize", "Width", "Height", "Color1"};
  for (int k = 0; k < 4; ++k) {
    if (field == kOrder[k]) return k;
  }
  // An unlisted field sorts after the four known ones.
  return 4;
}

// "1 font size", "9 font sizes"
std::string Counted(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string DescribeDropped(const DroppedItem& item, bool pictureWithParameters) {
  if (item.what == "object") {
    return "dropped: " + ObjectName(item.index, item.kind.value_or(0), pictureWithParameters) +
           ", beyond the 26 objects that the conversion carries";
  }
  if (item.what == "data field") {
    return "dropped: data field " + std::to_string(item.index) + " \"" + item.name.value_or("") + "\"";
  }
  // Reached by every item that is neither an object nor a data field; a new sort of item needs its
  // own branch above.
  return "dropped: picture name " + std::to_string(item.index) + " \"" + item.name.value_or("") + "\" of object " +
         std::to_string(item.object.value_or(0));
}

std::string DescribePicture(const PictureReport& p) {
  std::string line = "picture " + std::to_string(p.number) + ": \"" + p.name + "\" from " + ShownPath("graphics/" + p.file) + ", " +
                     p.format + ", " + std::to_string(p.width) + " \u00d7 " + std::to_string(p.height) + " pixels, " +
                     std::to_string(p.bytes) + " bytes";
  // Orientation 1 is the upright one in EXIF and is not worth a mention.
  if (p.orientation != 1) line += ", EXIF orientation " + std::to_string(p.orientation) + " (embedded as stored)";
  return line;
}

}  // namespace

ChangeReport MakeChangeReport(const BadgeFile2002& legacy, const Document70& converted,
                              std::vector<PictureReport> pictures) {
  return MakeReport(legacy, converted, std::move(pictures));
}
ChangeReport MakeChangeReport(const BadgeFile62& legacy, const Document70& converted,
                              std::vector<PictureReport> pictures) {
  return MakeReport(legacy, converted, std::move(pictures));
}
ChangeReport MakeChangeReport(const BadgeFile65& legacy, const Document70& converted,
                              std::vector<PictureReport> pictures) {
  return MakeReport(legacy, converted, std::move(pictures));
}

bool Noticeable(const FieldChange& change) {
  const double to = ToNumber(change.to);
  if (change.field == "FontSize") {
    // Points are compared, not stored numbers, because the two scales differ: 6 on both sides is 3
    // pt against 6 pt.
    return NoticeablePoints(LegacyFontSizePoints(static_cast<std::int16_t>(change.from)),
                            FontSizePoints70(static_cast<std::int16_t>(to)));
  }
  if (change.field == "Width" || change.field == "Height") return NoticeableLength(change.from, to);
  return true;  // a colour, and anything else the report may come to list
}

std::string FromText(const FieldChange& change, bool exact) {
  if (change.field == "FontSize") return PointsText(LegacyFontSizePoints(static_cast<std::int16_t>(change.from)));
  if (change.field == "Width" || change.field == "Height") return exact ? ExactMillimetresText(change.from) : MillimetresText(change.from);
  if (change.field == "Color1") return ColourText(change.from);
  return std::to_string(change.from);
}

std::string ToText(const FieldChange& change, bool exact) {
  const double to = ToNumber(change.to);
  if (change.field == "FontSize") return PointsText(FontSizePoints70(static_cast<std::int16_t>(to)));
  if (change.field == "Width" || change.field == "Height") return exact ? ExactMillimetresText(to) : MillimetresText(to);
  if (change.field == "Color1") return ColourText(static_cast<std::int64_t>(to));
  return DecimalText(to, 6);
}

std::string CarriedSummary(const ChangeReport& report) {
  std::size_t fontSizes = 0;
  for (const auto& change : report.carried) fontSizes += change.field == "FontSize" ? 1 : 0;
  // AddChanges puts only font sizes and colours in the carried list, widths and heights being
  // always visible, so what is not a font size is counted as a colour. Another carried field would
  // need its own count here.
  const std::size_t others = report.carried.size() - fontSizes;
  std::string line;
  if (fontSizes > 0) {
    line = Counted(fontSizes, "font size", "font sizes") + " carried to the 7.0 scale, same size on the card";
  }
  if (others > 0) {
    if (!line.empty()) line += "; ";
    line += Counted(others, "colour", "colours") + " of objects that show no text, not seen on the card";
  }
  return line;
}

std::string DescribeChanges(const ChangeReport& report) {
  std::string text;
  for (const auto& change : report.changes) text += DescribeChange(change, report.pictureWithParameters) + '\n';
  // Carried differences do not prevent this sentence; their summary may follow it.
  if (report.changes.empty() && report.dropped.empty()) text += "No object changed.\n";
  if (const auto carried = CarriedSummary(report); !carried.empty()) text += carried + '\n';
  for (const auto& item : report.dropped) text += DescribeDropped(item, report.pictureWithParameters) + '\n';
  for (const auto& picture : report.pictures) text += DescribePicture(picture) + '\n';
  return text;
}

nlohmann::json ToJson(const ChangeReport& report) {
  // Both lists in the order of the objects and their fields, as one.
  std::vector<std::pair<const FieldChange*, bool>> all;
  // The pointers refer to the caller's report, which outlives this list; the flag remembers which
  // list each change came from.
  for (const auto& c : report.changes) all.emplace_back(&c, true);
  for (const auto& c : report.carried) all.emplace_back(&c, false);
  // Object first, then field: a width of object 3 is (3, 1), its colour (3, 3), and a font size of
  // object 4 is (4, 0), so they come in that order.
  const auto place = [](const FieldChange& c) { return std::pair(c.object, FieldOrder(c.field)); };
  std::stable_sort(all.begin(), all.end(),
                   [&](const auto& a, const auto& b) { return place(*a.first) < place(*b.first); });
  auto changes = nlohmann::json::array();
  for (const auto& [c, visible] : all) {
    nlohmann::json to;
    // Visiting keeps the stored type: a font size or colour is written as a JSON integer, a width
    // or height as a floating-point number.
    std::visit([&](auto n) { to = n; }, c->to);
    // Noticeable does not know whether a change shows and says true for any colour, so a carried
    // change is held to false here.
    changes.push_back({{"object", c->object}, {"kind", c->kind}, {"field", c->field}, {"from", c->from}, {"to", to},
                       {"reason", c->reason}, {"visible", visible}, {"noticeable", visible && Noticeable(*c)},
                       {"from_text", FromText(*c, true)},
                       {"to_text", ToText(*c, true)}});
  }
  auto dropped = nlohmann::json::array();
  for (const auto& d : report.dropped) {
    nlohmann::json item = {{"what", d.what}};
    // Absent values leave their key out instead of writing null, so a reader must test for the
    // key.
    if (d.object) item["object"] = *d.object;
    item["index"] = d.index;
    if (d.kind) item["kind"] = *d.kind;
    if (d.name) item["name"] = *d.name;
    dropped.push_back(std::move(item));
  }
  auto pictures = nlohmann::json::array();
  for (const auto& p : report.pictures) {
    nlohmann::json item = {{"number", p.number}, {"name", p.name},   {"file", p.file},  {"format", p.format},
                           {"width", p.width},   {"height", p.height}, {"bytes", p.bytes}};
    // Left out for orientation 1; a reader takes a missing key as 1.
    if (p.orientation != 1) item["orientation"] = p.orientation;
    pictures.push_back(std::move(item));
  }
  return {{"changes", std::move(changes)}, {"dropped", std::move(dropped)}, {"pictures", std::move(pictures)}};
}

}  // namespace qbd
