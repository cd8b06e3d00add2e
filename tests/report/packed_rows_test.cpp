// The rows the window keeps for its report: what goes in comes out whole, in
// the order of the rows, and a card rows share is whole in each.

#include <gtest/gtest.h>

#include "report/packed_rows.hpp"

namespace qbd {
namespace {

ReportRowHtml Row(const std::string& text, std::shared_ptr<const ReportCard> card = nullptr) {
  ReportRowHtml row;
  row.heading = text + ".qbd";
  row.attributes = "class=\"row o-converted\"";
  row.html = "<div class=\"info\"><h2>" + text + "</h2>" + std::string(2000, 'x') + "</div>";
  row.card = std::move(card);
  return row;
}

std::shared_ptr<ReportCard> Card(int id, const std::string& markup) {
  auto card = std::make_shared<ReportCard>();
  card->id = id;
  card->svg = {markup, 540, 340};
  return card;
}

TEST(PackedRows, RowsComeBackWholeInTheirOrder) {
  PackedRows rows;
  const std::string drawing = "<svg viewBox=\"0 0 540 340\">" + std::string(3000, 'y') + "</svg>";
  const auto shared = Card(4, drawing);
  // A store of cards that let go of the drawing hands out its number only.
  const auto stub = Card(4, "");
  rows.Put(2, Row("c", stub));
  rows.Put(0, Row("a", shared));
  rows.Put(1, Row("b"));
  rows.Put(3, Row("d", Card(-1, "<svg>alone</svg>")));
  rows.Put(4, Row("gone"));
  rows.Drop(4);
  rows.Put(1, Row("b again"));  // a later run's row replaces the earlier one

  const std::vector<ReportRowHtml> back = rows.Rows();
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back[0].heading, "a.qbd");
  EXPECT_EQ(back[1].html, Row("b again").html);
  EXPECT_EQ(back[2].attributes, "class=\"row o-converted\"");
  ASSERT_TRUE(back[0].card && back[2].card);
  EXPECT_EQ(back[0].card->svg.markup, drawing);
  EXPECT_EQ(back[2].card->svg.markup, drawing) << "the row holding the number alone gets the drawing";
  EXPECT_EQ(back[2].card->id, 4);
  EXPECT_EQ(back[3].card->svg.markup, "<svg>alone</svg>");
  EXPECT_FALSE(back[1].card);

  // The page of the rows holds the shared card's drawing once.
  ReportPage page;
  page.rows = back;
  const std::string html = ReportHtml(page);
  std::size_t count = 0;
  for (auto at = html.find(std::string(3000, 'y')); at != std::string::npos; at = html.find(std::string(3000, 'y'), at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 1u);
  EXPECT_NE(html.find("data-card=\"c4\""), std::string::npos);

  // A shared card whose first row is dropped stays whole in the others.
  rows.Drop(0);
  EXPECT_EQ(rows.Rows()[1].card->svg.markup, drawing);
}

}  // namespace
}  // namespace qbd
