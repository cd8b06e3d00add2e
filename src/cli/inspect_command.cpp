// qbd info and qbd extract: looking inside documents.

#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <sstream>
#include <string>
#include <system_error>

#include "cli/commands.hpp"
#include "cli/conventions.hpp"
#include "cli/info_overview.hpp"
#include "cli/json_line.hpp"
#include "cli/named_files.hpp"
#include "cli/terminal.hpp"
#include "conversion/identify.hpp"
#include "formats/document70.hpp"
#include "formats/dump.hpp"
#include "formats/records_legacy.hpp"
#include "formats/utf8.hpp"
#include "batch/layout_file.hpp"
#include "batch/planning.hpp"

namespace qbd::cli {
namespace fs = std::filesystem;

namespace {

// The file's version code, or -1 after printing why it has none.
int VersionOf(const std::string& path) {
  const FileVersion version = IdentifyFile(path);
  // Covers a file that could not be read as well as one that matches no version; `error` holds the
  // cause in both cases.
  if (!version.Identified()) {
    PrintError(version.error);
    return -1;
  }
  return version.code;
}

// What qbd info shows of a document.
enum class InfoView {
  kOverview,  // what a person looks for, in units
  kAll,       // every field of every slot, one per line
  kJson,      // every field, as one JSON object
};

// Reads the whole legacy document as a single record and formats it. kAll and kJson get the same
// full dump here; Info turns it into JSON afterwards.
template <class Document>
std::string ShowLegacy(RecordFile& file, InfoView view) {
  auto document = std::make_unique<Document>();
  file.Read(*document, 1);
  return view == InfoView::kOverview ? Overview(*document) : Dump(*document);
}

// Shows a 7.0 document, whose full view is put together from the header, the data fields, the
// objects and a line for each embedded picture. The prefix given to Dump, such as Objects[3],
// tells the slots apart. FieldsAsJson uses the names as keys, so of two lines with the same name
// only the later value would survive.
std::string ShowDocument70(RecordFile& file, InfoView view) {
  const auto document = ReadDocument70(file);
  if (view == InfoView::kOverview) return Overview(*document);
  std::string out = Dump(document->Header, "Header");
  for (std::size_t k = 0; k < document->DataFields.size(); ++k) {
    out += Dump(document->DataFields[k], "DataFields[" + std::to_string(k) + "]");
  }
  for (std::size_t i = 0; i < document->Objects.size(); ++i) {
    out += Dump(document->Objects[i], "Objects[" + std::to_string(i) + "]");
  }
  // Pictures are listed by length and position only; their bytes are left to Extract.
  const auto pictures = LocatePictures(document->Header, file.Length(), file.Path());
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    out += "Pictures[" + std::to_string(k) + "] = " + std::to_string(pictures[k].length) + " bytes at position " +
           std::to_string(pictures[k].position) + "\n";
  }
  return out;
}

// The lines "Name = value" of the full view as one JSON object: a value that
// is a number or a list of numbers becomes one, every other value stays the
// text of the line.
nlohmann::ordered_json FieldsAsJson(const std::string& lines) {
  // The ordered type keeps the fields in the order of the lines, where plain json would sort them
  // by name. Starting from object() makes a text without fields give {} rather than null.
  nlohmann::ordered_json fields = nlohmann::ordered_json::object();
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);) {
    // Splits at the first separator, so a value that contains one stays whole: "Text = a = b"
    // gives the name "Text" and the value "a = b".
    const auto at = line.find(" = ");
    if (at == std::string::npos) continue;
    const std::string value = line.substr(at + 3);
    // With exceptions turned off, text that is not JSON parses to a discarded value, which is
    // neither a number nor an array and so falls back to the text. "12" becomes a number and "[1,
    // 2]" a list, while "true" or a quoted text stays a string exactly as the line shows it,
    // quotes included.
    const auto number = nlohmann::ordered_json::parse(value, nullptr, false);
    fields[line.substr(0, at)] = number.is_number() || number.is_array() ? number : nlohmann::ordered_json(value);
  }
  return fields;
}

