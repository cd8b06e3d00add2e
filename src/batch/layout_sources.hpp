#pragma once
// The layouts that the paths of a command name: files as they are, folders as
// every .qbd file below them. convert and check gather them the same way.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/user_order.hpp"
#include "platform/files.hpp"

namespace qbd {

// Polled while a long piece of work goes on; true stops it. May be empty:
// never stops.
using StopRequest = std::function<bool()>;

// A file's identity (device and inode, or volume and file index), to tell the
// same file under two names.
using FileId = platform::FileId;
std::optional<FileId> IdOf(const std::filesystem::path& path);

// The name proposed for the 7.0 version of `source`: beside it, never its
// own name ("staff-7.0.qbd" for "staff.qbd", "STAFF-7.0.QBD" for
// "STAFF.QBD", "staff.bak-7.0.qbd" for "staff.bak").
std::filesystem::path ProposedDestination(const std::filesystem::path& source);

// One layout of the paths given.
struct GatheredLayout {
  std::string source;
  // Where a batch into the output folder puts it: a file given by name keeps
  // only its name, a file found below a folder keeps its place below it.
  std::string output;
  // Why it cannot be taken at all (a link inside a folder, a special file, a
  // folder that cannot be read), naming the path; empty when it can.
  std::string refusal;
  bool refusalIsFailure = false;  // false: the layout is skipped for that reason
  // The part of `output` below the output folder: the name, or the place
  // below the folder given. A batch refuses a link anywhere on it.
  std::string below;
};

// Every layout that `paths` name, in the user's order (`order`: badge2
// before badge10, letter case aside): the paths given in that order, each
// folder depth first in the order of its names. With more than one folder,
// each one's layouts go to a folder of its name below `outDir` (`below`
// starts with it); the layouts of a folder with the name of an earlier one
// (letter case aside) are refused as failures. Links inside a folder are
// never followed, and the output folder `outDir` (when it lies below one of
// them) is left out. A folder without layouts adds a note (naming it) to
// `notes`. Ends early on a stop.
std::vector<GatheredLayout> GatherLayouts(const std::vector<std::string>& paths, const std::filesystem::path& outDir,
                                          std::vector<std::string>& notes, const StopRequest& stop = {},
                                          const UserOrder& order = UserOrder());

}  // namespace qbd
