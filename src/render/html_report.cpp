// The report page: its head (what, when, from where to where, the counts,
// the filters), the rows' sections as they come, and its tail.

#include "render/html_report.hpp"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>

#include "render/report_assets.hpp"

namespace qbd {

namespace {

constexpr int kGroups = 3;  // of rows on the page (ReportRowHtml::group)

// Counted(1, "layout", "layouts") gives "1 layout"; 0 takes the plural, "0 layouts".
std::string Counted(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// A source of the page's policy that allows one inline style sheet or
// script, `text` exactly as the page holds it: its SHA-256 in base64.
std::string HashSource(std::string_view text) {
  // Wraps the text without copying it, which is enough because the digest is finished within the
  // same statement.
  const QByteArray digest = QCryptographicHash::hash(
      QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())), QCryptographicHash::Sha256);
  return "'sha256-" + digest.toBase64().toStdString() + "'";
}

// The page loads nothing and runs nothing but its own style sheet and script,
// allowed by their hashes: markup that escaped its escaping could neither run
// a script nor style the page, nor load anything from anywhere.
const std::string& ContentSecurityPolicy() {
  static const std::string policy = "default-src 'none'; img-src data:; style-src " + HashSource(ReportStyle()) +
                                    "; script-src " + HashSource(ReportScript());
  return policy;
}

// `cls` becomes the button's data-f value, which the script looks for among a row's classes; "all"
// is the exception and matches each row.
struct Filter {
  std::string_view cls, words;
};
constexpr Filter kConversionFilters[] = {
    {"all", "All"}, {"changed", "Noticeable changes"}, {"failed", "Failed"}, {"warned", "With warnings"},
    {"skipped", "Skipped"}};
// "Problems" selects the class "failed", which IsFailure gives to a check's problems as well; the
// outcome's own class on the row is "o-problems".
constexpr Filter kCheckFilters[] = {
    {"all", "All"}, {"failed", "Problems"}, {"skip", "Will be skipped"}, {"ready", "Ready"}, {"warned", "With warnings"}};

}  // namespace

// The quotes in the format make UTC literal letters instead of format codes, and the time read is
// in UTC to match.
std::string ReportDate() {
  return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'")).toStdString();
}

std::string ReportComposer::Section(const ReportRowHtml& row) {
  const std::size_t index = rows_++;
  if (row.layout) ++layouts_;
  if (row.failed) {
    failures_ += "<li><a href=\"#r" + std::to_string(index) + "\">" + EscapeHtml(row.heading) + "</a>";
    if (!row.cause.empty()) failures_ += ": " + EscapeHtml(row.cause);
    failures_ += "</li>";
  }
  std::string html = "<section id=\"r" + std::to_string(index) + "\" " + row.attributes + "><figure>";
  if (row.card && !row.card->failure.empty()) {
    html += "<div class=\"nopic\">" + EscapeHtml(row.card->failure) + "</div>";
  } else if (row.card && row.card->svg.width > 0) {
    const ReportCard& card = *row.card;
    const long height = std::lround(kReportCardWidth * card.svg.height / card.svg.width);
    const std::string shown = " class=\"card\" role=\"img\" aria-label=\"" + row.alt + "\" width=\"" +
                              std::to_string(kReportCardWidth) + "\" height=\"" + std::to_string(height) +
                              "\" data-w=\"" + std::to_string(std::lround(card.svg.width)) + "\"";
    if (!card.svg.markup.empty() && (card.id < 0 || cards_.insert(card.id).second)) {
      // Each picture goes on the page before the first card that shows it,
      // as a symbol that every card showing it uses.
      std::string symbols;
      for (const auto& picture : card.pictures) {
        if (!pictures_.insert(picture->id).second) continue;
        const std::string w = std::to_string(picture->picture.width), h = std::to_string(picture->picture.height);
        symbols += "<symbol id=\"" + picture->id + "\" viewBox=\"0 0 " + w + " " + h +
                   "\" preserveAspectRatio=\"none\"><image width=\"" + w + "\" height=\"" + h +
                   "\" preserveAspectRatio=\"none\" href=\"" + picture->picture.dataUri + "\"/></symbol>";
      }
      if (!symbols.empty()) html += "<svg class=\"pics\" aria-hidden=\"true\">" + symbols + "</svg>";
      const std::string id = card.id >= 0 ? " id=\"c" + std::to_string(card.id) + "\"" : std::string();
      // The drawing's own "<svg" gets the page's attributes.
      html += "<svg" + id + shown + card.svg.markup.substr(4);
    } else {
      // A card the page holds already: the page's script copies it in when
      // its row comes near the window.
      html += "<svg" + shown + " data-card=\"c" + std::to_string(card.id) + "\"></svg>";
    }
  } else {
    html += "<div class=\"nopic\">no picture</div>";
  }
  html += "</figure>" + row.html + "</section>\n";
  return html;
}

