#pragma once
// What the drawing of a card puts on what it draws on, inside the render
// library: rectangles, lines, lines of text, pictures and clips, in pixels.
// The drawing decides every place, size, line break and cut once; a surface
// only puts it down, as pixels (PainterSurface, for PNG files and the
// window) or as SVG markup (SvgSurface, for the HTML report, which the
// browser draws at any size from a few hundred bytes).

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRectF>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "render/text_setting.hpp"

class QPainter;

namespace qbd {

// An edge: its colour, its width in pixels (at least one), dashed or whole.
struct Stroke {
  QColor colour;
  double width = 1;
  bool dashed = false;
};

class Surface {
 public:
  virtual ~Surface() = default;
  // `radius` 0: square corners. No `edge` or no `fill`: none drawn.
  virtual void Box(const QRectF& box, double radius, const std::optional<Stroke>& edge,
                   const std::optional<QColor>& fill) = 0;
  virtual void Line(QPointF from, QPointF to, const Stroke& stroke) = 0;
  // `line` with the start of its baseline at `at`.
  virtual void Text(const card_text::TextLine& line, QPointF at, QColor colour) = 0;
  // `picture` stretched over `target`.
  virtual void Picture(const QRectF& target, const QImage& picture) = 0;
  // What follows, until the matching Unclip, shows only inside `box`. The
  // pixels follow its rounded corners of `radius` and let it replace a clip
  // around it; the SVG keeps square corners and lets clips nest.
  virtual void Clip(const QRectF& box, double radius) = 0;
  virtual void Unclip() = 0;
};

// Pixels on `painter`, antialiased.
class PainterSurface final : public Surface {
 public:
  explicit PainterSurface(QPainter& painter);
  void Box(const QRectF& box, double radius, const std::optional<Stroke>& edge,
           const std::optional<QColor>& fill) override;
  void Line(QPointF from, QPointF to, const Stroke& stroke) override;
  void Text(const card_text::TextLine& line, QPointF at, QColor colour) override;
  void Picture(const QRectF& target, const QImage& picture) override;
  void Clip(const QRectF& box, double radius) override;
  void Unclip() override;

 private:
  QPainter& p_;
};

// SVG elements appended to `markup`, in pixels as user units. Every picture
// is named by `pictureId`, the id of a <symbol> elsewhere on the page whose
// view box is the picture's size, so that a picture many cards show is held
// once. Text is escaped; its characters that would not be markup become
// blanks.
class SvgSurface final : public Surface {
 public:
  SvgSurface(std::string& markup, std::function<std::string(const QImage&)> pictureId);
  void Box(const QRectF& box, double radius, const std::optional<Stroke>& edge,
           const std::optional<QColor>& fill) override;
  void Line(QPointF from, QPointF to, const Stroke& stroke) override;
  void Text(const card_text::TextLine& line, QPointF at, QColor colour) override;
  void Picture(const QRectF& target, const QImage& picture) override;
  void Clip(const QRectF& box, double radius) override;
  void Unclip() override;

 private:
  std::string& out_;
  std::function<std::string(const QImage&)> pictureId_;
  // Where each open clip starts, in the drawing's pixels: the elements inside
  // a clip (a nested <svg>, which shows only its own box) are placed from there.
  std::vector<QPointF> origins_;
  QPointF At(QPointF point) const { return origins_.empty() ? point : point - origins_.back(); }
};

}  // namespace qbd
