#include "report/packed_rows.hpp"

#include <string>

namespace qbd {

namespace {

// Level 1: most of what zlib can take out of markup, for a fraction of its time.
QByteArray Packed(const std::string& text) {
  QByteArray bytes = qCompress(reinterpret_cast<const uchar*>(text.data()), static_cast<qsizetype>(text.size()), 1);
  bytes.squeeze();  // qCompress leaves room for the worst case
  return bytes;
}

std::string Unpacked(const QByteArray& bytes) { return qUncompress(bytes).toStdString(); }

}  // namespace

void PackedRows::Put(std::size_t index, const ReportRowHtml& row) {
  if (rows_.size() <= index) rows_.resize(index + 1);
  PackedRow packed;
  packed.row = row;
  packed.row.html.clear();
  packed.row.html.shrink_to_fit();  // a cleared copy keeps its room otherwise
  packed.row.card.reset();
  packed.html = Packed(row.html);
  if (row.card) {
    // A numbered card is packed once for every row that shows it, whichever
    // of them brings its drawing (a store of cards that let go of a drawing
    // hands out its number alone).
    std::shared_ptr<PackedCard> card;
    if (row.card->id >= 0) {
      if (const auto found = cards_.find(row.card->id); found != cards_.end()) card = found->second;
    }
    if (!card) {
      card = std::make_shared<PackedCard>();
      card->card = *row.card;
      card->card.svg.markup.clear();
      card->card.svg.markup.shrink_to_fit();
      if (row.card->id >= 0) cards_[row.card->id] = card;
    }
    if (card->markup.isEmpty() && !row.card->svg.markup.empty()) card->markup = Packed(row.card->svg.markup);
    packed.card = std::move(card);
  }
  rows_[index] = std::move(packed);
}

void PackedRows::Drop(std::size_t index) {
  if (index < rows_.size()) rows_[index].reset();
}

std::vector<ReportRowHtml> PackedRows::Rows() const {
  std::vector<ReportRowHtml> rows;
  std::map<const PackedCard*, std::shared_ptr<const ReportCard>> cards;  // unpacked once each
  for (const auto& packed : rows_) {
    if (!packed) continue;
    ReportRowHtml row = packed->row;
    row.html = Unpacked(packed->html);
    if (packed->card) {
      auto& card = cards[packed->card.get()];
      if (!card) {
        auto whole = std::make_shared<ReportCard>(packed->card->card);
        if (!packed->card->markup.isEmpty()) whole->svg.markup = Unpacked(packed->card->markup);
        card = std::move(whole);
      }
      row.card = card;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace qbd
