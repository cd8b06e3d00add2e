#pragma once
// The windows that qbd-gui opens for the paths on its command line, as a
// file manager passes the files selected in it: "Convert QBD" with the file
// when one file is given (or nothing), "Convert layouts" for several paths
// or a folder.

#include <QStringList>
#include <memory>

#include "ui/convert_layouts_window.hpp"
#include "ui/main_window.hpp"

namespace qbd {
class PictureList;
}

namespace qbd::ui {

// One of the two is set, shown.
struct StartWindows {
  std::unique_ptr<MainWindow> main;
  std::unique_ptr<ConvertLayoutsWindow> layouts;
};

StartWindows OpenStartWindows(Dialogs& dialogs, PictureList& pictures, const QStringList& paths);

}  // namespace qbd::ui
