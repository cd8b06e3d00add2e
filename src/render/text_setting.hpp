#pragma once
// Text on a card, inside the render library: the card font of this thread,
// the glyphs of a text with their kerned advances, and lines of them set as
// paths, cut with an ellipsis, wrapped or shortened in the middle to fit.

#include <QList>
#include <QPainterPath>
#include <QString>

#include <cstddef>
#include <limits>
#include <vector>

class QRawFont;

namespace qbd::card_text {

// The card font of this thread.
//
// Text is drawn as the glyphs' outlines, filled like any other path, and not
// with QPainter::drawText: that goes through FreeType faces shared with every
// other use of the same font file in the process, and in a measured run the
// first picture came out one or two grey levels different from the next ones
// on the edges of large letters. Outlines of a font object nothing else uses,
// without hinting, give the same pixels every time. Badge texts are
// Windows-1252, so laying the glyphs out one after the other with their
// kerned advances is all the shaping they need. Throws RenderError.
const QRawFont& Font();

// Glyphs of a text with their kerned advances, in the font's own units
// (kOutlinePixels per em): measured once, then cut, fitted and wrapped by
// sums of advances, never laid out again.
struct Glyphs {
  QList<quint32> indexes;
  std::vector<double> advances;
  // One glyph per character (always so for Windows-1252 text); where not,
  // lines break between glyphs only.
  QString text;

  std::size_t size() const { return advances.size(); }
  double Width(std::size_t from, std::size_t to) const {
    double width = 0;
    for (std::size_t k = from; k < to; ++k) width += advances[k];
    return width;
  }
  bool BreaksAfter(std::size_t k) const {
    if (text.size() != static_cast<qsizetype>(size())) return false;
    const QChar c = text[static_cast<qsizetype>(k)];
    return c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('-') ||
           c == QLatin1Char('_') || c == QLatin1Char('.');
  }
};

Glyphs Measure(const QString& text);

// One line of text at `pixels` per em, its baseline at y = 0 and its start
// at x = 0: the glyphs that show, and their outlines made when a picture of
// pixels asks for them (a vector drawing only needs the text and its width).
struct TextLine {
  Glyphs glyphs;       // those that start within the visible width
  double pixels = 0;   // per em
  double width = 0;    // of the whole line, in pixels
  double shown = 0;    // of `glyphs`, in pixels
  double ascent = 0;
  double descent = 0;

  QPainterPath Path() const;
};

// The line of `glyphs`; only the glyphs that start within `visible` pixels of
// its start are kept, so that a line far wider than its box costs no
// more than the part of it that shows.
TextLine SetLine(const Glyphs& glyphs, double pixels,
                 double visible = std::numeric_limits<double>::infinity());

TextLine SetLine(const QString& text, double pixels);

// `text` cut at its end with an ellipsis so that it fits `width` at `pixels`
// (at least one character stays).
TextLine SetFittingLine(const QString& text, double pixels, double width);

// `glyphs` in at most `count` lines of `room`: whole where they fit, else
// shortened in the middle (its start and its end kept, an ellipsis between)
// and broken where the room ends. Every step is linear in the glyphs.
std::vector<Glyphs> WrapOrElide(const Glyphs& glyphs, double room, std::size_t count);

}  // namespace qbd::card_text
