// A card's drawing put down as SVG elements, for a page that a browser draws.
//
// Numbers are written with one decimal (a tenth of a pixel at the drawing's
// resolution), the fewest bytes that keep every edge where the pixels put
// it. Text is an SVG <text> stretched to the width the card font gives it
// (textLength), so that a line takes the same room whichever font the
// browser has.

#include <QPainterPath>
#include <QString>

#include <cmath>
#include <cstdio>

#include "render/html_escape.hpp"
#include "render/surface.hpp"

namespace qbd {

namespace {

std::string Number(double value) {
  const double rounded = std::round(value * 10) / 10;
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", rounded == 0 ? 0.0 : rounded);
  std::string out(text);
  if (out.size() > 2 && out.compare(out.size() - 2, 2, ".0") == 0) out.resize(out.size() - 2);
  return out;
}

std::string Colour(const QColor& colour) { return colour.name(QColor::HexRgb).toStdString(); }

// The paint of a fill or an edge, with its opacity where it is not opaque.
std::string Paint(const char* what, const QColor& colour) {
  std::string out = std::string(" ") + what + "=\"" + Colour(colour) + "\"";
  if (colour.alpha() != 255) {
    char opacity[16];
    std::snprintf(opacity, sizeof opacity, "%.2f", colour.alphaF());
    out += std::string(" ") + what + "-opacity=\"" + opacity + "\"";
  }
  return out;
}

std::string StrokeOf(const Stroke& stroke) {
  std::string out = Paint("stroke", stroke.colour);
  if (stroke.width != 1) out += " stroke-width=\"" + Number(stroke.width) + "\"";
  // QPainter's dash: four widths drawn, two left out.
  if (stroke.dashed) out += " stroke-dasharray=\"" + Number(4 * stroke.width) + " " + Number(2 * stroke.width) + "\"";
  return out;
}

// Text for an element's content, escaped as all text of the page is, the
// characters that XML does not allow as blanks.
std::string Content(const QString& text) {
  QString clean = text;
  for (auto& c : clean) {
    if (c.unicode() < 0x20 || c.unicode() == 0xfffe || c.unicode() == 0xffff) c = QLatin1Char(' ');
  }
  return EscapeHtml(clean.toStdString());
}

}  // namespace

SvgSurface::SvgSurface(std::string& markup, std::function<std::string(const QImage&)> pictureId)
    : out_(markup), pictureId_(std::move(pictureId)) {}

void SvgSurface::Box(const QRectF& box, double radius, const std::optional<Stroke>& edge,
                     const std::optional<QColor>& fill) {
  const QPointF at = At(box.topLeft());
  out_ += "<rect x=\"" + Number(at.x()) + "\" y=\"" + Number(at.y()) + "\" width=\"" + Number(box.width()) +
          "\" height=\"" + Number(box.height()) + "\"";
  if (radius > 0) out_ += " rx=\"" + Number(radius) + "\"";
  out_ += fill ? Paint("fill", *fill) : std::string(" fill=\"none\"");
  if (edge) out_ += StrokeOf(*edge);
  out_ += "/>";
}

void SvgSurface::Line(QPointF from, QPointF to, const Stroke& stroke) {
  from = At(from);
  to = At(to);
  out_ += "<line x1=\"" + Number(from.x()) + "\" y1=\"" + Number(from.y()) + "\" x2=\"" + Number(to.x()) +
          "\" y2=\"" + Number(to.y()) + "\"" + StrokeOf(stroke) + " stroke-linecap=\"square\"/>";
}

void SvgSurface::Text(const card_text::TextLine& line, QPointF at, QColor colour) {
  if (line.glyphs.size() == 0) return;
  at = At(at);
  const std::string fill = colour == Qt::black ? std::string() : Paint("fill", colour);
  if (line.glyphs.text.size() != static_cast<qsizetype>(line.glyphs.size())) {
    // Glyphs that are not one per character (none in a Windows-1252 text):
    // their outlines.
    QPainterPath path = line.Path().translated(at);
    path.setFillRule(Qt::WindingFill);
    std::string d;
    for (int k = 0; k < path.elementCount(); ++k) {
      const QPainterPath::Element e = path.elementAt(k);
      d += (e.isMoveTo() ? "M" : e.isLineTo() ? "L" : e.isCurveTo() ? "C" : " ") + Number(e.x) + " " + Number(e.y);
    }
    out_ += "<path d=\"" + d + "\"" + fill + "/>";
    return;
  }
  out_ += "<text x=\"" + Number(at.x()) + "\" y=\"" + Number(at.y()) + "\" font-size=\"" + Number(line.pixels) +
          "\"" + fill + " textLength=\"" + Number(line.shown) + "\" lengthAdjust=\"spacingAndGlyphs\">" +
          Content(line.glyphs.text) + "</text>";
}

void SvgSurface::Picture(const QRectF& target, const QImage& picture) {
  const std::string id = pictureId_ ? pictureId_(picture) : std::string();
  if (id.empty()) return;
  const QPointF at = At(target.topLeft());
  out_ += "<use href=\"#" + id + "\" x=\"" + Number(at.x()) + "\" y=\"" + Number(at.y()) + "\" width=\"" +
          Number(target.width()) + "\" height=\"" + Number(target.height()) + "\"/>";
}

void SvgSurface::Clip(const QRectF& box, double) {
  const QPointF at = At(box.topLeft());
  out_ += "<svg x=\"" + Number(at.x()) + "\" y=\"" + Number(at.y()) + "\" width=\"" + Number(box.width()) +
          "\" height=\"" + Number(box.height()) + "\">";
  origins_.push_back(box.topLeft());
}

void SvgSurface::Unclip() {
  if (origins_.empty()) return;
  origins_.pop_back();
  out_ += "</svg>";
}

}  // namespace qbd