std::string ReportComposer::Head(const ReportPage& page) const {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" +
      ContentSecurityPolicy() +
      "\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" + EscapeHtml(page.title) +
      "</title><style>";
  html += ReportStyle();
  html += "</style></head><body><header><h1>" + EscapeHtml(page.title) + "</h1>";
  const std::string& headline = page.headline.empty() ? page.summary : page.headline;
  html += "<p class=\"headline\">" + EscapeHtml(headline) + "</p>";
  if (!page.summary.empty() && page.summary != headline) html += "<p class=\"summary\">" + EscapeHtml(page.summary) + "</p>";
  html += "<p class=\"facts\">";
  if (!page.date.empty()) html += "<span>" + EscapeHtml(page.date) + "</span>";
  if (!page.version.empty()) html += "<span>qbdconvert " + EscapeHtml(page.version) + "</span>";
  if (!page.sources.empty()) {
    std::string from;
    for (const auto& source : page.sources) from += (from.empty() ? "" : ", ") + source;
    html += "<span>from " + EscapeHtml(from) + "</span>";
  }
  if (!page.destination.empty()) html += "<span>to " + EscapeHtml(page.destination) + "</span>";
  html += "<span>" + Counted(layouts_, "layout", "layouts");
  if (rows_ > layouts_) html += ", " + Counted(rows_ - layouts_, "file that is no layout", "files that are no layout");
  html += "</span></p><nav>";
  const bool check = page.kind == ReportKind::kCheck;
  for (const Filter& f : check ? std::span<const Filter>(kCheckFilters) : std::span<const Filter>(kConversionFilters)) {
    html += "<button type=\"button\" data-f=\"" + std::string(f.cls) + "\" aria-pressed=\"" +
            (f.cls == "all" ? "true" : "false") + "\">" + std::string(f.words) + " <span></span></button>";
  }
  html += "<button type=\"button\" id=\"view\" aria-pressed=\"false\">Table</button>"
          "<input id=\"search\" type=\"search\" placeholder=\"Search names, pictures, messages\" "
          "aria-label=\"Search\"></nav></header>\n";
  if (!failures_.empty()) {
    html += std::string("<section id=\"failures\"><h2>") + (check ? "Problems" : "Failures") + "</h2><ol>" +
            failures_ + "</ol></section>\n";
  }
  html += "<main>\n";
  return html;
}

std::string ReportComposer::Tail() {
  std::string html = "</main><p id=\"none\" hidden>No layout matches.</p>"
                     "<dialog id=\"large\"><div class=\"big\"></div><p><span></span><button type=\"button\">Close</button></p>"
                     "</dialog><script>";
  html += ReportScript();
  html += "</script></body></html>\n";
  return html;
}

std::string ReportHtml(const ReportPage& page) {
  ReportComposer composer;
  std::string groups[kGroups];
  // Sections are numbered in the order of page.rows but placed by group: rows of the groups 2, 0
  // and 1 become r0, r1 and r2 and appear as r1, r2, r0. The clamp keeps a group number outside 0
  // to 2 within the array.
  for (const auto& row : page.rows) groups[std::clamp(row.group, 0, kGroups - 1)] += composer.Section(row);
  std::string html = composer.Head(page);
  for (const auto& group : groups) html += group;
  html += ReportComposer::Tail();
  return html;
}

}  // namespace qbd
