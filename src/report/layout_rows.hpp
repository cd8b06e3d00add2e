#pragma once
// The HTML report's rows of a batch's layouts, as the command line and the
// window "Convert layouts" hand them to a batch to be made: the batch tells
// HtmlRows of each layout where it was converted (LayoutReporter), and the
// row, card drawn, goes with the layout's report to the face.

#include <any>
#include <string>
#include <vector>

#include "batch/layout_report.hpp"
#include "imaging/qt_picture_list.hpp"
#include "render/html_report.hpp"

namespace qbd {

// Where the card of a layout takes its pictures: the copies `list` kept as
// it decoded them (KeepPreviews), by stored name (a legacy layout) and by
// number (a 7.0 document), each carrying what tells its pixels
// (ReportPictures::kPictureKeyText). Appends to `keys` what tells those
// pictures apart (ReportCardKey).
RenderOptions KeptPictures(const QtPictureList& list, std::vector<std::string>& keys);

// The report's view of a layout: its card before and after (as it is, when
// it was not converted), what changed, and why it failed. The card of a
// converted layout is drawn from `pictures`, the list that converted it (when
// it kept previews), and taken from `cards` when an identical layout with
// identical pictures was drawn already. Needs a QGuiApplication for the card.
ReportLayout ReportOf(const DocumentReport& report, const PictureList* pictures = nullptr,
                      ReportCards* cards = nullptr);

// The head of the HTML report of a conversion, the same from both faces:
// the title counts the `layouts` (files that are no layout aside:
// "Conversion of 298 layouts"), the headline is the run's `summary` line,
// and the facts are the date the run started, this program's version, the
// folders and files given and the destination, both made absolute. The rows
// are the caller's.
ReportPage ConversionReportPage(std::size_t layouts, const std::string& summary, const std::string& date,
                                const std::vector<std::string>& sources, const std::string& destination);

// The rows of one run's report: Made gives each layout's ReportRowHtml
// (std::any_cast<ReportRowHtml>(&report.reported)), its cards drawn once for
// identical layouts.
class HtmlRows final : public LayoutReporter {
 public:
  std::any Made(const DocumentReport& report, const PictureList* pictures) override;
  // The run's cards: the page that writes a card lets its drawing go (Written).
  ReportCards& Cards() { return cards_; }

 private:
  ReportCards cards_;
};

}  // namespace qbd
