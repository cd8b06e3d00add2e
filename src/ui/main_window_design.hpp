#pragma once
// The design of the window "Convert QBD", inside the window's files: its
// size and the places of its controls in twips, its title bar, the captions
// beside its boxes and the font they were drawn for.

#include <QFont>
#include <QWidget>
#include <array>

namespace qbd::ui {

// The design places every control in twips. 15 twips make one pixel at 96
// dots per inch, which is what Qt's device-independent pixels are.
struct Twips {
  int left, top, width, height;
};

constexpr int Px(int twips) { return (twips + 7) / 15; }

inline void Place(QWidget* widget, Twips place) {
  widget->setGeometry(Px(place.left), Px(place.top), Px(place.width), Px(place.height));
}

inline constexpr int kClientWidth = 6540;
inline constexpr int kClientHeight = 4545;

// The message area as designed; a text that needs more makes it taller.
inline constexpr Twips kMessagePlace{1140, 1665, 5025, 1710};

// A title bar with a close box only: no minimise, no maximise box.
inline constexpr Qt::WindowFlags kWindowFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

// The captions left of the boxes, placed inside Frame1.
struct Caption {
  const char* name;
  const char* text;
  Twips place;
  bool bold;
};

inline constexpr std::array<Caption, 4> kCaptions{{
    {"Label1", "Source:", {120, 360, 1005, 315}, false},
    {"Label2", "Version:", {120, 690, 810, 315}, false},
    {"Label3", "Destination:", {120, 1035, 900, 315}, false},
    {"Label4", "Message:", {120, 1665, 915, 285}, true},
}};

// The layout was drawn for MS Sans Serif 8.25 pt, which Linux lacks; the
// desktop's sans-serif at the same size takes its place. A face wider than the
// original (DejaVu Sans, Debian's usual one) would cut "Destination:" short,
// so it is used semi-condensed: a condensed face where one is installed, else
// scaled by the font engine.
QFont WindowFont();

}  // namespace qbd::ui
