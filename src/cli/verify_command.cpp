// qbd verify: checks 7.0 documents against everything their container
// promises, or with --strict against everything a conversion writes, and
// names the first problem of each with its byte offset.

#include <iostream>
#include <memory>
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
#include "formats/record_file.hpp"
#include "formats/utf8.hpp"
#include "review/verify.hpp"

namespace qbd::cli {

namespace {

struct VerifyOptions {
  std::vector<std::string> files;
  bool json = false;
  bool strict = false;
};

// Checks one file and prints its line; true when it is sound.
bool VerifyFile(const std::string& given, bool json, VerifyProfile profile) {
  const std::string path = ShownPath(given);  // as the messages show it
  VerifyResult result;
  // Why the file is not checked at all: it cannot be read, or it is a legacy
  // layout, which has no 7.0 container to check. A file that is not
  // identified is checked: the check says where it stops being a 7.0 document.
  std::string unreadable;
  const FileVersion version = IdentifyFile(path);
  if (!version.examined) {
    unreadable = version.error;
  } else if (version.Identified() && version.code != kVersion70) {
    unreadable = DescribeFileError(PathFromUtf8(path), "a " + VersionName(version.code) +
                                             " layout, not a 7.0 document: convert it first");
  } else {
    try {
      result = Verify70(PathFromUtf8(path), profile);
    } catch (const std::exception& error) {
      unreadable = error.what();
    }
  }

  if (json) {
    nlohmann::json line = {{"path", path}, {"sound", unreadable.empty() && result.Sound()}};
    line["pictures"] = unreadable.empty() ? nlohmann::json(result.pictureCount) : nlohmann::json(nullptr);
    if (!unreadable.empty()) {
      line["problem"] = unreadable;
      line["offset"] = nullptr;
    } else if (result.problem) {
      line["problem"] = result.problem->Text();
      line["offset"] = result.problem->offset;
    } else {
      line["problem"] = nullptr;
      line["offset"] = nullptr;
    }
    std::cout << JsonLine(std::move(line)) << std::endl;
  } else if (unreadable.empty()) {
    std::cout << path << ": " << result.Text() << std::endl;
  }
  if (!unreadable.empty()) PrintError(unreadable);
  return unreadable.empty() && result.Sound();
}

}  // namespace

void AddVerifyCommand(CLI::App& app, int& status) {
  auto options = std::make_shared<VerifyOptions>();
  auto* command = app.add_subcommand(
      "verify",
      "Check 7.0 documents against their container rules (tag, length, picture directory, every embedded PNG, "
      "the zero gaps, every picture named by one picture slot); print \"sound\" or the first problem with its "
      "byte offset.");
  command->add_option("FILE", options->files, "7.0 documents to check, or folders: every .qbd file below a folder")
      ->required();
  command->add_flag("--strict", options->strict,
                    "Also check everything a conversion writes (what convert --verify checks): a value that a 7.0 "
                    "document may hold but no conversion writes, such as a grey Color2 or a Left with a fraction, is "
                    "then a problem");
  command->add_flag("--json", options->json,
                    "One JSON object per file and line: path, sound (true or false), pictures (the count, null when "
                    "the file cannot be read), problem and offset (0-based; null when sound)");
  command->footer(ExamplesForThisSystem(
      "A legacy layout is no 7.0 document: convert it first.\n"
      "Examples:\n"
      "  qbd verify converted/*.qbd\n"
      "  qbd verify --json badge-7.qbd\n"
      "  qbd verify --strict converted/*.qbd\n"
      "Exit status: 0 when every file is sound, 1 when one is not or cannot be read, 2 for a usage error."));
  command->callback([options, &status] {
    bool failed = false;
    const VerifyProfile profile = options->strict ? VerifyProfile::kStrict : VerifyProfile::kContainer;
    for (const auto& file : NamedDocuments(options->files, failed)) {
      if (!VerifyFile(file.source, options->json, profile)) failed = true;
    }
    status = failed ? kExitFailed : kExitOk;
  });
}

}  // namespace qbd::cli
