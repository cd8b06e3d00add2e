#pragma once
// The built programs run as users run them: from the folder that holds their
// files, with relative paths, again and again.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "formats/record.hpp"
#include "support/files.hpp"
#include "support/run_command.hpp"

namespace qbd::e2e {

namespace fs = std::filesystem;

// The built qbd and qbd-gui, and the source tree (README.md, samples/).
std::string QbdPath();
std::string GuiPath();  // empty when the window was not built
fs::path SourceDir();

// Options that run a program in `cwd`.
test::RunOptions InFolder(const fs::path& cwd);
// qbd with `args`, run in `cwd`. The paths it prints come with "/" between
// folders on every system.
test::CommandResult Qbd(const fs::path& cwd, const std::vector<std::string>& args);
// A command line run by /bin/sh in `cwd`, the built programs first on PATH,
// so that `qbd ...` is the qbd of this build.
test::CommandResult Shell(const fs::path& cwd, const std::string& line);

// Copies samples/ (its layouts and graphics folder) to `to`.
void CopySamples(const fs::path& to);

// Writes into `folder` three layouts (2002, 6.2 and 6.5; the 6.5 one in the
// subfolder sub/), each naming one picture of every format read (PNG, JPEG,
// BMP, GIF, TIFF, WebP) from the graphics folder beside it. The JPEG is large
// enough that Qt converts it on its thread pool.
void WriteEveryFormatLayouts(const fs::path& folder);
// The layouts WriteEveryFormatLayouts writes, relative to its folder.
const std::vector<std::string>& EveryFormatLayouts();

// The regular files below `root`: path relative to `root` -> bytes.
std::map<std::string, Bytes> Tree(const fs::path& root);
// The files below `root` whose names start with ".qbd-" (unfinished outputs).
std::vector<std::string> Temporaries(const fs::path& root);

// Every occurrence of `from` in `text` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to);
// The lines of `text`.
std::vector<std::string> Lines(const std::string& text);

}  // namespace qbd::e2e
