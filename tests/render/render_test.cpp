// Card pictures: layouts built in the test, pictures injected, pixels checked.
//
// At 254 dpi one pixel is a tenth of a millimetre, ten hundredths; the card
// sits on a margin of 3 mm, so the layout point (x, y) lands on the pixel
// ((x + 300) / 10, (y + 300) / 10).

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRawFont>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "render/render.hpp"
#include "render/run_review.hpp"
#include "support/legacy_builder.hpp"

namespace qbd {
namespace {

using test::Legacy2002;
using test::Legacy62;
using test::Legacy65;

// gtest runs SetUp once before the first test and TearDown once after the last, so the tests here
// share a single application object. Qt's font and painting code needs a QGuiApplication to exist
// before any card is drawn.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The platform plugin is chosen while QGuiApplication is being constructed, so the variable
    // has to be set before the next line. A value already in the environment wins; otherwise the
    // offscreen plugin lets the tests run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
  }
  // The application is destroyed here, while main is still running, rather than along with static
  // objects at exit.
  void TearDown() override { app_.reset(); }

 private:
  // QGuiApplication keeps a reference to argc and the argv pointer, so these have to live as long
  // as it does. Members are destroyed in reverse order of declaration, which is why app_ stands
  // last.
  int argc_ = 1;
  // Eleven characters and the closing null fill the twelve bytes. It is an array and not a literal
  // because argv needs a writable char*.
  char name_[12] = "render_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> app_;
};
// The variable exists only to make the call run during static initialisation, before the tests
// start. gtest takes ownership of the environment and deletes it itself.
[[maybe_unused]] const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

constexpr int kDpi = 254;
// 3 mm are 300 hundredths, and at ten hundredths to the pixel that makes 30.
constexpr int kMarginPx = 30;
// The card is 8560 hundredths wide, which gives 856 pixels, or 916 with both margins.
constexpr int kStandardWidthPx = 856 + 2 * kMarginPx;
constexpr int kStandardHeightPx = 540 + 2 * kMarginPx;  // 5398 rounded up

// Neither picture source is set, so a picture object drawn with these options has nowhere to get
// its image. Tests that need pictures add graphicsPicture or embeddedPicture to the returned copy.
RenderOptions Options() {
  RenderOptions options;
  options.dpi = kDpi;
  return options;
}

// Pixel rectangle of a layout rectangle in hundredths of a millimetre.
QRect Px(int left, int top, int width, int height) {
  // Integer division is exact as long as the values are multiples of ten, as they are in these
  // tests. Px(2000, 1000, 2000, 1000) gives the corner (230, 130) and the size 200 x 100.
  return QRect((left + 300) / 10, (top + 300) / 10, width / 10, height / 10);
}