bool Info(const std::string& given, InfoView view) {
  const std::string path = ShownPath(given);  // as the messages show it
  const int version = VersionOf(path);
  if (version < 0) return false;
  std::string shown;
  try {
    auto file = RecordFile::Open(PathFromUtf8(path), RecordFile::Mode::kRead);
    switch (version) {
      case kVersion2002: shown = ShowLegacy<BadgeFile2002>(file, view); break;
      case kVersion62: shown = ShowLegacy<BadgeFile62>(file, view); break;
      case kVersion65: shown = ShowLegacy<BadgeFile65>(file, view); break;
      case kVersion70: shown = ShowDocument70(file, view); break;
      default: break;
    }
  } catch (const FileError& error) {
    std::cout.flush();
    PrintError(error.what());
    return false;
  }
  if (view == InfoView::kJson) {
    const nlohmann::ordered_json line = {
        {"path", path}, {"code", version}, {"version", VersionEntry(version)}, {"fields", FieldsAsJson(shown)}};
    std::cout << JsonLine(line) << '\n';
  } else {
    std::cout << "File = " << path << "\nVersion = " << VersionEntry(version) << " (" << version << ")\n" << shown;
  }
  return true;
}

// The documents of one call whose pictures are written, by the names their
// pictures take (the folder and the document's name without extension): two
// documents of the same name in one folder would overwrite each other's
// pictures.
using ClaimedNames = std::map<std::string, std::string>;

// The folder --out-dir, made where missing (with the folders above it, links
// followed: the user named it) and held open for the run; the first failure
// to make or open it is kept and told for each document.
struct PictureFolder {
  fs::path path;
  std::optional<HeldFolder> held;
  std::string problem;

  const HeldFolder& Get() {
    if (!held && problem.empty()) {
      std::vector<fs::path> made;
      std::error_code error;
      CreateFolders(path, made, error);
      HeldFolder folder = error ? HeldFolder() : HeldFolder::Open(path, error);
      if (error) {
        problem = DescribeFileError(path, "cannot make the folder: " + error.message());
      } else {
        held = std::move(folder);
      }
    }
    if (!held) throw FileError(problem);
    return *held;
  }
};

// Writes the pictures of the document `path` into the folder `way` below
// --out-dir, each folder on the way made by handle and never through a link:
// the names below --out-dir are the program's, not the user's.
bool Extract(const std::string& path, PictureFolder& root, const fs::path& way, ClaimedNames& claimed, bool force) {
  const fs::path outDir = way.empty() ? root.path : root.path / way;
  const fs::path document = PathFromUtf8(path);
  const int version = VersionOf(path);
  if (version < 0) return false;
  if (version != kVersion70) {
    PrintError(DescribeFileError(document, "not a 7.0 document; only 7.0 documents hold pictures"));
    return false;
  }
  const std::string stem = Utf8FromPath(document.stem());
  if (const auto [it, added] = claimed.try_emplace(Utf8FromPath(outDir / PathFromUtf8(stem)), ShownPath(path)); !added) {
    PrintError(DescribeFileError(document, "its pictures would replace those of " + it->second + " (both are named " +
                                           stem + "-picture-N.png); extract it into another folder"));
    return false;
  }
  try {
    auto file = RecordFile::Open(document, RecordFile::Mode::kRead);
    BadgeHeader70 header;
    file.Read(header, container70::kHeaderPosition);
    const auto pictures = LocatePictures(header, file.Length(), document);
    const HeldFolder::Below below = root.Get().FolderBelow(way, true);
    if (below.link) throw FileError(DescribeFileError(below.failedAt, "is a link; pictures are never written through it"));
    if (!below.folder) {
      throw FileError(DescribeFileError(below.failedAt, "cannot make the folder: " + below.error.message()));
    }
    const auto target = [&](std::size_t k) {
      return outDir / PathFromUtf8(stem + "-picture-" + std::to_string(k) + ".png");
    };
    // Without --force, a picture that is there already fails the document
    // before any of its pictures is written.
    for (std::size_t k = 0; k < pictures.size() && !force; ++k) RefuseExisting(below.folder, target(k));
    for (std::size_t k = 0; k < pictures.size(); ++k) {
      Bytes bytes(static_cast<std::size_t>(pictures[k].length));
      file.ReadBlock(bytes, pictures[k].position);
      WriteFileReplacing(below.folder, target(k), bytes, force);
      std::cout << Utf8FromPath(target(k)) << '\n';
    }
  } catch (const std::exception& error) {
    PrintError(error.what());
    return false;
  }
  return true;
}

}  // namespace

