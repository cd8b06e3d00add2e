#pragma once
// The migration report: one self-contained HTML page for a run of many
// layouts (a conversion or a check), to look at in a browser.
//
// The page says when and by which version it was made, from which folders to
// which. Each layout is one row, headed by its path below what was given:
// its version and outcome, its warnings and problems, the card before and
// after (drawn in the page itself, so it needs no other file and no network), the
// noticeable changes (units.hpp) and, folded, the slight ones, what 7.0
// drops and the pictures. Filters, a search box and a compact table view (a
// line per layout, opened by a click) work in the page itself; a click on a
// card shows it large. A card is SVG (RenderComparisonSvg), a few hundred
// bytes that the browser draws at any size; each picture the cards show is
// held once on the page, small. A check's page says
// what will happen, in its own words, problems first.
//
// Everything a layout brings (file and layout names, picture names, messages)
// is outside input and is escaped; bytes of a file name that are not UTF-8
// show as \xE9 (EscapeInvalidUtf8). The page's Content-Security-Policy names
// its one style sheet and its one script by their SHA-256 hashes: it runs no
// other script, takes no other style, and loads nothing from anywhere.
//
// Rows are made one at a time (ReportRow, which any thread may call) and
// written as they come (ReportComposer); the cards of identical layouts are
// drawn once (ReportCards) and held once on the page.

#include <QImage>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "render/html_escape.hpp"
#include "render/report_cards.hpp"
#include "review/change_report.hpp"

namespace qbd {

// Outcomes a row can have: a conversion's, and a check's forecast of it.
// kCopied: a 7.0 document copied unchanged; kWillBeCopied, a check's
// forecast of it.
enum class ReportOutcome { kConverted, kFailed, kSkipped, kInterrupted, kReady, kProblems, kWillBeSkipped, kCopied, kWillBeCopied };

struct ReportLayout {
  std::string path;        // the layout as given
  std::string heading;     // its path below what was given ("Schule/Klasse 5a/Besucher.qbd"); `path` when empty
  std::string output;      // the 7.0 document written or to be written; may be empty
  std::string layoutName;  // the name the layout stores; may be empty
  std::string version;     // "Quorbi Plus 6.5"; empty when not identified
  // A file that was read and is no layout of a known version: the page
  // counts these apart from the layouts. A layout that cannot be read, or is
  // refused before it is read, has no version and is still a layout.
  bool noLayout = false;
  ReportOutcome outcome = ReportOutcome::kFailed;
  std::vector<std::string> warnings;
  std::vector<std::string> problems;  // the cause of a failure or skip; every problem a check found
  ChangeReport changes;               // what the conversion changes, drops and embeds
  // The card before and after, or why it could not be drawn; none when the
  // layout was not read.
  std::shared_ptr<const ReportCard> card;
};

// One row, made ready for the page.
struct ReportRowHtml {
  std::string attributes;  // of the row's element: its classes for the filters
  std::string alt;         // of its card
  std::shared_ptr<const ReportCard> card;
  std::string html;        // its content beside the card
  // Rows go to the page in groups (a check: problems first, then what will
  // be skipped, then what is ready), each in the order of the layouts.
  int group = 0;
  bool layout = true;  // not a file that is no layout (ReportLayout::noLayout)
  // A failed row (failed, interrupted, or problems found) is also listed
  // above the rows, with its first cause.
  bool failed = false;
  std::string heading;
  std::string cause;
};
ReportRowHtml ReportRow(const ReportLayout& layout);

enum class ReportKind { kConversion, kCheck };

struct ReportPage {
  ReportKind kind = ReportKind::kConversion;
  std::string title;     // "Conversion of 300 layouts"
  std::string headline;  // what happened or, for a check, what will happen
  std::string summary;   // the run's summary line, as the command line prints it
  std::string date;      // when the run was, "2026-12-18 11:47 UTC"
  std::string version;   // of qbdconvert
  std::vector<std::string> sources;  // the folders and files given, absolute
  std::string destination;           // the output folder or file, absolute; may be empty
  std::vector<ReportRowHtml> rows;   // for ReportHtml: in the order of the layouts
};

// The page, piece by piece, for a face that writes each row as it comes and
// the head once every row is known: Head, the rows' sections (in groups,
// each group in the order of Section's calls), Tail.
class ReportComposer {
 public:
  // The section of the next row. A card appears with its pictures in the
  // first section that shows it, by number after that.
  std::string Section(const ReportRowHtml& row);
  std::string Head(const ReportPage& page) const;
  static std::string Tail();
  // Of the rows so far: those of a layout of a known version.
  std::size_t Layouts() const { return layouts_; }

 private:
  std::size_t rows_ = 0;
  std::size_t layouts_ = 0;
  std::string failures_;
  std::set<int> cards_;
  std::set<std::string, std::less<>> pictures_;  // ids of the pictures written
};

// The now in the page's words ("2026-12-18 11:47 UTC").
std::string ReportDate();

// The whole page of `page.rows`.
std::string ReportHtml(const ReportPage& page);

}  // namespace qbd
