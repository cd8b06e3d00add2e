#pragma once
// The rows of a report kept in memory until their page is written, as the
// window "Convert layouts" keeps them for "Save report…": each row's markup
// and each card's drawing compressed with zlib (they are text that repeats
// itself: a tenth to a third of their size), a card that rows share kept once.
// The command line has no need of it: it writes each row as it comes.

#include <QByteArray>

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "render/html_report.hpp"

namespace qbd {

class PackedRows {
 public:
  // Row `index` of the page is `row`, in place of any row it had.
  void Put(std::size_t index, const ReportRowHtml& row);
  void Drop(std::size_t index);
  // The rows put, in the order of their indexes, as they were put. Every row
  // of a shared card gets its whole drawing (the page writes it once).
  std::vector<ReportRowHtml> Rows() const;

 private:
  struct PackedCard {
    ReportCard card;  // its drawing's markup empty: it is in `markup`
    QByteArray markup;
  };
  struct PackedRow {
    ReportRowHtml row;  // its card and markup empty: they are in `card` and `html`
    QByteArray html;
    std::shared_ptr<const PackedCard> card;  // shared with the other rows of a numbered card
  };
  std::vector<std::optional<PackedRow>> rows_;
  // By number, every card put, even when its rows are dropped: a store of
  // cards that let go of a drawing here hands out only its number after.
  std::map<int, std::shared_ptr<PackedCard>> cards_;
};

}  // namespace qbd
