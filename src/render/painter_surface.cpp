// A card's drawing put down as pixels with QPainter.

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "render/surface.hpp"

namespace qbd {

namespace {

QPen PenOf(const Stroke& stroke) {
  QPen pen(stroke.colour, stroke.width);
  pen.setJoinStyle(Qt::MiterJoin);
  if (stroke.dashed) pen.setStyle(Qt::DashLine);
  return pen;
}

}  // namespace

PainterSurface::PainterSurface(QPainter& painter) : p_(painter) {}

void PainterSurface::Box(const QRectF& box, double radius, const std::optional<Stroke>& edge,
                         const std::optional<QColor>& fill) {
  p_.setPen(edge ? PenOf(*edge) : QPen(Qt::NoPen));
  p_.setBrush(fill ? QBrush(*fill) : QBrush(Qt::NoBrush));
  if (radius > 0) {
    p_.drawRoundedRect(box, radius, radius);
  } else {
    p_.drawRect(box);
  }
  p_.setBrush(Qt::NoBrush);
}

void PainterSurface::Line(QPointF from, QPointF to, const Stroke& stroke) {
  p_.setPen(PenOf(stroke));
  p_.drawLine(from, to);
}

void PainterSurface::Text(const card_text::TextLine& line, QPointF at, QColor colour) {
  p_.fillPath(line.Path().translated(at), colour);
}

void PainterSurface::Picture(const QRectF& target, const QImage& picture) {
  // A picture much larger than its place is first shrunk with area averaging,
  // which keeps a photograph smooth where sampling alone would alias.
  const QSize size(std::max(1, qRound(target.width())), std::max(1, qRound(target.height())));
  if (picture.width() > 2 * size.width() || picture.height() > 2 * size.height()) {
    p_.drawImage(target, picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    return;
  }
  p_.drawImage(target, picture);
}

void PainterSurface::Clip(const QRectF& box, double radius) {
  p_.save();
  if (radius > 0) {
    QPainterPath rounded;
    rounded.addRoundedRect(box, radius, radius);
    p_.setClipPath(rounded);
  } else {
    p_.setClipRect(box);
  }
}

void PainterSurface::Unclip() { p_.restore(); }

}  // namespace qbd
