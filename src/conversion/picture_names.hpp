#pragma once
// Finds the picture file that a layout names, inside the `graphics` folder
// beside the source document.
//
// Layouts were made on Windows: `\` and `/` both separate folders, names are
// Windows-1252, and the letter case of a name may differ from the file on
// disk. A name never leaves the graphics folder: an absolute name, a drive
// letter, a `..` component or a symbolic link that points outside is refused,
// so that a layout cannot pick which file of the user's disk gets embedded.

#include <filesystem>
#include <string_view>

namespace qbd {

// The graphics folder of a source document in `sourceFolder`, found without
// regard to letter case when no folder is named exactly "graphics".
std::filesystem::path GraphicsFolder(const std::filesystem::path& sourceFolder);

// The file that `storedName` (Windows-1252, already trimmed of blanks) names
// inside `graphicsFolder`. The name ends at its first zero byte. Throws
// PictureError, whose message names the picture and the cause.
std::filesystem::path ResolvePictureName(const std::filesystem::path& graphicsFolder, std::string_view storedName);

}  // namespace qbd
