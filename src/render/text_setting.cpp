// The card font, read once from the program's resources and made into a font
// object per thread, and the setting of text in it: measuring, cutting,
// wrapping and shortening lines of glyphs.

#include "render/text_setting.hpp"

#include <QFile>
#include <QGuiApplication>
#include <QRawFont>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "render/render.hpp"

namespace qbd::card_text {
namespace {

// The size the glyph outlines are read at; every text is that outline scaled.
constexpr double kOutlinePixels = 1000;

// The bytes of the card font, read from the program's resources once per
// process (the first thread to ask reads them; the others wait for it).
// Empty when the resource is missing.
const QByteArray& FontData() {
  static const QByteArray data = [] {
    QFile file(QString::fromLatin1(kCardFont));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();
  return data;
}

std::mutex& FontEngineMutex() {
  static std::mutex mutex;
  return mutex;
}

// DejaVu Sans made from the font's bytes into a font object of our own, one
// per thread (a QRawFont stays in the thread that made it). It never goes
// through QFontDatabase: nothing is registered with the process's fonts.
QRawFont MakeFont(const QByteArray& data) {
  QRawFont font(data, kOutlinePixels, QFont::PreferNoHinting);
  // Qt's Windows platform, built without Direct2D, has no engine for an
  // unhinted font from memory; its GDI engine, hinted at 1000 pixels per em,
  // draws nearly the same outlines. The offscreen platform, on which qbd
  // draws, takes the first everywhere.
  if (!font.isValid()) font = QRawFont(data, kOutlinePixels, QFont::PreferFullHinting);
  return font;
}

// The font object of this thread, made on its first card. Font objects are
// made one thread at a time (Qt 6.4's Windows font database keeps the fonts
// it makes from memory in a map without a lock) and kept until the process
// ends: one let go as its thread ends corrupted the heap on Windows, where
// Qt cleans up the font data of a thread it did not start on a thread of
// its own. The process keeps one font object per thread that drew a card.
const QRawFont& ThisThreadFont(const QByteArray& data) {
  thread_local const QRawFont* font = nullptr;
  if (font == nullptr) {
    const std::lock_guard lock(FontEngineMutex());
    static auto* const kept = new std::vector<std::unique_ptr<const QRawFont>>;
    kept->push_back(std::make_unique<const QRawFont>(MakeFont(data)));
    font = kept->back().get();
  }
  return *font;
}

}  // namespace

const QRawFont& Font() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
    throw RenderError("drawing a card needs a QGuiApplication (QT_QPA_PLATFORM=offscreen without a display)");
  }
  const QByteArray& data = FontData();
  if (data.isEmpty()) {
    throw RenderError(std::string("the card font ") + kCardFont + " (DejaVu Sans) is missing from the program");
  }
  const QRawFont& font = ThisThreadFont(data);
  if (!font.isValid()) {
    throw RenderError(std::string("the card font ") + kCardFont + " (DejaVu Sans) cannot be loaded by the " +
                      QGuiApplication::platformName().toStdString() + " platform's font engine");
  }
  return font;
}

Glyphs Measure(const QString& text) {
  const QRawFont& font = Font();
  Glyphs glyphs;
  glyphs.text = text;
  glyphs.indexes = font.glyphIndexesForString(text);
  for (const QPointF& advance : font.advancesForGlyphIndexes(glyphs.indexes, QRawFont::KernedAdvances)) {
    glyphs.advances.push_back(advance.x());
  }
  return glyphs;
}

namespace {

// Glyphs [from, to) of `glyphs`, then every glyph of `tail`.
Glyphs Cut(const Glyphs& glyphs, std::size_t from, std::size_t to, const Glyphs& tail = {}) {
  Glyphs cut;
  for (std::size_t k = from; k < to; ++k) {
    cut.indexes.push_back(glyphs.indexes[static_cast<qsizetype>(k)]);
    cut.advances.push_back(glyphs.advances[k]);
  }
  for (std::size_t k = 0; k < tail.size(); ++k) {
    cut.indexes.push_back(tail.indexes[static_cast<qsizetype>(k)]);
    cut.advances.push_back(tail.advances[k]);
  }
  // The characters go along where each is one glyph, for a drawing that
  // shows the text as text.
  const auto oneToOne = [](const Glyphs& g) { return g.text.size() == static_cast<qsizetype>(g.size()); };
  if (oneToOne(glyphs) && oneToOne(tail)) {
    cut.text = glyphs.text.mid(static_cast<qsizetype>(from), static_cast<qsizetype>(to - from)) + tail.text;
  }
  return cut;
}

// The ellipsis that marks a cut text, measured when a text is cut. Not kept
// per thread: a thread_local that owns Qt data is destroyed as its thread
// ends, which with MinGW happens after the thread's storage is gone and
// corrupts the heap.
Glyphs Ellipsis() { return Measure(QString(QChar(0x2026))); }

// The lines [from, to) of `glyphs` within `room` (font units): each broken
// after a blank or a separator of names where one lies in the line's second
// half, else where the room ends, and never empty.
std::vector<std::pair<std::size_t, std::size_t>> Wrap(const Glyphs& glyphs, double room, bool atSeparators) {
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  std::size_t from = 0;
  while (from < glyphs.size()) {
    std::size_t to = from;
    double x = 0;
    while (to < glyphs.size() && (to == from || x + glyphs.advances[to] <= room)) x += glyphs.advances[to++];
    if (to < glyphs.size() && atSeparators) {
      double used = x;
      for (std::size_t k = to; k > from + 1; --k) {
        used -= glyphs.advances[k - 1];
        if (used < room / 2) break;
        if (glyphs.BreaksAfter(k - 1)) {
          to = k;
          break;
        }
      }
    }
    lines.emplace_back(from, to);
    from = to;
  }
  return lines;
}

}  // namespace

