#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#include "cli/terminal.hpp"
#include "conversion/identify.hpp"

namespace qbd::cli {
namespace {

struct IdentifyOptions {
  std::vector<std::string> files;
  bool json = false;
};

// Identifies one file; returns false when it could not be examined.
bool IdentifyOne(const std::string& path, bool json) {
  MessageCollector messages;
  std::string error = RegularFileProblem(path);
  int code = kNotIdentified;
  if (error.empty()) {
    code = GetVersion(path, messages);
    error = messages.Text();
  } else {
    error = DescribeFileError(path, error);
  }
  if (!error.empty()) PrintError(error);

  if (json) {
    nlohmann::json line = {{"path", path}, {"code", code}, {"version", VersionEntry(code)}};
    if (!error.empty()) line["error"] = error;
    std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  } else if (error.empty()) {
    std::cout << path << ": " << VersionEntry(code) << " (" << code << ")\n";
  }
  return error.empty();
}

}  // namespace

void AddIdentifyCommand(CLI::App& app, int& status) {
  auto options = std::make_shared<IdentifyOptions>();
  auto* command = app.add_subcommand("identify", "Tell the version of each QBD file (2002, 6.2, 6.5 or 7.0).");
  command->add_option("FILE", options->files, "QBD files to examine")->required();
  command->add_flag("--json", options->json, "One JSON object per file and line: path, code (0-4), version");
  command->callback([options, &status] {
    for (const auto& file : options->files) {
      if (!IdentifyOne(file, options->json)) status = kExitFailed;
    }
    std::cout.flush();
  });
}

}  // namespace qbd::cli
