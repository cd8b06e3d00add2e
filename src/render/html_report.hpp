#pragma once
// The migration report: one self-contained HTML page for a run of many
// layouts (a conversion or a check), to look at in a browser.
//
// Each layout is one row: its file, version and outcome, its warnings and
// problems, the card before and after as one embedded picture (a data: URI,
// so the page needs no other file and no network), the changes the
// conversion makes that show on the card, what 7.0 drops and the pictures.
// Filters (all, changed, failed, with warnings) and a search box work in the
// page itself; a click on a card picture shows it large.
//
// Everything a layout brings (file and layout names, picture names, messages)
// is outside input and is escaped; bytes of a file name that are not UTF-8
// show as \xE9 (EscapeInvalidUtf8). The page's Content-Security-Policy names
// its one style sheet and its one script by their SHA-256 hashes: it runs no
// other script, takes no other style, and loads nothing from anywhere.
//
// Rows are made one at a time (ReportRow, which any thread may call) and the
// page joins them at the end, so a run keeps only the HTML of its rows.

#include <QImage>

#include <string>
#include <string_view>
#include <vector>

#include "render/render.hpp"
#include "review/change_report.hpp"

namespace qbd {

// The resolution of the card pictures of a report: large enough to read the
// card when shown large, small enough that 1,000 layouts stay a page a
// browser opens at once.
inline constexpr int kReportDpi = 80;

// A picture embedded in the page.
struct ReportPicture {
  std::string dataUri;  // "data:image/png;base64,..." or JPEG; empty when there is none
  int width = 0;        // pixels
  int height = 0;
  bool comparison = false;  // before and after side by side, or one card
};

// `image` as a data: URI: JPEG when it is opaque, PNG when it has alpha.
ReportPicture EmbedPicture(const QImage& image);

// The card picture of a row at kReportDpi: `before` and `after` side by side
// with `changed` outlined, or `before` alone when there is no `after`.
// `pictures` says where the pictures of both layouts come from. Needs a
// QGuiApplication; throws RenderError.
ReportPicture DrawReportPicture(const CardLayout& before, const CardLayout* after,
                                const std::vector<ChangedObject>& changed, RenderOptions pictures);

// Outcomes a row can have, as the command line names them.
enum class ReportOutcome { kConverted, kFailed, kSkipped, kInterrupted, kReady, kProblems };

struct ReportLayout {
  std::string path;        // the layout as given
  std::string output;      // the 7.0 document written or to be written; may be empty
  std::string layoutName;  // the name the layout stores; may be empty
  std::string version;     // "Quorbi Plus 6.5"; empty when not identified
  ReportOutcome outcome = ReportOutcome::kFailed;
  std::vector<std::string> warnings;
  std::vector<std::string> problems;  // the cause of a failure or skip; every problem a check found
  ChangeReport changes;               // what the conversion changes, drops and embeds
  ReportPicture picture;              // the card before and after
};

// The changes of `report` that show on the card. Every change the report
// lists changes a size, a font size or a colour, so all of them show.
std::vector<FieldChange> VisibleChanges(const ChangeReport& report);

// Text with & < > " ' escaped, for HTML text and quoted attribute values.
// Bytes that are not UTF-8 show as \xE9 (EscapeInvalidUtf8); a zero byte
// becomes U+FFFD.
std::string EscapeHtml(std::string_view text);

// One row, made ready for the page.
struct ReportRowHtml {
  std::string attributes;  // of the row's element: its classes for the filters
  std::string html;        // its content
  // A failed row (failed, interrupted, or problems found) is also listed
  // above the rows, with its first cause.
  bool failed = false;
  std::string path;
  std::string cause;
};
ReportRowHtml ReportRow(const ReportLayout& layout);

struct ReportPage {
  std::string title;    // "Conversion of 300 layouts"
  std::string summary;  // the run's summary line, as the command line prints it
  std::vector<ReportRowHtml> rows;  // in the order of the layouts
};

// The whole page.
std::string ReportHtml(const ReportPage& page);

}  // namespace qbd
