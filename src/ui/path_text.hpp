#pragma once
// The window's file names, held as QString, as the paths that open them and
// back; formats/utf8.hpp holds the rule for every system.

#include <QString>
#include <filesystem>

#include "formats/utf8.hpp"

namespace qbd::ui {

inline std::filesystem::path PathFromQString(const QString& text) { return PathFromUtf8(text.toStdString()); }

inline QString QStringFromPath(const std::filesystem::path& path) {
  return QString::fromStdString(Utf8FromPath(path));
}

}  // namespace qbd::ui
