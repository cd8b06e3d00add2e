/*
 * Sets up the identify subcommand and runs it. CLI11 fills a shared options object while it parses
 * the command line; the callback then turns the named files and folders into single documents and
 * passes them one by one through identification, which prints the result as text or JSON. A file
 * that fails does not stop the loop: failures gather in one flag, and that flag decides the exit
 * status at the end.
 */
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.hpp"
#include "cli/conventions.hpp"
#include "cli/json_line.hpp"
#include "cli/named_files.hpp"
#include "cli/terminal.hpp"
#include "conversion/identify.hpp"
#include "formats/utf8.hpp"

namespace qbd::cli {
namespace {

struct IdentifyOptions {
  std::vector<std::string> files;
  bool json = false;
};

// Identifies one file and prints its line: the version, or "not identified"
// with what was found. A file that cannot be read is an error. Returns true
// when the file was identified.
bool IdentifyOne(const std::string& given, bool json) {
  const std::string path = ShownPath(given);  // as the messages show it
  const FileVersion version = IdentifyFile(path);
  // An unreadable file gives a message here and, with --json, an object on standard output as
  // well, so a JSON reader still finds it; without --json it adds nothing there.
  if (!version.examined) PrintError(version.error);

  if (json) {
    nlohmann::json line = {{"path", path},
                           {"code", version.code},
                           {"identified", version.Identified()},
                           {"version", version.Identified() ? nlohmann::json(VersionEntry(version.code)) : nullptr}};
    if (!version.Identified()) line["error"] = version.error;
    std::cout << JsonLine(std::move(line)) << '\n';
  } else if (version.Identified()) {
    std::cout << path << ": " << VersionEntry(version.code) << " (" << version.code << ")\n";
  } else if (version.examined) {
    std::cout << version.error << '\n';
  }
  return version.Identified();
}

}  // namespace

void AddIdentifyCommand(CLI::App& app, int& status) {
  // Shared because parsing fills it after this function has returned: the copy held by the
  // callback keeps it alive. `status` is held by reference, so the caller's variable must outlive
  // the parse.
  auto options = std::make_shared<IdentifyOptions>();
  auto* command = app.add_subcommand("identify", "Tell the version of each QBD file (2002, 6.2, 6.5 or 7.0).");
  command->add_option("FILE", options->files, "QBD files to examine, or folders: every .qbd file below a folder")
      ->required();
  command->add_flag("--json", options->json,
                    "One JSON object per file and line: path, code (0-4), identified (true or false), version (null "
                    "when not identified) and error (why not)");
  command->footer(ExamplesForThisSystem(
      "A file that is neither a 7.0 document (by its version tag) nor a legacy layout (by its exact length) is "
      "\"not identified\".\n"
      "Examples:\n"
      "  qbd identify *.qbd\n"
      "  qbd identify --json layouts/*.qbd\n"
      "Exit status: 0 when every file was identified, 1 when one was not or cannot be read, 2 for a usage error."));
  command->callback([options, &status] {
    bool failed = false;
    for (const auto& file : NamedDocuments(options->files, failed)) {
      if (!IdentifyOne(file.source, options->json)) failed = true;
    }
    // Written only on failure, so a good run leaves the value the caller set.
    if (failed) status = kExitFailed;
    std::cout.flush();
  });
}

}  // namespace qbd::cli