void AddInspectCommands(CLI::App& app, int& status) {
  auto files = std::make_shared<std::vector<std::string>>();
  auto all = std::make_shared<bool>(false);
  auto json = std::make_shared<bool>(false);
  auto* info = app.add_subcommand(
      "info",
      "Show what a QBD document holds, legacy or 7.0: its name, card format and database, and each object in use "
      "with its kind, text, position and size in millimetres, font size in points and colour.");
  info->add_option("FILE", *files, "QBD documents, or folders: every .qbd file below a folder")->required();
  auto* allFlag = info->add_flag("--all", *all, "Every field of every slot, one per line, as the file holds it");
  info->add_flag("--json", *json,
                 "One JSON object per document and line: path, code (1-4), version and fields (every field, as "
                 "--all names it; numbers as numbers, the rest as --all shows it); not with --all")
      ->excludes(allFlag);
  info->footer(ExamplesForThisSystem(
      "Examples:\n"
      "  qbd info badge.qbd\n"
      "  qbd info layouts/\n"
      "  qbd info --all badge-7.qbd | grep FontSize\n"
      "  qbd info --json badge-7.qbd\n"
      "Exit status: 0 when every file was shown, 1 when one is not identified or cannot be read, 2 for a usage "
      "error."));
  info->callback([files, all, json, &status] {
    const InfoView view = *json ? InfoView::kJson : *all ? InfoView::kAll : InfoView::kOverview;
    bool failed = false;
    for (const auto& file : NamedDocuments(*files, failed)) {
      if (!Info(file.source, view)) failed = true;
    }
    if (failed) status = kExitFailed;
  });

  auto extractFiles = std::make_shared<std::vector<std::string>>();
  auto outDir = std::make_shared<std::string>();
  auto* extract = app.add_subcommand("extract", "Write the pictures embedded in 7.0 documents as PNG files.");
  extract->footer(ExamplesForThisSystem(
      "Picture N of DOC.qbd becomes DOC-picture-N.png in the folder; a document found below a FILE folder keeps "
      "its place below it (layouts/sub/DOC.qbd gives pictures/sub/DOC-picture-N.png). A file of that name "
      "fails the document, which then writes none of its pictures, unless --force is given: then it is "
      "replaced, and a symbolic link of that name is replaced by the picture, never written through. Two documents of "
      "one call with the same name in one folder fail, since their pictures would have the same names. Ctrl-C "
      "leaves no temporary file.\n"
      "Examples:\n"
      "  qbd extract badge-7.qbd --out-dir pictures/\n"
      "  qbd extract converted/*.qbd --out-dir pictures/\n"
      "  qbd extract converted/ --out-dir pictures/\n"
      "Exit status: 0 when every picture was written, 1 when a file failed, 2 for a usage error, 130 when "
      "interrupted by Ctrl-C."));
  extract->add_option("FILE", *extractFiles, "7.0 documents, or folders: every .qbd file below a folder")
      ->required();
  extract->add_option("--out-dir", *outDir, "Folder for the pictures")->required();
  auto force = std::make_shared<bool>(false);
  extract->add_flag("--force", *force, "Replace pictures that exist already in the folder");
  extract->callback([extractFiles, outDir, force, &status] {
    ClaimedNames claimed;
    bool failed = false;
    PictureFolder root{PathFromUtf8(*outDir)};
    // A document found below a folder keeps its place below the folder given,
    // as a batch's output does: its pictures go to the same place below --out-dir.
    for (const auto& file : NamedDocuments(*extractFiles, failed, root.path)) {
      if (!Extract(file.source, root, PathFromUtf8(file.below).parent_path(), claimed, *force)) failed = true;
    }
    if (failed) status = kExitFailed;
  });
}

}  // namespace qbd::cli
