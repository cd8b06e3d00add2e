#pragma once
// The pictures of the window "Convert QBD": its icon (also the application's)
// and the open icon, and what the style needs for the first paint.
//
// They are PNG files in resources, decoded with libpng's simplified reader.
// Any QImageReader, even one told the format, first has every image-format
// plugin listed, and unless its format detection is off (which
// QIcon::addFile() and QPixmap::load() cannot ask for) it loads them all,
// with their libraries, before the window can show.

#include <QIcon>
#include <QPixmap>
#include <array>

class QStyle;

namespace qbd::ui {

// The window's icon, also the application's, in the sizes of title bars,
// task bars and task switchers. The window system is handed every size when
// the window shows (the 128 and 256 pixel icons took twice as long as the
// rest of showing it); the larger ones come from the icon theme, where the
// program installs its icon in every size.
inline constexpr std::array<int, 5> kWindowIconSizes{16, 24, 32, 48, 64};
QIcon ApplicationIcon();

// A 16 x 16 open icon: the one of Qt's own styles, read as the icons are.
// The desktop theme's would need the theme looked up, and its files read by
// name (loading every image-format plugin), before the window can show;
// QStyle::standardIcon would read through addFile() as well.
QIcon OpenIcon(const QStyle& style);

// The picture that Qt's Fusion style draws the frame of a group box from,
// read as the icons are; null when Qt's resources do not hold it.
QPixmap GroupBoxFramePicture();

}  // namespace qbd::ui