// Far smaller than the boxes it is drawn in, so a filled box shows that the picture was scaled up.
// Its sides are 2 to 1, which matters where the box has another shape.
QImage Solid(QColor colour) {
  QImage image(8, 4, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// Each channel is compared by itself. For pure red blended over white, green and blue are 255 x (1
// - coverage), so the default tolerance of 40 accepts pixels covered to about 84 percent or more
// and leaves fainter edge pixels out.
bool Near(QRgb pixel, QColor colour, int tolerance = 40) {
  return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
         std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// Pixels of `image` close to `colour`, counted inside and outside `area`.
struct Count {
  int inside = 0;
  int outside = 0;
};
Count CountColour(const QImage& image, QColor colour, const QRect& area) {
  Count count;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // The conditional picks which counter to raise, so a matching pixel is counted exactly once.
      if (Near(image.pixel(x, y), colour)) (area.contains(x, y) ? count.inside : count.outside) += 1;
    }
  }
  return count;
}

// The box around the pixels in which two pictures differ, within columns
// [from, to).
QRect Difference(const QImage& a, const QImage& b, int from, int to) {
  // A null rectangle united with another gives the other, so the box starts at the first differing
  // pixel. If nothing differs it stays null and compares equal to QRect(). Both pictures must have
  // the same size, because the loop bounds come from `a` and the caller.
  QRect box;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = from; x < to; ++x) {
      if (a.pixel(x, y) != b.pixel(x, y)) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

// ---- What LayoutOf reads from each record type ----

TEST(LayoutOf, LegacyObjectsKeepTheirPlaceFontColourAndText) {
  Legacy65 doc;
  doc.layoutName("  Member  ");
  // Slot 4 is the only one filled, so the object comes out at index 0 while its slot number stays
  // 4. The negative left and height must pass through unchanged: LayoutOf reports what is stored
  // and leaves bounds to the drawing.
  doc.object(4).kind(1).text("Hello  ").fontSize(24).left(-5).top(7).width(300).height(-40).color1(255);
  const CardLayout layout = LayoutOf(doc.raw());
  EXPECT_EQ(layout.version, "6.5");
  EXPECT_EQ(layout.name, "Member");
  ASSERT_EQ(layout.objects.size(), 1u) << "slots of kind 0 are no objects";
  const LayoutObject& o = layout.objects[0];
  EXPECT_EQ(o.slot, 4);
  EXPECT_EQ(o.role, ObjectRole::kText);
  EXPECT_EQ(o.text, "Hello");
  EXPECT_EQ(o.fontPoints, 12) << "a legacy size counts half points";
  EXPECT_EQ(o.color, 255u);
  EXPECT_EQ(o.left, -5);
  EXPECT_EQ(o.top, 7);
  EXPECT_EQ(o.width, 300);
  EXPECT_EQ(o.height, -40);
}

TEST(LayoutOf, PictureKindsAndNamesFollowTheVersion) {
  Legacy2002 v2002;
  v2002.object(1).kind(10).text("ten.png");
  // Index 5 is the last name a 2002 set may use and index 6 the first it must ignore. The spaces
  // around a.png check trimming, and the blank entries between the names must not appear as
  // pictures.
  v2002.object(2).kind(3).blankPictureFiles().pictureFile(1, " a.png ").pictureFile(5, "f.png").pictureFile(6, "g.png");
  Legacy62 v62;
  v62.object(27).kind(10).text(" ten.png ");
  v62.object(3).kind(3).blankPictureFiles().pictureFile(9, "j.png");
  Legacy65 v65;
  v65.object(1).kind(2).text("  ");
  v65.object(2).kind(8).height(3600);
  v65.object(3).kind(9);

  // Looks up by slot because the position in the list depends on how many slots are filled. A
  // failed lookup is recorded without stopping, and the empty object returned lets the other rows
  // still be checked.
  const auto find = [](const CardLayout& layout, int slot) {
    for (const auto& o : layout.objects) {
      if (o.slot == slot) return o;
    }
    ADD_FAILURE() << "no object in slot " << slot;
    return LayoutObject{};
  };
  const auto names = [](const LayoutObject& o) {
    std::vector<std::string> out;
    for (const auto& ref : o.pictures) out.push_back(ref.storedName);
    return out;
  };
  const struct {
    const char* name;
    LayoutObject object;
    ObjectRole role;
    std::vector<std::string> names;
  } rows[] = {
      {"2002 kind 10 is no picture", find(LayoutOf(v2002.raw()), 1), ObjectRole::kText, {}},
      {"2002 set reads names 0 to 5", find(LayoutOf(v2002.raw()), 2), ObjectRole::kPicture, {"a.png", "f.png"}},
      {"6.2 kind 10 names its picture, slot 27 too", find(LayoutOf(v62.raw()), 27), ObjectRole::kPicture, {"ten.png"}},
      {"6.2 set reads names 0 to 9", find(LayoutOf(v62.raw()), 3), ObjectRole::kPicture, {"j.png"}},
      {"blank single picture names none", find(LayoutOf(v65.raw()), 1), ObjectRole::kPicture, {}},
      {"webcam", find(LayoutOf(v65.raw()), 2), ObjectRole::kWebcam, {}},
      {"kind 9 without text", find(LayoutOf(v65.raw()), 3), ObjectRole::kPlaceholder, {}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(row.object.role, row.role) << row.name;
    EXPECT_EQ(names(row.object), row.names) << row.name;
  }
}

TEST(LayoutOf, Document70DrawsItsFontScaleAndEmbeddedNumbers) {
  // make_unique value-initialises the record, so only the fields set below matter. Slots left
  // untouched yield no objects, as the count of three further down confirms.
  auto doc = std::make_unique<Document70>();
  doc->Header.LayoutName.Assign("New");
  BadgeObject70& text = doc->Objects[1];
  text.Kind = 1;
  text.Text.Assign("Name");
  text.FontSize = 12;
  // 7.0 coordinates are doubles. This fraction has to arrive unrounded, which the exact comparison
  // below checks.
  text.Width = 1052.916668;
  BadgeObject70& set = doc->Objects[2];
  set.Kind = 3;
  // An element of -1 stands for no picture. After the fill only elements 3 and 7 hold numbers, and
  // they must come out as 4 and 5 in element order.
  set.PictureSlots.fill(-1);
  set.PictureSlots[3] = 4;
  set.PictureSlots[7] = 5;
  BadgeObject70& single = doc->Objects[3];
  single.Kind = 10;
  single.PictureSlots.fill(-1);
  single.PictureSlots[1] = 6;  // a single picture uses element 0 only

  const CardLayout layout = LayoutOf(*doc);
  EXPECT_EQ(layout.version, "7.0");
  ASSERT_EQ(layout.objects.size(), 3u);
  EXPECT_EQ(layout.objects[0].fontPoints, 12) << "a 7.0 size counts points";
  EXPECT_EQ(layout.objects[0].width, 1052.916668);
  ASSERT_EQ(layout.objects[1].pictures.size(), 2u);
  EXPECT_EQ(layout.objects[1].pictures[0].number, 4);
  EXPECT_EQ(layout.objects[1].pictures[1].number, 5);
  EXPECT_TRUE(layout.objects[2].pictures.empty());
}

// ---- RenderCard ----

TEST(RenderCard, TextIsDrawnInItsColourInsideItsRectangleOnly) {
  const struct {
    std::int32_t color1;
    // The stored colour has red in its lowest byte, the reverse of Qt's 0xRRGGBB: 255 is red,
    // 65280 (0xFF00) is green and 16711680 (0xFF0000) is blue. Red and blue swapped would fail the
    // first and last rows.
    QColor colour;
  } rows[] = {{255, QColor(255, 0, 0)}, {65280, QColor(0, 255, 0)}, {16711680, QColor(0, 0, 255)}};
  for (const auto& row : rows) {
    Legacy2002 doc;
    // Far wider than its box: the text must be cut at the box's edges.
    doc.object(1).kind(1).text("WWWWWWWWWWWWWWWWWWWW").fontSize(36).color1(row.color1);
    doc.object(1).left(1000).top(1000).width(3000).height(1500);
    const QImage image = RenderCard(LayoutOf(doc.raw()), Options());
    ASSERT_EQ(image.size(), QSize(kStandardWidthPx, kStandardHeightPx));
    const Count count = CountColour(image, row.colour, Px(1000, 1000, 3000, 1500));
    // The box has 300 x 150 = 45000 pixels, so 500 only proves that text was drawn. The zero
    // outside is the strict half: one pixel of this colour beyond the box fails the test.
    EXPECT_GT(count.inside, 500) << row.color1;
    EXPECT_EQ(count.outside, 0) << row.color1;
  }
}

// The box around the pixels of `image` close to `colour`.
QRect Ink(const QImage& image, QColor colour) {
  QRect box;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // The wider tolerance takes in edge pixels of red on white from about 61 percent coverage,
      // so the box follows the true outline of the letters closely enough to measure it.
      if (Near(image.pixel(x, y), colour, 100)) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}

TEST(RenderCard, TextIsDrawnAtItsSizeInPoints) {
  // "HHHH" is as tall as DejaVu Sans's capitals: cap height x pixels per em,
  // and at 254 dpi a point is 254 / 72 pixels.
  const struct {
    const char* name;
    bool legacy;
    std::int16_t fontSize;
    double points;
  } rows[] = {
      {"legacy 40, half points", true, 40, 20},
      {"legacy 20", true, 20, 10},
      {"7.0 20, points", false, 20, 20},
      {"7.0 10", false, 10, 10},
  };
  // Legacy 40 and 7.0 20 must both come out at 20 points. LayoutOf does the halving, so RenderCard
  // handles both layouts alike.
  for (const auto& row : rows) {
    CardLayout layout;
    if (row.legacy) {
      Legacy65 doc;
      doc.object(1).kind(1).text("HHHH").fontSize(row.fontSize).color1(255).left(1000).top(1000).width(6000)
          .height(3000);
      layout = LayoutOf(doc.raw());
    } else {
      auto doc = std::make_unique<Document70>();
      BadgeObject70& o = doc->Objects[1];
      o.Kind = 1;
      o.Text.Assign("HHHH");
      o.FontSize = row.fontSize;
      o.Color1 = 255;
      o.Left = 1000;
      o.Top = 1000;
      o.Width = 6000;
      o.Height = 3000;
      layout = LayoutOf(*doc);
    }
    // 20 points give 20 x 254 / 72, about 70.6 pixels per em, and 10 points about 35.3.
    const double pixelsPerEm = row.points * kDpi / 72.0;
    // The same font is loaded directly and unhinted, so the expected sizes come from its own
    // metrics and not from the renderer under test.
    const QRawFont font(QString::fromLatin1(kCardFont), pixelsPerEm, QFont::PreferNoHinting);
    ASSERT_TRUE(font.isValid());
    const QRect ink = Ink(RenderCard(layout, Options()), Qt::red);
    EXPECT_NEAR(ink.height(), font.capHeight(), 1.5) << row.name;
    // Four capitals: their advances, less the side bearings of the first and last.
    const double advances = 4 * font.advancesForGlyphIndexes(font.glyphIndexesForString(QStringLiteral("H")))[0].x();
    EXPECT_NEAR(ink.width(), advances, advances * 0.1) << row.name;
    // The side bearings at both ends carry no ink, so a width equal to the full advances would
    // mean extra spacing or a wrong size.
    EXPECT_LT(ink.width(), advances) << row.name;
  }
}

TEST(RenderCard, MissingPictureNamesItsWholeName) {
  // Names that differ only in their end, or only in their middle, draw
  // differently: neither is cut away, in a box that holds the name wrapped
  // and in one too small for it (shortened in the middle). The label stays
  // inside its box.
  const std::string start = "photographs/members/2024/";
  const std::string middle = "a-rather-long-folder-name-that-goes-on";
  const struct {
    const char* name;
    std::string a, b;
    std::int16_t width, height;
  } rows[] = {
      {"the end, wrapped", start + middle + "/anna.jpg", start + middle + "/anne.jpg", 3000, 2000},
      {"the middle, wrapped", start + "x" + middle + "/anna.jpg", start + "y" + middle + "/anna.jpg", 3000, 2000},
      {"the end, in a small box", start + middle + middle + "/anna.jpg", start + middle + middle + "/anne.jpg", 2000,
       500},
  };
  for (const auto& row : rows) {
    QImage images[2];
    for (int k = 0; k < 2; ++k) {
      Legacy65 doc;
      // Options() has no picture source, so the object is drawn as a label with its name. The two
      // cards differ in that name alone.
      doc.object(1).kind(2).text(k == 0 ? row.a : row.b).left(1000).top(1000).width(row.width).height(row.height);
      images[k] = RenderCard(LayoutOf(doc.raw()), Options());
    }
    EXPECT_NE(images[0], images[1]) << row.name;
    const QRect box = Px(1000, 1000, row.width, row.height);
    const QRect differ = Difference(images[0], images[1], 0, images[0].width());
    // Any difference between the two cards comes from the label, so a difference beyond the box
    // means the label spilled out. One pixel of slack on each side allows for the box's edge.
    EXPECT_TRUE(box.adjusted(-1, -1, 1, 1).contains(differ)) << row.name;
  }
}

TEST(RenderCard, PictureFillsItsRectangle) {
  Legacy62 doc;
  doc.object(2).kind(2).text(" badge.png ").left(2000).top(1000).width(2000).height(1000);
  std::vector<std::string> asked;
  RenderOptions options = Options();
  options.graphicsPicture = [&](std::string_view name) {
    // The name is copied into a string because the view is only relied on during the call. The
    // comparison below then checks two things: the name arrives trimmed, and it is asked for
    // exactly once.
    asked.emplace_back(name);
    return Solid(Qt::green);
  };
  const QImage image = RenderCard(LayoutOf(doc.raw()), options);
  EXPECT_EQ(asked, std::vector<std::string>{"badge.png"});
  const QRect area = Px(2000, 1000, 2000, 1000);
  const Count count = CountColour(image, Qt::green, area);
  // One pixel along each edge may be blended by scaling, so at least 198 x 98 = 19404 of the 200 x
  // 100 pixels must be green.
  EXPECT_GE(count.inside, (area.width() - 2) * (area.height() - 2));
  EXPECT_EQ(count.outside, 0);
}

TEST(RenderCard, EmbeddedPictureComesByItsNumber) {
  auto doc = std::make_unique<Document70>();
  BadgeObject70& o = doc->Objects[5];
  o.Kind = 2;
  o.PictureSlots.fill(-1);
  o.PictureSlots[0] = 1;
  o.Left = 500;
  o.Top = 500;
  o.Width = 1000;
  o.Height = 2000;
  RenderOptions options = Options();
  // Any number but 1 gets a null image, so blue pixels prove that the object asked for the number
  // in its element 0.
  options.embeddedPicture = [](int k) { return k == 1 ? Solid(Qt::blue) : QImage(); };
  const QImage image = RenderCard(LayoutOf(*doc), options);
  const QRect area = Px(500, 500, 1000, 2000);
  // The box is 100 x 200 pixels while the picture is twice as wide as high. Keeping its
  // proportions would cover only 100 x 50, far below the 98 x 198 required, so the picture has to
  // be stretched.
  EXPECT_GE(CountColour(image, Qt::blue, area).inside, (area.width() - 2) * (area.height() - 2));
}

TEST(RenderCard, MissingPictureGivesAPlaceholder) {
  Legacy65 doc;
  doc.object(1).kind(2).text("gone.png").left(1000).top(1000).width(3000).height(2000);
  doc.object(2).kind(3).blankPictureFiles().left(5000).top(1000).width(2000).height(2000);  // names none
  RenderOptions options = Options();
  options.graphicsPicture = [](std::string_view) { return QImage(); };
  // A source that returns a null image and no source at all must lead to the same result: a
  // visible placeholder, also for the set that names no picture.
  for (const RenderOptions& o : {options, Options()}) {  // unavailable, and no source at all
    const QImage image = RenderCard(LayoutOf(doc.raw()), o);
    for (const QRect& area : {Px(1000, 1000, 3000, 2000), Px(5000, 1000, 2000, 2000)}) {
      // Drawn, not left as bare card: a pixel just inside the corner is not white.
      EXPECT_NE(image.pixel(area.left() + 3, area.top() + 8), qRgb(255, 255, 255));
    }
  }
}

TEST(RenderCard, CardGrowsToHoldEveryObject) {
  const struct {
    const char* name;
    std::int16_t left, top;
    QSize size;
  } rows[] = {
      {"beyond the right edge", 9000, 1000, QSize((11000 + 600) / 10, kStandardHeightPx)},
      {"beyond the bottom edge", 1000, 5000, QSize(kStandardWidthPx, (7000 + 600) / 10)},
      {"left of the card", -2000, 1000, QSize((8560 + 2000 + 600) / 10, kStandardHeightPx)},
  };
  for (const auto& row : rows) {
    Legacy65 doc;
    doc.object(1).kind(1).text("MMMMMMMM").fontSize(30).color1(255).left(row.left).top(row.top).width(2000).height(2000);
    const QImage image = RenderCard(LayoutOf(doc.raw()), Options());
    EXPECT_EQ(image.size(), row.size) << row.name;
    EXPECT_GT(CountColour(image, Qt::red, image.rect()).inside, 500) << row.name << ": the text is on the card";
  }
}

TEST(RenderCard, SameInputGivesTheSameBytes) {
  Legacy62 doc;
  doc.object(1).kind(1).text("Éléonore Ünal").fontSize(14).color1(0x336699).left(300).top(300).width(5000).height(700);
  doc.object(2).kind(2).text("p.png").left(300).top(1200).width(1500).height(2000);
  doc.object(3).kind(8).left(6000).top(1200).width(1000).height(3600);
  doc.object(4).kind(1).text("large").fontSize(40).left(2000).top(1500).width(4000).height(1500);
  RenderOptions options = Options();
  options.graphicsPicture = [](std::string_view) { return Solid(QColor(200, 120, 40)); };
  const CardLayout layout = LayoutOf(doc.raw());
  // Other texts in other sizes between the two must not change a pixel.
  const QImage first = RenderComparison(layout, layout, {{1, ""}}, options);
  Legacy65 other;
  other.object(1).kind(1).text("large and small").fontSize(7).width(3000).height(500);
  other.object(2).kind(1).text("large").fontSize(90).top(1000).width(8000).height(4000);
  // The picture is thrown away; the call is made for what it may leave behind in font and glyph
  // caches.
  RenderCard(LayoutOf(other.raw()), options);
  const QImage second = RenderComparison(layout, layout, {{1, ""}}, options);
  ASSERT_EQ(first.size(), second.size());
  EXPECT_EQ(first, second);
}

// The card font is the program's own: a Qt resource, not a file of the
// system, and on the Debian build machine the very file of fonts-dejavu-core,
// so cards keep their pixels.
TEST(CardFont, IsDejaVuSansBuiltIntoTheProgram) {
  const QString name = QString::fromLatin1(kCardFont);
  ASSERT_TRUE(name.startsWith(QStringLiteral(":/"))) << kCardFont;
  QFile resource(name);
  ASSERT_TRUE(resource.open(QIODevice::ReadOnly)) << kCardFont << " is not among the program's resources";
  const QByteArray bytes = resource.readAll();
  // Built from the resource's bytes, so the names below come from the embedded file and not from a
  // system font with the same name. The size of 20 has no bearing on them.
  const QRawFont font(bytes, 20, QFont::PreferNoHinting);
  ASSERT_TRUE(font.isValid());
  EXPECT_EQ(font.familyName(), QStringLiteral("DejaVu Sans"));
  EXPECT_EQ(font.styleName(), QStringLiteral("Book"));
  QFile debian(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  // Where the system file is absent the comparison is skipped and the test rests on the checks
  // above.
  if (debian.open(QIODevice::ReadOnly)) {
    EXPECT_EQ(bytes, debian.readAll()) << "not the file of fonts-dejavu-core";
  }
}

// Cards drawn on many threads at once, each making its font object, come out
// as the one drawn here.
TEST(RenderCard, ThreadsDrawTheSameCard) {
  Legacy65 doc;
  doc.object(1).kind(1).text("Zoë Ångström").fontSize(28).color1(0x204080).left(300).top(300).width(8000)
      .height(1500);
  doc.object(2).kind(2).text("missing.png").left(300).top(2000).width(3000).height(2500);
  const CardLayout layout = LayoutOf(doc.raw());
  const QImage expected = RenderCard(layout, Options());
  std::vector<std::future<QImage>> drawn;
  for (int k = 0; k < 6; ++k) {
    // launch::async forces a real thread; a deferred task would run only inside get() and never
    // report ready. The layout is captured by reference, which holds because these futures wait
    // for their threads when destroyed, and `drawn` is destroyed before `layout`.
    drawn.push_back(std::async(std::launch::async, [&] { return RenderCard(layout, Options()); }));
  }
  for (auto& card : drawn) {
    ASSERT_EQ(card.wait_for(std::chrono::minutes(1)), std::future_status::ready) << "a thread did not finish its card";
    EXPECT_EQ(card.get(), expected);
  }
}

TEST(CardNotDrawn, NamesTheCause) {
  EXPECT_EQ(CardNotDrawn(RenderError("the card font is missing")),
            "The card could not be drawn: the card font is missing");
  // The text of bad_alloc's what() depends on the standard library, so this cause gets fixed
  // words, while a RenderError is quoted as it is.
  EXPECT_EQ(CardNotDrawn(std::bad_alloc()), "The card could not be drawn: not enough memory");
}

TEST(RenderCard, UntrustedGeometryIsBounded) {
  auto doc = std::make_unique<Document70>();
  doc->Objects[1].Kind = 1;
  doc->Objects[1].Text.Assign("x");
  // NaN fails every ordinary comparison, so a plain minimum or maximum may let it through into the
  // size of the image.
  doc->Objects[1].Width = std::numeric_limits<double>::quiet_NaN();
  doc->Objects[2].Kind = 1;
  doc->Objects[2].Text.Assign("y");
  doc->Objects[2].Left = 1e300;
  doc->Objects[2].Width = 1e300;
  doc->Objects[2].Top = -std::numeric_limits<double>::infinity();
  doc->Objects[2].FontSize = 32767;
  RenderOptions options = Options();
  // The lowest resolution accepted keeps the image small even when objects lie far from the card.
  options.dpi = kMinRenderDpi;
  const QImage image = RenderCard(LayoutOf(*doc), options);
  ASSERT_FALSE(image.isNull());
  // The object is drawn a metre from the card at most: 400 pixels at 10 dpi.
  EXPECT_LT(image.width(), 1000);
  // 5998 x 10 / 2540 is 23.6, rounded up to 24: the height of a bare card. The infinite top must
  // therefore add nothing to it.
  EXPECT_EQ(image.height(), static_cast<int>(std::ceil((5398 + 600) * 10 / 2540.0)));
}

TEST(RenderCard, ResolutionOutOfRangeIsRefused) {
  // Zero and the values just outside each end of the range, so a limit that is off by one shows
  // up.
  for (int dpi : {0, kMinRenderDpi - 1, kMaxRenderDpi + 1}) {
    RenderOptions options;
    options.dpi = dpi;
    EXPECT_THROW(RenderCard(CardLayout{}, options), RenderError) << dpi;
  }
  RenderOptions options;
  options.dpi = 100;
  const QImage image = RenderCard(CardLayout{}, options);
  // 100 dots per inch are 100 / 0.0254 = 3937.0 dots per metre, so the image carries its
  // resolution for printing at true size. The width below is 9160 x 100 / 2540 = 360.6, rounded up
  // to 361.
  EXPECT_EQ(image.dotsPerMeterX(), 3937);
  EXPECT_EQ(image.width(), static_cast<int>(std::ceil((8560 + 600) * 100 / 2540.0)));
}

// ---- RenderComparison ----

// Only what a person notices on a printed card is outlined: not a picture
// enlarged by half a millimetre, nor a number carried without a change.
TEST(RenderComparison, OnlyNoticeableChangesAreOutlined) {
  ChangeReport report;
  // Object 1 grows by 52.9 hundredths, about half a millimetre, and is left out; object 5 grows by
  // 455, about 4.5 mm, and is kept. Object 3 has two changes but must be listed once.
  report.changes = {{3, 1, "FontSize", 9, std::int32_t{6}, ""}, {1, 2, "Width", 100, 152.9, ""},
                    {3, 1, "Color1", 255, std::int32_t{0}, ""}, {5, 8, "Width", 1000, 1455.0, ""}};
  // 28 half points and 14 points are the same size, so only the number differs. Carried entries
  // must not lead to an outline.
  report.carried = {{2, 1, "FontSize", 28, std::int32_t{14}, ""}, {4, 2, "FontSize", 0, std::int32_t{6}, ""}};
  std::vector<int> outlined;
  for (const ChangedObject& o : ChangedObjectsOf(report)) outlined.push_back(o.slot);
  EXPECT_EQ(outlined, (std::vector<int>{3, 5}));
}

TEST(RenderComparison, ChangedObjectIsOutlinedOnBothSides) {
  Legacy62 before;
  // 11 half points are 5.5 points against 6 in the 7.0 record, so object 1 changes slightly.
  // Object 2 goes from 20 half points to 10 points and stays the same size.
  before.object(1).kind(1).text("STAFF").fontSize(11).left(1000).top(1500).width(3000).height(600);
  before.object(2).kind(1).text("same").fontSize(20).left(1000).top(3000).width(3000).height(800);
  // This slot has no counterpart in the 7.0 record, so it can be outlined only on the left.
  before.object(26).kind(1).text("dropped").left(5000).top(3000).width(2000).height(800);
  auto after = std::make_unique<Document70>();
  for (int i : {1, 2}) {
    after->Objects[static_cast<std::size_t>(i)].Kind = 1;
    after->Objects[static_cast<std::size_t>(i)].Text = before.raw().Objects[static_cast<std::size_t>(i)].Text;
  }
  after->Objects[1].FontSize = 6;
  after->Objects[1].Left = 1000;
  after->Objects[1].Top = 1500;
  after->Objects[1].Width = 3000;
  after->Objects[1].Height = 600;
  after->Objects[2].FontSize = 10;
  after->Objects[2].Left = 1000;
  after->Objects[2].Top = 3000;
  after->Objects[2].Width = 3000;
  after->Objects[2].Height = 800;

  const CardLayout left = LayoutOf(before.raw());
  const CardLayout right = LayoutOf(*after);
  // Drawn once without marks and once with them, so the pixels that differ are exactly what the
  // marks add. The two cards stand side by side, each in one half of the width.
  const QImage plain = RenderComparison(left, right, {}, Options());
  const QImage outlined = RenderComparison(left, right, {{1, ""}, {26, ""}}, Options());
  ASSERT_EQ(plain.size(), outlined.size());
  const int half = plain.width() / 2;

  // Object 1 on each side: an outline a little larger than its 300 x 60 pixel
  // box with the number tag above it; the footer names the objects as well.
  const int footer = plain.height() - 60;
  // The footer rows are cut from both pictures; its text changes with the marks and would stretch
  // the boxes measured below.
  QImage plainTop = plain.copy(0, 0, plain.width(), footer);
  QImage outlinedTop = outlined.copy(0, 0, plain.width(), footer);
  const QRect after1 = Difference(plainTop, outlinedTop, half, plain.width());
  EXPECT_NEAR(after1.width(), 300 + 13, 3);
  EXPECT_GT(after1.height(), 60 + 13);
  // The limit also rules out an outline around object 2. Its box ends at 3800, and from object 1's
  // top at 1500 that would make the difference at least 230 pixels high.
  EXPECT_LT(after1.height(), 60 + 13 + 40);
  // Before: object 1 and, apart from it, the dropped object 26.
  const QRect before1 = Difference(plainTop, outlinedTop, 0, half);
  EXPECT_EQ(before1.left() + half + (after1.left() - half) - before1.left(), after1.left())
      << "an object that stayed put is outlined at the same place on both sides";
  // From object 1's left edge at 1000 to object 26's right edge at 7000 are 600 pixels, plus 13
  // for the outline. Without 26 the span would be only about 313.
  EXPECT_NEAR(before1.right() - before1.left(), (5000 + 2000 - 1000) / 10 + 13, 3) << "26 is outlined too";
  EXPECT_EQ(Difference(plainTop, outlinedTop, after1.right() + 1, plain.width()), QRect())
      << "26 is not in the 7.0 layout; 2 did not change";
}

}  // namespace
}  // namespace qbd
