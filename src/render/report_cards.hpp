#pragma once
// The cards of a report: each layout before and after drawn as SVG
// (RenderComparisonSvg), which a browser draws at any size from a few hundred
// bytes; identical layouts with identical pictures drawn once (ReportCards),
// and each picture the cards show held once on the page, small
// (ReportPictures).

#include <QImage>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "render/render.hpp"

namespace qbd {

// The resolution a report's cards are drawn at: their SVG's user units are
// the pixels of this resolution, the size the card is shown at on a click.
// In its row the page shows it smaller (kReportCardWidth pixels wide).
inline constexpr int kReportLargeDpi = 160;
inline constexpr int kReportCardWidth = 320;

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

}  // namespace qbd
