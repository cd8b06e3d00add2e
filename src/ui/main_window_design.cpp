// The font of the window "Convert QBD": the desktop's sans-serif in place of
// the one the design was drawn for, narrowed where its captions would not fit.

#include "ui/main_window_design.hpp"

#include <QFontMetrics>
#include <QString>
#include <algorithm>

namespace qbd::ui {
namespace {

QFont Bold(QFont font) {
  font.setBold(true);
  return font;
}

}  // namespace

QFont WindowFont() {
  QFont font(QStringLiteral("Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(8.25);
  const auto fits = [&font] {
    return std::all_of(kCaptions.begin(), kCaptions.end(), [&font](const Caption& caption) {
      const QFontMetrics metrics(caption.bold ? Bold(font) : font);
      return metrics.horizontalAdvance(QString::fromLatin1(caption.text)) <= Px(caption.place.width);
    });
  };
  if (!fits()) font.setStretch(QFont::SemiCondensed);
  return font;
}

}  // namespace qbd::ui
