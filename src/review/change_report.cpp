#include "review/change_report.hpp"
#include "formats/object_kinds.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace qbd {

namespace {

// What the three legacy versions do differently for the report.
template <class Document>
struct ReportTraits;

template <>
struct ReportTraits<BadgeFile2002> {
  static constexpr int kConvertedSlots = 21;
  static constexpr bool kKind10IsPicture = false;
};
template <>
struct ReportTraits<BadgeFile62> {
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
  const auto first = raw.find_first_not_of(std::string_view(" \0", 2));
  if (first == std::string_view::npos) return {};
  const auto last = raw.find_last_not_of(std::string_view(" \0", 2));
  return DecodeWin1252(raw.substr(first, last - first + 1));
}

// The rule of the conversion that changes `field` of an object of `kind`.
template <class Document>
std::string ReasonFor(std::int16_t kind, std::string_view field) {
  const bool picture = kind == kKindSinglePicture || kind == kKindPictureSet ||
                       (ReportTraits<Document>::kKind10IsPicture && kind == kKindPictureWithParameters);
  if (kind == kKindFixedSettings && (field == "FontSize" || field == "Color1")) return std::string(kReasonKind9);
  if (field == "FontSize") return std::string(kReasonFontScale);
  if (field == "Width" || field == "Height") {
    if (kind == kKindWebcam) return std::string(kReasonWebcam);
    if (picture) return std::string(kReasonPictureEnlarged);
  }
  return {};
}

template <class Document, class LegacyObject>
void AddChanges(const LegacyObject& v, const BadgeObject70& o, int slot, std::vector<FieldChange>& changes) {
  const auto add = [&](std::string_view field, std::int32_t from, std::variant<std::int32_t, double> to) {
    changes.push_back({slot, v.Kind, std::string(field), from, to, ReasonFor<Document>(v.Kind, field)});
  };
  if (v.FontSize != o.FontSize) add("FontSize", v.FontSize, std::int32_t{o.FontSize});
  // A NaN differs from every legacy size, as it should.
  if (static_cast<double>(v.Width) != o.Width) add("Width", v.Width, o.Width);
  if (static_cast<double>(v.Height) != o.Height) add("Height", v.Height, o.Height);
  if (v.Color1 != o.Color1) add("Color1", v.Color1, o.Color1);
}

template <class Document>
ChangeReport MakeReport(const Document& legacy, const Document70& converted, std::vector<PictureReport> pictures) {
  ChangeReport report;
  for (int i = 0; i < ReportTraits<Document>::kConvertedSlots; ++i) {
    const auto& v = legacy.Objects[static_cast<std::size_t>(i)];
    if (v.Kind != 0) AddChanges<Document>(v, converted.Objects[static_cast<std::size_t>(i)], i, report.changes);
  }

  if constexpr (std::is_same_v<Document, BadgeFile2002>) {
    // The loader reads picture-set names 0 to 5; element 6 has no place in 7.0.
    constexpr int kUnreadName = 6;
    for (int i = 0; i < ReportTraits<Document>::kConvertedSlots; ++i) {
      const auto& v = legacy.Objects[static_cast<std::size_t>(i)];
      if (v.Kind != kKindPictureSet) continue;
      if (auto name = StoredName(v.PictureFiles[kUnreadName]); !name.empty()) {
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

  std::stable_sort(pictures.begin(), pictures.end(),
                   [](const PictureReport& a, const PictureReport& b) { return a.number < b.number; });
  report.pictures = std::move(pictures);
  return report;
}

// A number with at most `decimals` decimals, without trailing zeros.
std::string Decimal(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text = buffer;
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

double ToNumber(const std::variant<std::int32_t, double>& value) {
  return std::visit([](auto n) { return static_cast<double>(n); }, value);
}

std::string DescribeChange(const FieldChange& change) {
  std::string line = "object " + std::to_string(change.object) + " (kind " + std::to_string(change.kind) + "): ";
  const double to = ToNumber(change.to);
  if (change.field == "FontSize") {
    line += "font size " + Decimal(LegacyFontSizePoints(static_cast<std::int16_t>(change.from)), 1) + " pt \u2192 " +
            Decimal(FontSizePoints70(static_cast<std::int16_t>(to)), 1) + " pt";
  } else if (change.field == "Width" || change.field == "Height") {
    line += (change.field == "Width" ? "width " : "height ") + Decimal(change.from / 100.0, 4) + " mm \u2192 " +
            Decimal(to / 100.0, 4) + " mm";
  } else {
    line += "colour " + std::to_string(change.from) + " \u2192 " + Decimal(to, 0);
  }
  if (!change.reason.empty()) line += " (" + change.reason + ")";
  return line;
}

std::string DescribeDropped(const DroppedItem& item) {
  if (item.what == "object") {
    return "dropped: object " + std::to_string(item.index) + " (kind " + std::to_string(item.kind.value_or(0)) +
           "), beyond the 26 objects that the conversion carries";
  }
  if (item.what == "data field") {
    return "dropped: data field " + std::to_string(item.index) + " \"" + item.name.value_or("") + "\"";
  }
  return "dropped: picture name " + std::to_string(item.index) + " \"" + item.name.value_or("") + "\" of object " +
         std::to_string(item.object.value_or(0));
}

std::string DescribePicture(const PictureReport& p) {
  std::string line = "picture " + std::to_string(p.number) + ": \"" + p.name + "\" from graphics/" + p.file + ", " +
                     p.format + ", " + std::to_string(p.width) + " \u00d7 " + std::to_string(p.height) + " pixels, " +
                     std::to_string(p.bytes) + " bytes";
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

double LegacyFontSizePoints(std::int16_t fontSize) { return fontSize / 2.0; }
double FontSizePoints70(std::int16_t fontSize) { return fontSize; }

std::string DescribeChanges(const ChangeReport& report) {
  std::string text;
  for (const auto& change : report.changes) text += DescribeChange(change) + '\n';
  for (const auto& item : report.dropped) text += DescribeDropped(item) + '\n';
  if (report.changes.empty() && report.dropped.empty()) text += "No object changed.\n";
  for (const auto& picture : report.pictures) text += DescribePicture(picture) + '\n';
  return text;
}

nlohmann::json ToJson(const ChangeReport& report) {
  auto changes = nlohmann::json::array();
  for (const auto& c : report.changes) {
    nlohmann::json to;
    std::visit([&](auto n) { to = n; }, c.to);
    changes.push_back({{"object", c.object}, {"kind", c.kind}, {"field", c.field}, {"from", c.from}, {"to", to},
                       {"reason", c.reason}});
  }
  auto dropped = nlohmann::json::array();
  for (const auto& d : report.dropped) {
    nlohmann::json item = {{"what", d.what}};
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
    if (p.orientation != 1) item["orientation"] = p.orientation;
    pictures.push_back(std::move(item));
  }
  return {{"changes", std::move(changes)}, {"dropped", std::move(dropped)}, {"pictures", std::move(pictures)}};
}

}  // namespace qbd