TextLine SetLine(const Glyphs& glyphs, double pixels, double visible) {
  const QRawFont& font = Font();
  const double scale = pixels / font.pixelSize();
  TextLine line;
  line.pixels = pixels;
  line.ascent = font.ascent() * scale;
  line.descent = font.descent() * scale;
  const double limit = visible / scale;
  std::size_t shown = 0;
  double x = 0;
  for (std::size_t k = 0; k < glyphs.size(); ++k) {
    if (x < limit) {
      shown = k + 1;
      line.shown = (x + glyphs.advances[k]) * scale;
    }
    x += glyphs.advances[k];
  }
  line.glyphs = shown == glyphs.size() ? glyphs : Cut(glyphs, 0, shown);
  line.width = x * scale;
  return line;
}

QPainterPath TextLine::Path() const {
  const QRawFont& font = Font();
  QPainterPath path;
  double x = 0;
  for (std::size_t k = 0; k < glyphs.size(); ++k) {
    path.addPath(font.pathForGlyph(glyphs.indexes[static_cast<qsizetype>(k)]).translated(x, 0));
    x += glyphs.advances[k];
  }
  const double scale = pixels / font.pixelSize();
  return QTransform::fromScale(scale, scale).map(path);
}

TextLine SetLine(const QString& text, double pixels) { return SetLine(Measure(text), pixels); }

TextLine SetFittingLine(const QString& text, double pixels, double width) {
  const Glyphs glyphs = Measure(text);
  const double room = width * Font().pixelSize() / pixels;
  if (glyphs.Width(0, glyphs.size()) <= room) return SetLine(glyphs, pixels);
  const Glyphs ellipsis = Ellipsis();
  const double kept = room - ellipsis.Width(0, ellipsis.size());
  std::size_t keep = 0;
  for (double x = 0; keep < glyphs.size() && x + glyphs.advances[keep] <= kept; ++keep) x += glyphs.advances[keep];
  return SetLine(Cut(glyphs, 0, std::max<std::size_t>(keep, 1), ellipsis), pixels);
}

std::vector<Glyphs> WrapOrElide(const Glyphs& glyphs, double room, std::size_t count) {
  auto lines = Wrap(glyphs, room, true);
  if (lines.size() > count) lines = Wrap(glyphs, room, false);
  if (lines.size() > count) {
    // Breaking where the room ends leaves less than the widest glyph unused
    // at the end of each line but the last.
    double widest = 0;
    for (double advance : glyphs.advances) widest = std::max(widest, advance);
    const double lines = static_cast<double>(count);
    const Glyphs ellipsis = Ellipsis();
    const double half =
        std::max(0.0, lines * room - (lines - 1) * widest - ellipsis.Width(0, ellipsis.size())) / 2;
    std::size_t head = 0;
    for (double x = 0; head < glyphs.size() && x + glyphs.advances[head] <= half; ++head) x += glyphs.advances[head];
    std::size_t tail = glyphs.size();
    for (double x = 0; tail > head && x + glyphs.advances[tail - 1] <= half; --tail) x += glyphs.advances[tail - 1];
    Glyphs elided = Cut(glyphs, 0, head, ellipsis);
    const Glyphs end = Cut(glyphs, tail, glyphs.size());
    elided = Cut(elided, 0, elided.size(), end);
    std::vector<Glyphs> out;
    for (const auto& [from, to] : Wrap(elided, room, false)) {
      if (out.size() < count) out.push_back(Cut(elided, from, to));
    }
    return out;
  }
  std::vector<Glyphs> out;
  for (const auto& [from, to] : lines) out.push_back(Cut(glyphs, from, to));
  return out;
}

}  // namespace qbd::card_text
