#pragma once
// The migration report: one self-contained HTML page for a run of many
// layouts (a conversion or a check), to look at in a browser.
//
// The page says when and by which version it was made, from which folders to
// which. Each layout is one row, headed by its path below what was given:
// its version and outcome, its warnings and problems, the card before and
// after (a data: URI, so the page needs no other file and no network), the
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

#include "render/render.hpp"
#include "review/change_report.hpp"

namespace qbd {

// The resolution a report's cards are drawn at: their SVG's user units are
// the pixels of this resolution, the size the card is shown at on a click.
// In its row the page shows it smaller (kReportCardWidth pixels wide).
inline constexpr int kReportLargeDpi = 160;
inline constexpr int kReportCardWidth = 320;
// The pictures a card shows are held on the page at most this many pixels a
// side: more than a photograph has on the card shown large.
inline constexpr int kReportPictureSidePixels = 240;

// A picture embedded in the page.
struct ReportPicture {
  std::string dataUri;  // "data:image/png;base64,..." or JPEG; empty when there is none
  int width = 0;        // pixels
  int height = 0;
};

// `image` as a data: URI: JPEG when it is opaque, PNG when it has alpha.
ReportPicture EmbedPicture(const QImage& image);

// A picture that cards show, held once on the page (a <symbol> whose view box
// is its size) however many cards show it.
struct PagePicture {
  std::string id;  // "p" and 16 hex digits of a hash of its pixels (or of what the caller says tells them)
  ReportPicture picture;
};

// The pictures of a run's cards, by what tells their pixels, so that a
// picture many layouts show is made smaller and encoded once. Safe to use from
// many threads at once. A picture is kept while a card that shows it is.
class ReportPictures {
 public:
  // The page's picture of `image`: made smaller to kReportPictureSidePixels
  // and encoded now, or the one made already for the same pixels. An image
  // carries what tells its pixels as its text kPictureKeyText where the
  // caller knows it; else its pixels are hashed.
  std::shared_ptr<const PagePicture> Of(const QImage& image);
  static constexpr const char* kPictureKeyText = "qbd-content";

 private:
  std::mutex mutex_;
  std::map<std::string, std::weak_ptr<const PagePicture>, std::less<>> byKey_;
};

// The card of a row, drawn once for every row of identical layouts. `id`
// numbers it on the page; rows of identical layouts share it, and the page
// holds its drawing once.
struct ReportCard {
  int id = -1;  // -1: drawn for one row alone, not numbered
  // Its drawing; empty markup in a card the page holds already, which keeps
  // only its size.
  CardSvg svg;
  std::vector<std::shared_ptr<const PagePicture>> pictures;  // those its drawing shows
  bool comparison = false;  // before and after side by side, or one card
  // Why the card could not be drawn (CardNotDrawn), shown in its place; its
  // drawing is empty then.
  std::string failure;
};

// The card of a row: `before` and `after` side by side with `changed`
// outlined, or `before` alone when there is no `after`. `pictures` says where
// the pictures of both layouts come from; `shelf` holds them for the page. A
// card that cannot be drawn (no QGuiApplication, no font, no memory) comes
// back with its `failure`.
ReportCard DrawReportCard(const CardLayout& before, const CardLayout* after, const std::vector<ChangedObject>& changed,
                          RenderOptions pictures, ReportPictures& shelf);

// What a card's drawing depends on, as a key: both layouts, the objects
// outlined, and `pictureKeys`, one text for each picture the layouts show that
// tells its bytes (the same bytes, the same text).
std::string ReportCardKey(const CardLayout& before, const CardLayout* after, const std::vector<ChangedObject>& changed,
                          const std::vector<std::string>& pictureKeys);

// The cards of one run, by key, so that identical layouts with identical
// pictures are drawn once. Safe to use from many threads at once.
class ReportCards {
 public:
  // The card of `key`: the one drawn already, or the one `draw` makes now
  // (which gets the next number). Two threads may draw the same key at once;
  // the first card kept serves both.
  std::shared_ptr<const ReportCard> Get(const std::string& key, const std::function<ReportCard()>& draw);
  // The page has written card `id` with its drawing: the cards handed out
  // from now on carry only its number and size, and its drawing is let go
  // once the rows holding it are written.
  void Written(int id);
  // The pictures of the run's cards.
  ReportPictures& Pictures() { return pictures_; }

 private:
  ReportPictures pictures_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const ReportCard>, std::less<>> byKey_;
  std::vector<std::string> keys_;  // by card number
};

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

// Text with & < > " ' escaped, for HTML text and quoted attribute values.
// Bytes that are not UTF-8 show as \xE9 (EscapeInvalidUtf8); a zero byte
// becomes U+FFFD.
std::string EscapeHtml(std::string_view text);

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
