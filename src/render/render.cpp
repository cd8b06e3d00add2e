// Drawing a CardLayout: where each object, line of text and mark goes, put
// down on a surface (surface.hpp) as pixels on a QImage or as SVG; the text
// on it is set by text_setting.
//
// Everything is measured in hundredths of a millimetre, as the layouts store
// it, and turned into pixels at the chosen resolution in one place (Canvas).

#include "render/render.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>
#include <optional>
#include <vector>

#include "formats/object_kinds.hpp"
#include "formats/units.hpp"
#include "formats/win1252.hpp"
#include "render/surface.hpp"
#include "render/text_setting.hpp"

namespace qbd {
namespace {

using card_text::Font;
using card_text::Glyphs;
using card_text::Measure;
using card_text::SetFittingLine;
using card_text::SetLine;
using card_text::TextLine;
using card_text::WrapOrElide;

// ID-1, the size of a bank card.
constexpr double kCardWidth = 8560;
constexpr double kCardHeight = 5398;
constexpr double kCardCornerRadius = 318;
constexpr double kMargin = 300;  // grey border around the card

// A 7.0 layout stores doubles; a position beyond a metre from the card is
// drawn at a metre, so that no layout can ask for an unbounded picture.
constexpr double kCoordinateLimit = 100000;
constexpr double kMinFontPoints = 1;
constexpr double kMaxFontPoints = 400;

// Sizes of the drawing's own marks, in hundredths of a millimetre.
constexpr double kLabelPoints = 6;
constexpr double kCaptionPoints = 9;
constexpr double kCaptionHeight = 600;
constexpr double kPaneGap = 400;
constexpr double kOutlineWidth = 45;
constexpr double kOutlineInflate = 40;
constexpr double kMinOutlineSide = 150;
constexpr double kHairline = 12;

const QColor kBackground(0xe4, 0xe6, 0xea);
const QColor kCardEdge(0x9a, 0xa0, 0xaa);
const QColor kStandardEdge(0xc0, 0x40, 0x40);
// See-through, so that what lies below a placeholder stays visible.
const QColor kPlaceholderFill(0xc8, 0xd4, 0xe8, 0x70);
const QColor kPlaceholderEdge(0x7a, 0x8a, 0xa0);
const QColor kPlaceholderText(0x3a, 0x4a, 0x60);
const QColor kChangedOutline(0xd0, 0x10, 0x80);
const QColor kCaptionText(0x20, 0x24, 0x2a);

// Colour numbers put red in the lowest byte. A number with its top byte set
// names a colour of the design product's desktop, which we cannot know; it
// is drawn black.
QColor ColorOf(std::uint32_t color) {
  if ((color >> 24) != 0) return Qt::black;
  return QColor(static_cast<int>(color & 0xff), static_cast<int>((color >> 8) & 0xff),
                static_cast<int>((color >> 16) & 0xff));
}

double Clamp(double value) { return std::clamp(value, -kCoordinateLimit, kCoordinateLimit); }

// An object's rectangle, with negative sizes turned round; none when the
// layout holds a value that is not a number.
std::optional<QRectF> RectOf(const LayoutObject& o) {
  for (double v : {o.left, o.top, o.width, o.height}) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  const double left = Clamp(o.left);
  const double top = Clamp(o.top);
  const double right = Clamp(o.left + o.width);
  const double bottom = Clamp(o.top + o.height);
  return QRectF(QPointF(std::min(left, right), std::min(top, bottom)),
                QPointF(std::max(left, right), std::max(top, bottom)));
}

// The card: ID-1, grown to hold every object.
QRectF ExtentOf(const CardLayout& layout) {
  double left = 0, top = 0, right = kCardWidth, bottom = kCardHeight;
  for (const auto& object : layout.objects) {
    if (const auto rect = RectOf(object)) {
      left = std::min(left, rect->left());
      top = std::min(top, rect->top());
      right = std::max(right, rect->right());
      bottom = std::max(bottom, rect->bottom());
    }
  }
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// Pixels per hundredth of a millimetre at `dpi`, lowered when a picture of
// `width` x `height` hundredths would pass the pixel cap.
double ScaleFor(double width, double height, int dpi) {
  double scale = dpi / kHundredthsPerInch;
  const double pixels = width * scale * height * scale;
  if (pixels > static_cast<double>(kMaxRenderPixels)) scale *= std::sqrt(kMaxRenderPixels / pixels) * 0.999;
  return scale;
}

void CheckOptions(const RenderOptions& options) {
  if (options.dpi < kMinRenderDpi || options.dpi > kMaxRenderDpi) {
    throw RenderError("resolution " + std::to_string(options.dpi) + " dpi is out of range (" +
                      std::to_string(kMinRenderDpi) + " to " + std::to_string(kMaxRenderDpi) + ")");
  }
  Font();
}

QImage NewImage(double width, double height, double scale) {
  QImage image(std::max(1, static_cast<int>(std::ceil(width * scale))),
               std::max(1, static_cast<int>(std::ceil(height * scale))), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) throw RenderError("not enough memory for the card picture");
  const int dotsPerMetre = static_cast<int>(std::lround(scale * 100000));
  image.setDotsPerMeterX(dotsPerMetre);
  image.setDotsPerMeterY(dotsPerMetre);
  image.fill(kBackground);
  return image;
}

// Draws in hundredths of a millimetre: `at` is where the point (0, 0) of the
// layout lands, in pixels.
class Canvas {
 public:
  Canvas(Surface& surface, double scale, QPointF at) : s_(surface), scale_(scale), at_(at) {}

  Surface& surface() { return s_; }
  double px(double hundredths) const { return hundredths * scale_; }
  QPointF map(QPointF point) const { return at_ + point * scale_; }
  QRectF map(const QRectF& rect) const { return QRectF(map(rect.topLeft()), map(rect.bottomRight())); }
  // Pixels per em of a font of `points`.
  double pixels(double points) const {
    return px(std::clamp(points, kMinFontPoints, kMaxFontPoints) * kHundredthsPerPoint);
  }
  Stroke stroke(QColor colour, double width, bool dashed = false) const {
    return {colour, std::max(1.0, px(width)), dashed};
  }

 private:
  Surface& s_;
  double scale_;
  QPointF at_;
};

// Puts `line` into `box` (pixels) as `align` says and fills it.
void FillLine(Surface& s, const TextLine& line, const QRectF& box, Qt::Alignment align, QColor colour) {
  double x = box.left();
  if (align & Qt::AlignHCenter) x = box.center().x() - line.width / 2;
  double baseline = box.center().y() + (line.ascent - line.descent) / 2;
  if (align & Qt::AlignBottom) baseline = box.bottom() - line.descent;
  s.Text(line, QPointF(x, baseline), colour);
}

// The size in pixels per em of a label of `points` whose lines are to be no
// taller than `height` pixels.
double LabelPixels(Canvas& canvas, double points, double height) {
  const double pixels = canvas.pixels(points);
  const QRawFont& font = Font();
  const double tall = (font.ascent() + font.descent()) * pixels / font.pixelSize();
  return tall > height ? pixels * height / tall : pixels;
}

// Text that fits `box` (pixels) in one line: no larger than `points` and no
// taller than the box, cut with an ellipsis where it is too wide.
void DrawLabel(Canvas& canvas, const QRectF& box, const QString& text, QColor colour, double points,
               Qt::Alignment align = Qt::AlignCenter) {
  const double pixels = LabelPixels(canvas, points, box.height());
  FillLine(canvas.surface(), SetFittingLine(text, pixels, box.width() - 2), box, align, colour);
}

// Text that fits `box` (pixels) whole, in as many centred lines as the box
// holds; shortened in the middle where even they are too few.
void DrawWrappedLabel(Canvas& canvas, const QRectF& box, const QString& text, QColor colour, double points) {
  const double pixels = LabelPixels(canvas, points, box.height());
  const QRawFont& font = Font();
  const double scale = pixels / font.pixelSize();
  const double lineHeight = (font.ascent() + font.descent()) * scale;
  const double room = std::max(0.0, box.width() - 2) / scale;
  const auto count = static_cast<std::size_t>(std::max(1.0, std::floor(box.height() / lineHeight)));
  const std::vector<Glyphs> lines = WrapOrElide(Measure(text), room, count);
  double top = box.center().y() - lineHeight * static_cast<double>(lines.size()) / 2;
  for (const Glyphs& glyphs : lines) {
    FillLine(canvas.surface(), SetLine(glyphs, pixels), QRectF(box.left(), top, box.width(), lineHeight),
             Qt::AlignCenter, colour);
    top += lineHeight;
  }
}

void DrawPlaceholder(Canvas& canvas, const QRectF& rect, const QString& label, bool crossed) {
  Surface& s = canvas.surface();
  const QRectF box = canvas.map(rect);
  s.Box(box, 0, canvas.stroke(kPlaceholderEdge, kHairline, true), kPlaceholderFill);
  if (crossed) {
    const Stroke cross = canvas.stroke(kPlaceholderEdge.lighter(130), kHairline);
    s.Line(box.topLeft(), box.bottomRight(), cross);
    s.Line(box.bottomLeft(), box.topRight(), cross);
  }
  DrawWrappedLabel(canvas, box.adjusted(2, 2, -2, -2), label, kPlaceholderText, kLabelPoints);
}

QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// "Object 4 (element with fixed settings)", "Object 5 (text)", "Object 6 (kind 4)".
QString ObjectLabel(const LayoutObject& o) {
  QString label = Utf8(ObjectName(o.slot, o.kind, o.role == ObjectRole::kPicture));
  label[0] = label[0].toUpper();
  return label;
}

// A text in its size, from the left of its box and centred on its height,
// cut at the box's edges. The glyphs beyond the box's width are never made,
// and the size is at most `largestPixels` per em: what the card can show.
void DrawText(Canvas& canvas, const QRectF& rect, const LayoutObject& o, double largestPixels) {
  Surface& s = canvas.surface();
  const QRectF box = canvas.map(rect);
  s.Clip(box, 0);

  // Control characters (C0, and the C1 ones that Windows-1252 leaves
  // undefined) would draw as boxes; a layout's text is one line.
  QString text = Utf8(o.text);
  for (auto& c : text) {
    if (c.category() == QChar::Other_Control) c = QLatin1Char(' ');
  }
  const double pixels = std::min(canvas.pixels(o.fontPoints), largestPixels);
  FillLine(s, SetLine(Measure(text), pixels, box.width()), box, Qt::AlignLeft | Qt::AlignVCenter, ColorOf(o.color));
  s.Unclip();
}

void DrawPicture(Canvas& canvas, const QRectF& rect, const LayoutObject& o, const RenderOptions& options) {
  if (o.pictures.empty()) {
    DrawPlaceholder(canvas, rect, ObjectLabel(o) + QStringLiteral(": no picture"), true);
    return;
  }
  const PictureRef& ref = o.pictures.front();
  QImage picture;  // as the caller has it: a surface makes it the size it needs
  QString name;
  if (ref.number >= 0) {
    if (options.embeddedPicture) picture = options.embeddedPicture(ref.number);
    name = QStringLiteral("picture %1").arg(ref.number);
  } else {
    if (options.graphicsPicture) picture = options.graphicsPicture(ref.storedName);
    name = Utf8(DecodeWin1252(ref.storedName));
  }
  if (picture.isNull()) {
    DrawPlaceholder(canvas, rect, QStringLiteral("Missing: ") + name, true);
    return;
  }
  canvas.surface().Picture(canvas.map(rect), picture);
}

void DrawObject(Canvas& canvas, const LayoutObject& o, const RenderOptions& options, double largestPixels) {
  const auto rect = RectOf(o);
  if (!rect) return;
  switch (o.role) {
    case ObjectRole::kText: DrawText(canvas, *rect, o, largestPixels); break;
    case ObjectRole::kPicture: DrawPicture(canvas, *rect, o, options); break;
    case ObjectRole::kWebcam: DrawPlaceholder(canvas, *rect, QStringLiteral("Webcam picture"), false); break;
    case ObjectRole::kPlaceholder: DrawPlaceholder(canvas, *rect, ObjectLabel(o), false); break;
  }
}

// The card of `extent` (which holds ID-1 at the origin) and its objects.
void DrawCard(Canvas& canvas, const CardLayout& layout, const QRectF& extent, const RenderOptions& options) {
  Surface& s = canvas.surface();
  const QRectF standard(0, 0, kCardWidth, kCardHeight);
  const double radius = canvas.px(kCardCornerRadius);
  s.Box(canvas.map(extent), radius, canvas.stroke(kCardEdge, kHairline), QColor(Qt::white));
  if (extent != standard) {
    // The card grew: the standard card's edge stays visible.
    s.Box(canvas.map(standard), radius, canvas.stroke(kStandardEdge, kHairline, true), std::nullopt);
  }
  // Objects end at the card's edge, rounded corners included, as on a printed card.
  s.Clip(canvas.map(extent), radius);
  // No glyph is larger than the card it is drawn on.
  const double largestPixels = canvas.px(std::max(extent.width(), extent.height()));
  for (const auto& object : layout.objects) DrawObject(canvas, object, options, largestPixels);
  s.Unclip();
}

void DrawChanged(Canvas& canvas, const CardLayout& layout, const std::vector<ChangedObject>& changed) {
  Surface& s = canvas.surface();
  std::vector<QRectF> tags;  // placed so far; objects at one place get their tags side by side
  for (const auto& change : changed) {
    const auto object = std::find_if(layout.objects.begin(), layout.objects.end(),
                                     [&](const LayoutObject& o) { return o.slot == change.slot; });
    if (object == layout.objects.end()) continue;
    auto rect = RectOf(*object);
    if (!rect) continue;
    // Even an object of no size gets an outline that can be seen.
    const double growX = std::max(0.0, kMinOutlineSide - rect->width()) / 2;
    const double growY = std::max(0.0, kMinOutlineSide - rect->height()) / 2;
    const QRectF outline = canvas.map(rect->adjusted(-growX - kOutlineInflate, -growY - kOutlineInflate,
                                                     growX + kOutlineInflate, growY + kOutlineInflate));
    s.Box(outline, 0, canvas.stroke(kChangedOutline, kOutlineWidth), std::nullopt);

    const QString label = change.label.empty() ? QString::number(change.slot) : Utf8(change.label);
    const TextLine line = SetLine(label, canvas.pixels(kLabelPoints));
    const double height = (line.ascent + line.descent) * 1.2;
    const double width = std::max(height, line.width + height * 0.6);
    QRectF tag(outline.left(), outline.top() - height, width, height);
    for (std::size_t tries = 0; tries <= tags.size(); ++tries) {
      const auto taken = std::find_if(tags.begin(), tags.end(), [&](const QRectF& t) { return t.intersects(tag); });
      if (taken == tags.end()) break;
      tag.moveLeft(taken->right() + height / 4);
    }
    tags.push_back(tag);
    s.Box(tag, height / 4, std::nullopt, kChangedOutline);
    FillLine(s, line, tag, Qt::AlignCenter, Qt::white);
  }
}

void Prepare(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
}

QString Caption(const char* side, const CardLayout& layout) {
  QString caption = QStringLiteral("%1: QBD %2").arg(QLatin1String(side), Utf8(layout.version));
  if (!layout.name.empty()) caption += QStringLiteral(" \u2014 ") + Utf8(layout.name);
  return caption;
}

// The size in pixels of a drawing of `width` x `height` hundredths.
QSizeF PixelsOf(double width, double height, double scale) {
  return {std::max(1.0, std::ceil(width * scale)), std::max(1.0, std::ceil(height * scale))};
}

// One card with its margin; `scale` from ScaleFor(PageOf(layout)).
QRectF PageOf(const QRectF& extent) { return extent.adjusted(-kMargin, -kMargin, kMargin, kMargin); }

void DrawOne(Surface& surface, const CardLayout& layout, const RenderOptions& options, double scale) {
  const QRectF extent = ExtentOf(layout);
  Canvas canvas(surface, scale, -PageOf(extent).topLeft() * scale);
  DrawCard(canvas, layout, extent, options);
}

// Two cards side by side under their captions, and the line below them.
struct ComparisonPage {
  QRectF extent;  // of both cards, on one extent so that an object that stayed put lines up
  double paneWidth, width, height;
};
ComparisonPage ComparisonOf(const CardLayout& before, const CardLayout& after) {
  ComparisonPage page;
  page.extent = ExtentOf(before).united(ExtentOf(after));
  page.paneWidth = page.extent.width() + 2 * kMargin;
  page.width = 2 * page.paneWidth + kPaneGap;
  page.height = kCaptionHeight + page.extent.height() + 2 * kMargin + kCaptionHeight;
  return page;
}

void DrawComparison(Surface& surface, const CardLayout& before, const CardLayout& after,
                    const std::vector<ChangedObject>& changed, const RenderOptions& options, double scale) {
  const ComparisonPage page = ComparisonOf(before, after);
  const QRectF& extent = page.extent;
  const struct {
    const char* side;
    const CardLayout& layout;
    double x;
  } panes[] = {{"Before", before, 0}, {"After", after, page.paneWidth + kPaneGap}};
  for (const auto& pane : panes) {
    Canvas caption(surface, scale, QPointF(pane.x * scale, 0));
    DrawLabel(caption, caption.map(QRectF(kMargin, 0, extent.width(), kCaptionHeight)), Caption(pane.side, pane.layout),
              kCaptionText, kCaptionPoints, Qt::AlignLeft | Qt::AlignVCenter);
    const QPointF origin(pane.x + kMargin - extent.left(), kCaptionHeight + kMargin - extent.top());
    Canvas canvas(surface, scale, origin * scale);
    DrawCard(canvas, pane.layout, extent, options);
    DrawChanged(canvas, pane.layout, changed);
  }

  QString footer = QStringLiteral("No noticeable change.");
  if (!changed.empty()) {
    footer = QStringLiteral("Outlined: the objects with a noticeable change (");
    for (std::size_t k = 0; k < changed.size(); ++k) {
      if (k > 0) footer += QStringLiteral(", ");
      footer += changed[k].label.empty() ? QString::number(changed[k].slot) : Utf8(changed[k].label);
    }
    footer += QStringLiteral(").");
  }
  Canvas canvas(surface, scale, QPointF(0, 0));
  DrawLabel(canvas,
            canvas.map(QRectF(kMargin, page.height - kCaptionHeight, page.width - 2 * kMargin, kCaptionHeight)),
            footer, kCaptionText, kCaptionPoints, Qt::AlignLeft | Qt::AlignVCenter);
}

// Pixels of a drawing of `size` hundredths at `scale`, drawn by `draw`.
QImage Painted(QSizeF size, double scale, const std::function<void(Surface&)>& draw) {
  QImage image = NewImage(size.width(), size.height(), scale);
  QPainter painter(&image);
  Prepare(painter);
  PainterSurface surface(painter);
  draw(surface);
  painter.end();
  return image.convertToFormat(QImage::Format_RGB32);
}

// SVG markup of a drawing of `size` hundredths at `scale`, drawn by `draw`:
// its user units are the pixels of that scale, on the background the
// pictures have.
CardSvg Drawn(QSizeF size, double scale, const std::function<std::string(const QImage&)>& pictureId,
              const std::function<void(Surface&)>& draw) {
  CardSvg svg;
  const QSizeF pixels = PixelsOf(size.width(), size.height(), scale);
  svg.width = pixels.width();
  svg.height = pixels.height();
  const std::string w = std::to_string(static_cast<long long>(svg.width));
  const std::string h = std::to_string(static_cast<long long>(svg.height));
  svg.markup = "<svg viewBox=\"0 0 " + w + " " + h + "\"><rect width=\"" + w + "\" height=\"" + h + "\" fill=\"" +
               kBackground.name().toStdString() + "\"/>";
  SvgSurface surface(svg.markup, pictureId);
  draw(surface);
  svg.markup += "</svg>";
  return svg;
}

}  // namespace

std::string CardNotDrawn(const std::exception& error) {
  const std::string cause = dynamic_cast<const std::bad_alloc*>(&error) != nullptr ? "not enough memory" : error.what();
  return "The card could not be drawn: " + cause;
}

QImage RenderCard(const CardLayout& layout, const RenderOptions& options) {
  CheckOptions(options);
  const QRectF page = PageOf(ExtentOf(layout));
  const double scale = ScaleFor(page.width(), page.height(), options.dpi);
  return Painted(page.size(), scale, [&](Surface& s) { DrawOne(s, layout, options, scale); });
}

QImage RenderComparison(const CardLayout& before, const CardLayout& after, const std::vector<ChangedObject>& changed,
                        const RenderOptions& options) {
  CheckOptions(options);
  const ComparisonPage page = ComparisonOf(before, after);
  const double scale = ScaleFor(page.width, page.height, options.dpi);
  return Painted(QSizeF(page.width, page.height), scale,
                 [&](Surface& s) { DrawComparison(s, before, after, changed, options, scale); });
}

CardSvg RenderCardSvg(const CardLayout& layout, const RenderOptions& options,
                      const std::function<std::string(const QImage&)>& pictureId) {
  CheckOptions(options);
  const QRectF page = PageOf(ExtentOf(layout));
  const double scale = ScaleFor(page.width(), page.height(), options.dpi);
  return Drawn(page.size(), scale, pictureId, [&](Surface& s) { DrawOne(s, layout, options, scale); });
}

CardSvg RenderComparisonSvg(const CardLayout& before, const CardLayout& after,
                            const std::vector<ChangedObject>& changed, const RenderOptions& options,
                            const std::function<std::string(const QImage&)>& pictureId) {
  CheckOptions(options);
  const ComparisonPage page = ComparisonOf(before, after);
  const double scale = ScaleFor(page.width, page.height, options.dpi);
  return Drawn(QSizeF(page.width, page.height), scale, pictureId,
               [&](Surface& s) { DrawComparison(s, before, after, changed, options, scale); });
}

}  // namespace qbd
