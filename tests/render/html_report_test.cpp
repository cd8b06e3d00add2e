// The HTML migration report: everything a layout brings is escaped, and the
// page holds its parts.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QCryptographicHash>
#include <QImage>
#include <QString>

#include <memory>
#include <string>

#include "render/html_report.hpp"

namespace qbd {
namespace {

// The search resumes one character after each hit, not after its end, so overlapping hits count
// too: "aa" is found twice in "aaa". An empty `what` matches at each position and once at the end,
// so the loop still ends, with size + 1.
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(HtmlReport, EscapesTextAndShowsBytesThatAreNotUtf8) {
  struct Case {
    std::string in, out;
  };
  // Well-formed UTF-8 passes unchanged, while each byte that fits no valid sequence comes out as
  // visible text. \xE9 opens a three-byte sequence but a space follows it, and \xE2\x80 lacks its
  // third byte, so both of its bytes are written out. \xC0\xBC is a two-byte spelling of '<' that
  // UTF-8 forbids. The zero byte needs the explicit length 9, or the string would end after
  // "zero". The split before "byte" keeps its 'b' out of the hex escape.
  const Case cases[] = {
      {"plain name.qbd", "plain name.qbd"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a\" onerror=\"x", "a&quot; onerror=&quot;x"},
      {"it's & more", "it&#39;s &amp; more"},
      {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80"},
      {"bad \xE9 byte", "bad \\xE9 byte"},
      {"cut \xE2\x80", "cut \\xE2\\x80"},
      {"overlong \xC0\xBC<", "overlong \\xC0\\xBC&lt;"},
      {std::string("zero\0byte", 9), "zero\xEF\xBF\xBD" "byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeHtml(c.in), c.out) << c.in;
}

// A card drawn as a rectangle of one colour, numbered `id`, showing `picture`
// when given.
std::shared_ptr<const ReportCard> Card(int id, int red = 200, std::shared_ptr<const PagePicture> picture = nullptr) {
  auto card = std::make_shared<ReportCard>();
  card->id = id;
  card->svg.markup = "<svg viewBox=\"0 0 80 40\"><rect width=\"80\" height=\"40\" fill=\"" +
                     QColor(red, 210, 220).name().toStdString() + "\"/></svg>";
  card->svg.width = 80;
  card->svg.height = 40;
  if (picture) card->pictures.push_back(std::move(picture));
  card->comparison = true;
  return card;
}

// A row whose every text comes from a hostile layout.
ReportLayout HostileLayout() {
  // The closing quotes matter as much as the tags: a path also lands in attribute values such as
  // an image's alt text, where a raw quote of either kind could end the value and let the rest
  // become attributes.
  const std::string evil = "<img src=x onerror=alert(1)><script>alert(2)</script>\"'";
  ReportLayout layout;
  layout.path = "layouts/" + evil + ".qbd";
  layout.output = "out/" + evil + ".qbd";
  layout.layoutName = evil;
  layout.version = "Quorbi Plus 6.5";
  layout.outcome = ReportOutcome::kFailed;
  layout.warnings = {evil};
  layout.problems = {layout.path + ": Cannot open the QBD 6.5: graphics/" + evil + ": the file does not exist"};
  // The numbers are the object, its kind, and the value before and after. A legacy font size
  // counts half points and a 7.0 size whole points, so 11 to 6 is a step from 5.5 pt to 6 pt.
  layout.changes.changes.push_back({3, 1, "FontSize", 11, std::int32_t{6}, "font-size scale"});
  layout.changes.dropped.push_back({"data field", 10, std::nullopt, std::nullopt, evil});
  layout.changes.pictures.push_back({0, evil, evil + ".png", "png", 12, 8, 345, 1});
  return layout;
}

TEST(HtmlReport, NothingALayoutNamesBecomesMarkup) {
  ReportPage page;
  page.title = "Conversion of <1> layout";
  page.summary = "0 converted, 1 failed, 0 skipped";
  page.rows.push_back(ReportRow(HostileLayout()));
  const std::string html = ReportHtml(page);

  EXPECT_EQ(Count(html, "<script"), 1u) << "the page's own script only";
  EXPECT_EQ(Count(html, "<img src=x"), 0u);
  EXPECT_EQ(Count(html, "<img"), 0u) << "cards are SVG, and this row has none";
  EXPECT_NE(html.find("&lt;script&gt;alert(2)&lt;/script&gt;&quot;&#39;"), std::string::npos);
  EXPECT_NE(html.find("<title>Conversion of &lt;1&gt; layout</title>"), std::string::npos);
  // The page may load nothing from anywhere, and run no script but its own.
  EXPECT_NE(html.find("content=\"default-src 'none'; img-src data:;"), std::string::npos);
}

// Two layouts whose names differ only in a byte that is not UTF-8 (names
// made on a Latin-1 system) are told apart on the page.
TEST(HtmlReport, NamesThatDifferInABadByteStayApart) {
  ReportPage page;
  page.title = "Check of 2 layouts";
  // \xE9 and \xE8 are followed by a dot here, so neither is part of a valid UTF-8 sequence. The
  // outcome kProblems puts each layout in the list above the rows as well, which gives two places
  // where the names could merge.
  for (const char* name : {"layouts/caf\xE9.qbd", "layouts/caf\xE8.qbd"}) {
    ReportLayout layout;
    layout.path = name;
    layout.outcome = ReportOutcome::kProblems;
    layout.problems = {layout.path + ": not a layout"};
    page.rows.push_back(ReportRow(layout));
  }
  const std::string html = ReportHtml(page);
  EXPECT_EQ(Count(html, "<span class=\"name\">layouts/caf\\xE9.qbd</span>"), 1u);
  EXPECT_EQ(Count(html, "<span class=\"name\">layouts/caf\\xE8.qbd</span>"), 1u);
  // The anchors r0 and r1 number the rows in the order in which they were pushed.
  EXPECT_NE(html.find("<a href=\"#r0\">layouts/caf\\xE9.qbd</a>"), std::string::npos);
  EXPECT_NE(html.find("<a href=\"#r1\">layouts/caf\\xE8.qbd</a>"), std::string::npos);
  // U+FFFD is the usual replacement for a bad byte. Had it been used here, both names would read
  // the same.
  EXPECT_EQ(Count(html, "\xEF\xBF\xBD"), 0u);
  // QString turns each malformed sequence into U+FFFD, so the round trip gives back the same bytes
  // only if the whole page was well-formed.
  EXPECT_TRUE(QString::fromStdString(html).toStdString() == html) << "the page is valid UTF-8";
}

// The text between `open` and the next `close` after it, or "" without one.
std::string Between(const std::string& text, const std::string& open, const std::string& close) {
  // `close` is looked for only after the end of `open`, so an earlier occurrence is passed over.
  // An empty result can mean a missing marker or nothing between the two, which is why callers
  // that need content assert that it is not empty.
  const auto start = text.find(open);
  if (start == std::string::npos) return "";
  const auto end = text.find(close, start + open.size());
  if (end == std::string::npos) return "";
  return text.substr(start + open.size(), end - start - open.size());
}

// A hash source in a Content-Security-Policy is the base64 of the digest, inside single quotes.
// The browser hashes the exact bytes between the tags, so `text` must keep all its white space and
// line breaks.
std::string Sha256Source(const std::string& text) {
  const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha256);
  return "'sha256-" + digest.toBase64().toStdString() + "'";
}

// The policy allows the page's one script and its one style sheet by their
// hashes, and nothing inline besides: no 'unsafe-inline'.
TEST(HtmlReport, ThePolicyAllowsTheScriptAndStyleOfThePageByTheirHashes) {
  ReportPage page;
  page.title = "Conversion of 1 layout";
  page.rows.push_back(ReportRow(HostileLayout()));
  const std::string html = ReportHtml(page);
  // The policy itself quotes its keywords and hashes with single quotes, so the first double quote
  // after the marker is the end of the attribute.
  const std::string policy = Between(html, "<meta http-equiv=\"Content-Security-Policy\" content=\"", "\"");
  const std::string script = Between(html, "<script>", "</script>");
  const std::string style = Between(html, "<style>", "</style>");
  // Without these two checks, a page whose script or style was empty could still agree with a
  // policy that holds the hash of nothing.
  ASSERT_FALSE(script.empty());
  ASSERT_FALSE(style.empty());
  // The policy is compared whole rather than searched, so one more source or directive in it fails
  // the test too.
  EXPECT_EQ(policy, "default-src 'none'; img-src data:; style-src " + Sha256Source(style) + "; script-src " +
                        Sha256Source(script));
  EXPECT_EQ(Count(html, "unsafe-inline"), 0u);
  EXPECT_EQ(Count(html, "<script"), 1u);
  EXPECT_EQ(Count(html, "<style"), 1u);
  EXPECT_EQ(Count(html, " style=\""), 0u) << "a style attribute would need 'unsafe-inline'";
}

TEST(HtmlReport, ThePageHoldsSummaryFiltersRowsFailuresAndTheLargeView) {
  ReportLayout converted;
  converted.path = "layouts/a.qbd";
  converted.output = "out/a.qbd";
  converted.outcome = ReportOutcome::kConverted;
  converted.warnings = {"Warning: widened"};
  converted.changes.changes.push_back({1, 8, "Width", 2500, 2910.0, "webcam picture widened to 2910 : 3600"});
  converted.card = Card(0);
  ReportLayout failed;
  failed.path = "layouts/b.qbd";
  failed.outcome = ReportOutcome::kFailed;
  failed.problems = {"layouts/b.qbd: Cannot open the QBD 6.5: photo.jpg: the file does not exist"};
  ReportLayout skipped;
  skipped.path = "layouts/c.qbd";
  skipped.outcome = ReportOutcome::kSkipped;

  ReportPage page;
  page.title = "Conversion of 3 layouts";
  page.summary = "1 converted, 1 failed, 1 skipped";
  for (const auto* layout : {&converted, &failed, &skipped}) page.rows.push_back(ReportRow(*layout));
  const std::string html = ReportHtml(page);

  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(html.find("<p class=\"headline\">1 converted, 1 failed, 1 skipped</p>"), std::string::npos);
  for (const char* filter : {"all", "changed", "failed", "warned", "skipped"}) {
    EXPECT_NE(html.find(std::string("data-f=\"") + filter + "\""), std::string::npos) << filter;
  }
  EXPECT_NE(html.find("<input id=\"search\" type=\"search\""), std::string::npos);
  // One row each, classed for the filters, in order.
  const auto a = html.find("<section id=\"r0\" class=\"row o-converted changed warned\">");
  const auto b = html.find("<section id=\"r1\" class=\"row o-failed failed\">");
  const auto c = html.find("<section id=\"r2\" class=\"row o-skipped skipped\">");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(c, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  // The failure is listed above the rows, with its cause and a link to its row.
  EXPECT_NE(html.find("<section id=\"failures\"><h2>Failures</h2><ol><li><a href=\"#r1\">layouts/b.qbd</a>: Cannot "
                      "open the QBD 6.5: photo.jpg: the file does not exist</li></ol>"),
            std::string::npos);
  EXPECT_LT(html.find("id=\"failures\""), a);
  // The card's drawing is in its row, shown 320 pixels wide.
  EXPECT_NE(html.find("<figure><svg id=\"c0\" class=\"card\" role=\"img\" aria-label=\"layouts/a.qbd, before and "
                      "after\" width=\"320\" height=\"160\" data-w=\"80\" viewBox=\"0 0 80 40\"><rect"),
            std::string::npos);
  // Each change in the words of the change report.
  const auto changes =
      html.find("<details class=\"changes\" open><summary>1 noticeable change</summary><ul><li>object 1");
  ASSERT_NE(changes, std::string::npos) << html.substr(html.find("<details"), 200);
  EXPECT_LT(html.find("widened to 2910 : 3600", changes), html.find("</details>", changes));
  EXPECT_NE(html.find("<dialog id=\"large\">"), std::string::npos);
  EXPECT_EQ(Count(html, "http:") + Count(html, "https:") + Count(html, "src=\"file:"), 0u);
}

TEST(HtmlReport, PicturesAreEmbeddedAsJpegUnlessTheyHaveAlpha) {
  QImage flat(200, 100, QImage::Format_ARGB32);
  // An alpha of 128 makes the picture half transparent, which JPEG could not keep.
  flat.fill(QColor(0, 0, 255, 128));
  const ReportPicture withAlpha = EmbedPicture(flat);
  EXPECT_EQ(withAlpha.dataUri.rfind("data:image/png;base64,", 0), 0u) << "JPEG has no alpha";
  // In a data URI the payload starts right after the first comma. Decoding it shows that the bytes
  // are a real image of the original size, not just a correct prefix.
  const QImage back = QImage::fromData(
      QByteArray::fromBase64(QByteArray::fromStdString(withAlpha.dataUri.substr(withAlpha.dataUri.find(',') + 1))));
  EXPECT_EQ(back.size(), QSize(200, 100));
  EXPECT_EQ(withAlpha.width, 200);

  QImage noise(200, 100, QImage::Format_RGB32);
  for (int y = 0; y < 100; ++y) {
    // RGB32 has no alpha channel, so JPEG is allowed. The pixels vary in all three channels: at
    // (3, 2) red is 111 + 22 = 133, green is 6 and blue is 1.
    for (int x = 0; x < 200; ++x) noise.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * y) % 256, (x ^ y) % 256));
  }
  EXPECT_EQ(EmbedPicture(noise).dataUri.rfind("data:image/jpeg;base64,", 0), 0u);
  // A null image has nothing to encode and gives an empty URI.
  EXPECT_TRUE(EmbedPicture(QImage()).dataUri.empty());
}

// Only what a person sees on a printed card counts as a change; the rest is
// listed, folded, as slight changes.
TEST(HtmlReport, NoticeableChangesAreShownAndSlightOnesFolded) {
  ReportLayout slight;
  slight.path = "layouts/slight.qbd";
  slight.outcome = ReportOutcome::kConverted;
  slight.changes.changes.push_back({1, 2, "Width", 1000, 1052.916668, "picture enlarged by two screen pixels"});
  ReportLayout noticeable = slight;
  noticeable.path = "layouts/noticeable.qbd";
  noticeable.changes.changes.push_back({2, 1, "FontSize", 13, std::int32_t{6}, "7.0 font sizes are whole points"});

  const ReportRowHtml a = ReportRow(slight);
  EXPECT_EQ(a.attributes, "class=\"row o-converted\"") << "no noticeable change";
  EXPECT_EQ(a.html.find("<details class=\"changes\""), std::string::npos);
  EXPECT_NE(a.html.find("<details class=\"slight\"><summary>1 slight change (under 0.5 pt and 1 mm)</summary><ul>"
                        "<li>object 1 (single picture): width 10 mm \u2192 10.53 mm"),
            std::string::npos)
      << a.html;

  const ReportRowHtml b = ReportRow(noticeable);
  EXPECT_EQ(b.attributes, "class=\"row o-converted changed\"");
  EXPECT_NE(b.html.find("<details class=\"changes\" open><summary>1 noticeable change</summary><ul><li>object 2 "
                        "(text): font size 6.5 pt \u2192 6 pt"),
            std::string::npos)
      << b.html;
  EXPECT_NE(b.html.find("<details class=\"slight\"><summary>1 slight change"), std::string::npos);
  EXPECT_NE(b.html.find("<span class=\"line\"><span>1 noticeable change</span></span>"), std::string::npos)
      << "the line of the table view";
}

// The head says when, by which version, from where to where, and counts
// layouts apart from files that are no layout; rows are headed by their path
// below what was given.
TEST(HtmlReport, TheHeadSaysWhenWhatAndWhereAndRowsTheirRelativePath) {
  ReportPage page;
  page.title = "Conversion of 3 layouts";
  page.headline = "2 converted, 0 failed, 1 skipped";
  page.date = "2026-12-18 11:47 UTC";
  page.version = "1.2.3";
  page.sources = {"/home/a/Schule", "/home/a/more.qbd"};
  page.destination = "/home/a/out";
  for (const char* heading : {"Klasse 5a/Besucher.qbd", "Klasse 5b/Besucher.qbd"}) {
    ReportLayout layout;
    layout.path = std::string("/home/a/Schule/") + heading;
    layout.heading = heading;
    layout.version = "Quorbi Plus 6.5";
    layout.outcome = ReportOutcome::kConverted;
    page.rows.push_back(ReportRow(layout));
  }
  ReportLayout notes;
  notes.path = "/home/a/Schule/notes.qbd";
  notes.heading = "notes.qbd";
  notes.noLayout = true;
  notes.outcome = ReportOutcome::kSkipped;
  page.rows.push_back(ReportRow(notes));
  const std::string html = ReportHtml(page);
  EXPECT_NE(html.find("<p class=\"facts\"><span>2026-12-18 11:47 UTC</span><span>qbdconvert 1.2.3</span>"
                      "<span>from /home/a/Schule, /home/a/more.qbd</span><span>to /home/a/out</span>"
                      "<span>2 layouts, 1 file that is no layout</span></p>"),
            std::string::npos)
      << html.substr(html.find("<header>"), 600);
  EXPECT_NE(html.find("<span class=\"name\">Klasse 5a/Besucher.qbd</span>"), std::string::npos);
  EXPECT_NE(html.find("<span class=\"name\">Klasse 5b/Besucher.qbd</span>"), std::string::npos);
  EXPECT_NE(html.find("<span class=\"path\">/home/a/Schule/Klasse 5a/Besucher.qbd</span>"), std::string::npos);
  EXPECT_NE(html.find("<button type=\"button\" id=\"view\""), std::string::npos) << "the table view";
  EXPECT_EQ(ReportDate().size(), std::string("2026-12-18 11:47 UTC").size());
}

// A check's page words what will happen: its own filters, problems first,
// and an output that exists already is no failure.
TEST(HtmlReport, ACheckPageListsProblemsFirstAndSkipsAreNoFailures) {
  ReportPage page;
  page.kind = ReportKind::kCheck;
  page.title = "Check of 3 files";
  page.headline = "1 layout will fail, 1 will be skipped: converted earlier, 1 will be converted";
  const struct {
    const char* path;
    ReportOutcome outcome;
    const char* problem;
  } layouts[] = {{"a.qbd", ReportOutcome::kReady, ""},
                 {"b.qbd", ReportOutcome::kWillBeSkipped, "its output out/b.qbd exists already"},
                 {"c.qbd", ReportOutcome::kProblems, "object 1, picture \"x.png\": the file does not exist"}};
  for (const auto& l : layouts) {
    ReportLayout layout;
    layout.path = l.path;
    layout.version = "Quorbi Plus 6.2";
    layout.outcome = l.outcome;
    // An empty text in the table means that there is no problem. Storing it would give the layout
    // a problem without words.
    if (*l.problem != '\0') layout.problems = {l.problem};
    page.rows.push_back(ReportRow(layout));
  }
  const std::string html = ReportHtml(page);
  for (const char* filter : {"data-f=\"failed\" aria-pressed=\"false\">Problems", "data-f=\"skip\" aria-pressed=\"false\">Will be skipped",
                             "data-f=\"ready\" aria-pressed=\"false\">Ready"}) {
    EXPECT_NE(html.find(filter), std::string::npos) << filter;
  }
  EXPECT_EQ(html.find("data-f=\"changed\""), std::string::npos) << "a conversion's filter";
  EXPECT_NE(html.find("<p class=\"headline\">1 layout will fail, 1 will be skipped: converted earlier"), std::string::npos);
  EXPECT_NE(html.find("<section id=\"failures\"><h2>Problems</h2><ol><li><a href=\"#r2\">c.qbd</a>: object 1"),
            std::string::npos);
  // b.qbd carries a problem text as well, so it is the outcome, not the presence of a text, that
  // decides what is listed here.
  EXPECT_EQ(Count(html, "<li><a href="), 1u) << "the output that exists is not a problem";
  // The anchors keep the order of pushing, a as r0 to c as r2, while the sections appear in the
  // opposite order. Links to a row therefore hold however the page sorts its rows.
  const auto c = html.find("<section id=\"r2\" class=\"row o-problems failed\">");
  const auto b = html.find("<section id=\"r1\" class=\"row o-skip skip\">");
  const auto a = html.find("<section id=\"r0\" class=\"row o-ready ready\">");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(b, std::string::npos);
  ASSERT_NE(c, std::string::npos);
  EXPECT_LT(c, b);
  EXPECT_LT(b, a);
  EXPECT_NE(html.find("<span class=\"badge skip\">will be skipped</span>"), std::string::npos);
}

// Identical layouts are drawn once and their card is on the page once; the
// large view has a picture of its own.
TEST(HtmlReport, IdenticalCardsAreDrawnOnceAndHeldOnce) {
  ReportCards cards;
  int drawn = 0;
  const auto draw = [&] {
    ++drawn;
    return *Card(-1, 100 * drawn);
  };
  const auto first = cards.Get("key a", draw);
  const auto again = cards.Get("key a", draw);
  const auto other = cards.Get("key b", draw);
  EXPECT_EQ(drawn, 2);
  EXPECT_EQ(first, again);
  EXPECT_EQ(first->id, 0);
  EXPECT_EQ(other->id, 1);

  ReportPage page;
  page.title = "Conversion of 5 layouts";
  // Cards drawn for one row alone (a layout that failed) are not numbered:
  // each goes with its own row.
  const auto alone = Card(-1, 10);
  const auto alsoAlone = Card(-1, 250);
  for (const auto& card : {first, again, other, alone, alsoAlone}) {
    ReportLayout layout;
    layout.path = "x.qbd";
    layout.outcome = ReportOutcome::kConverted;
    layout.card = card;
    page.rows.push_back(ReportRow(layout));
  }
  const std::string html = ReportHtml(page);
  EXPECT_EQ(Count(html, first->svg.markup.substr(4)), 1u) << "the first row holds the drawing";
  EXPECT_EQ(Count(html, "<svg id=\"c0\""), 1u);
  EXPECT_EQ(Count(html, "data-card=\"c0\"></svg>"), 1u) << "the second names it";
  EXPECT_EQ(Count(html, "<svg id=\"c1\""), 1u);
  EXPECT_EQ(Count(html, alone->svg.markup.substr(4)), 1u);
  EXPECT_EQ(Count(html, alsoAlone->svg.markup.substr(4)), 1u);
  EXPECT_EQ(Count(html, "data-w=\"80\""), 5u) << "the drawing's own width, for the large view";

  // Once the page holds a card, the store lets go of its drawing.
  cards.Written(0);
  const auto later = cards.Get("key a", draw);
  EXPECT_EQ(drawn, 2);
  EXPECT_EQ(later->id, 0);
  EXPECT_TRUE(later->svg.markup.empty());
  EXPECT_EQ(later->svg.width, 80);
}

// A picture that several cards show is on the page once, before the first
// card that shows it, as the symbol every card uses.
TEST(HtmlReport, APictureManyCardsShowIsHeldOnce) {
  auto picture = std::make_shared<PagePicture>();
  picture->id = "p0123456789abcdef";
  picture->picture = {"data:image/png;base64,AAAA", 60, 80};
  ReportPage page;
  for (int k = 0; k < 3; ++k) {
    ReportLayout layout;
    layout.path = std::to_string(k) + ".qbd";
    layout.outcome = ReportOutcome::kConverted;
    layout.card = Card(-1, 10 * k, picture);
    page.rows.push_back(ReportRow(layout));
  }
  const std::string html = ReportHtml(page);
  EXPECT_EQ(Count(html, "data:image/png;base64,AAAA"), 1u);
  const auto symbol = html.find("<svg class=\"pics\" aria-hidden=\"true\"><symbol id=\"p0123456789abcdef\" "
                                "viewBox=\"0 0 60 80\" preserveAspectRatio=\"none\"><image width=\"60\" "
                                "height=\"80\"");
  ASSERT_NE(symbol, std::string::npos);
  EXPECT_LT(symbol, html.find("class=\"card\""));
}

// A card that could not be drawn says why in its place, escaped.
TEST(HtmlReport, ACardThatCouldNotBeDrawnSaysWhy) {
  auto card = std::make_shared<ReportCard>();
  card->failure = "The card could not be drawn: <font> is missing";
  ReportLayout layout;
  layout.path = "x.qbd";
  layout.outcome = ReportOutcome::kConverted;
  layout.card = card;
  ReportPage page;
  page.rows.push_back(ReportRow(layout));
  const std::string html = ReportHtml(page);
  EXPECT_EQ(Count(html, "<figure><div class=\"nopic\">The card could not be drawn: &lt;font&gt; is missing</div>"),
            1u);
  EXPECT_EQ(Count(html, "data-card="), 0u);
  EXPECT_EQ(Count(html, "class=\"card\""), 0u);
}

// A card is the drawing of the pixels as SVG: the same places at the large
// resolution, the layout's text escaped, each picture a symbol of the page's
// made small once for all the cards that show it.
TEST(HtmlReport, ACardIsDrawnAsSvgWithItsPicturesHeldOnce) {
  CardLayout layout;
  layout.version = "6.5";
  layout.objects.push_back({1, 1, ObjectRole::kText, 500, 500, 7000, 800, "Besucher <b>&amp;</svg>\x01", 12, 0, {}});
  layout.objects.push_back({2, 2, ObjectRole::kPicture, 500, 2000, 1800, 2400, "photo.jpg", 0, 0, {{-1, "photo.jpg"}}});
  QImage photo(1000, 800, QImage::Format_RGB32);
  photo.fill(QColor(200, 120, 40));
  RenderOptions pictures;
  pictures.graphicsPicture = [&](std::string_view) { return photo; };
  ReportPictures shelf;
  const ReportCard card = DrawReportCard(layout, nullptr, {}, pictures, shelf);
  ASSERT_TRUE(card.failure.empty()) << card.failure;
  const QImage pixels = RenderCard(layout, [&] {
    RenderOptions at = pictures;
    at.dpi = kReportLargeDpi;
    return at;
  }());
  EXPECT_EQ(card.svg.width, pixels.width());
  EXPECT_EQ(card.svg.height, pixels.height());
  const std::string& svg = card.svg.markup;
  EXPECT_EQ(svg.rfind("<svg viewBox=\"0 0 " + std::to_string(pixels.width()) + " " + std::to_string(pixels.height()) +
                          "\">", 0),
            0u);
  EXPECT_NE(svg.find(">Besucher &lt;b&gt;&amp;amp;&lt;/svg&gt; </text>"), std::string::npos) << svg;
  EXPECT_EQ(Count(svg, "<svg"), 3u) << "the card, its clip and the text's clip";
  // The picture: 18 x 24 mm at 160 dpi, its symbol named by its pixels.
  ASSERT_EQ(card.pictures.size(), 1u);
  const PagePicture& held = *card.pictures.front();
  EXPECT_NE(svg.find("<use href=\"#" + held.id + "\" x=\""), std::string::npos);
  EXPECT_NE(svg.find("width=\"113.4\" height=\"151.2\"/>"), std::string::npos) << svg;
  EXPECT_EQ(held.picture.width, 1000) << "the symbol's view box is the picture as drawn";
  const QImage embedded = QImage::fromData(QByteArray::fromBase64(
      QByteArray::fromStdString(held.picture.dataUri.substr(held.picture.dataUri.find(',') + 1))));
  EXPECT_EQ(embedded.size(), QSize(kReportPictureSidePixels, kReportPictureSidePixels * 800 / 1000));
  // Another card showing the same pixels shares the page's picture; other pixels get their own.
  EXPECT_EQ(DrawReportCard(layout, nullptr, {}, pictures, shelf).pictures.front(), card.pictures.front());
  photo.fill(QColor(10, 120, 40));
  EXPECT_NE(DrawReportCard(layout, nullptr, {}, pictures, shelf).pictures.front()->id, held.id);

  // The key tells different layouts and different pictures apart.
  const std::string key = ReportCardKey(layout, nullptr, {}, {"logo.png:1:2"});
  EXPECT_EQ(key, ReportCardKey(layout, nullptr, {}, {"logo.png:1:2"}));
  EXPECT_NE(key, ReportCardKey(layout, nullptr, {}, {"logo.png:1:3"}));
  EXPECT_NE(key, ReportCardKey(layout, &layout, {}, {"logo.png:1:2"}));
  CardLayout moved = layout;
  moved.objects[0].left += 1;
  EXPECT_NE(key, ReportCardKey(moved, nullptr, {}, {"logo.png:1:2"}));
}

}  // namespace
}  // namespace qbd
