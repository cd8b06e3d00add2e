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

// The file that `storedName` (Windows-1252, already trimmed of blanks) names
// inside the graphics folder of `sourceFolder`. The name ends at its first
// zero byte. The graphics folder itself is found without regard to letter case
// too, when none is named exactly "graphics". Throws PictureError, whose
// message names the picture and the cause.
std::filesystem::path ResolvePictureName(const std::filesystem::path& sourceFolder, std::string_view storedName);

}  // namespace qbd
