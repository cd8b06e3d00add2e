#pragma once
// Finds and opens the picture file that a layout names, inside the `graphics`
// folder beside the source document.
//
// Layouts were made on Windows: `\` and `/` both separate folders, names are
// Windows-1252, and the letter case of a name may differ from the file on
// disk. A name never leaves the graphics folder: an absolute name, a drive
// letter, a `..` component or a symbolic link that leads outside is refused,
// so that a layout cannot pick which file of the user's disk gets embedded.
// A link that stays inside the folder is followed; the graphics folder itself
// may be a link, since that is the user's own arrangement.
//
// The file is opened once, relative to a handle on the graphics folder, and
// handed over open: nothing can swap it between this check and its encoding.
// It is opened without blocking, so a FIFO or a device never stalls the run,
// and anything but a regular file is refused.

#include <filesystem>
#include <string_view>

#include "conversion/picture_list.hpp"
#include "platform/files.hpp"

namespace qbd {

// How a name is opened beneath the graphics folder.
using BeneathOpening = platform::BeneathOpening;

// The file that `storedName` (Windows-1252, already trimmed of blanks) names
// inside the graphics folder of `sourceFolder`, open for reading. The name
// ends at its first zero byte. The graphics folder itself is found without
// regard to letter case too, when none is named exactly "graphics". Throws
// PictureError, whose message names the picture or its file and the cause.
PictureFile ResolvePictureName(const std::filesystem::path& sourceFolder, std::string_view storedName,
                               BeneathOpening how = BeneathOpening::kAutomatic);

// The graphics folder of `sourceFolder` as ResolvePictureName finds it: the
// entry named exactly "graphics", else the one that matches without regard to
// letter case; "graphics" when there is none, or more than one.
std::filesystem::path GraphicsFolder(const std::filesystem::path& sourceFolder);

// The picture file at `path`, which a user named directly (not a name taken
// out of a layout), open for reading; refused unless it is a regular file.
// Throws PictureError.
PictureFile OpenPictureFile(const std::filesystem::path& path);

}  // namespace qbd
