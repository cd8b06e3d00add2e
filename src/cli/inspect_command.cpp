// qbd info and qbd extract: looking inside documents.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "cli/commands.hpp"
#include "cli/named_files.hpp"
#include "cli/terminal.hpp"
#include "conversion/identify.hpp"
#include "formats/document70.hpp"
#include "formats/dump.hpp"
#include "formats/records_legacy.hpp"

namespace qbd::cli {
namespace fs = std::filesystem;

namespace {

// The file's version code, or -1 after printing why it has none.
int VersionOf(const std::string& path) {
  const FileVersion version = IdentifyFile(path);
  if (!version.Identified()) {
    PrintError(version.error);
    return -1;
  }
  return version.code;
}

template <class Document>
void DumpLegacy(RecordFile& file) {
  auto document = std::make_unique<Document>();
  file.Read(*document, 1);
  std::cout << Dump(*document);
}

void DumpDocument70(RecordFile& file) {
  const auto document = ReadDocument70(file);
  std::cout << Dump(document->Header, "Header");
  for (std::size_t k = 0; k < document->DataFields.size(); ++k) {
    std::cout << Dump(document->DataFields[k], "DataFields[" + std::to_string(k) + "]");
  }
  for (std::size_t i = 0; i < document->Objects.size(); ++i) {
    std::cout << Dump(document->Objects[i], "Objects[" + std::to_string(i) + "]");
  }
  const auto pictures = LocatePictures(document->Header, file.Length(), file.Path());
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    std::cout << "Pictures[" << k << "] = " << pictures[k].length << " bytes at position " << pictures[k].position
              << '\n';
  }
}

bool Info(const std::string& path) {
  const int version = VersionOf(path);
  if (version < 0) return false;
  std::cout << "File = " << path << "\nVersion = " << VersionEntry(version) << " (" << version << ")\n";
  try {
    auto file = RecordFile::Open(path, RecordFile::Mode::kRead);
    switch (version) {
      case kVersion2002: DumpLegacy<BadgeFile2002>(file); break;
      case kVersion62: DumpLegacy<BadgeFile62>(file); break;
      case kVersion65: DumpLegacy<BadgeFile65>(file); break;
      case kVersion70: DumpDocument70(file); break;
      default: break;
    }
  } catch (const FileError& error) {
    std::cout.flush();
    PrintError(error.what());
    return false;
  }
  return true;
}

// The documents of one call whose pictures are written, by the names their
// pictures take (the folder and the document's name without extension): two
// documents of the same name in one folder would overwrite each other's
// pictures.
using ClaimedNames = std::map<std::string, std::string>;

// Writes the pictures of the document `path` into `outDir`.
bool Extract(const std::string& path, const fs::path& outDir, ClaimedNames& claimed) {
  const int version = VersionOf(path);
  if (version < 0) return false;
  if (version != kVersion70) {
    PrintError(DescribeFileError(path, "not a 7.0 document; only 7.0 documents hold pictures"));
    return false;
  }
  const std::string stem = fs::path(path).stem().string();
  if (const auto [it, added] = claimed.try_emplace((outDir / stem).string(), path); !added) {
    PrintError(DescribeFileError(path, "its pictures would replace those of " + it->second + " (both are named " +
                                           stem + "-picture-N.png); extract it into another folder"));
    return false;
  }
  try {
    auto file = RecordFile::Open(path, RecordFile::Mode::kRead);
    BadgeHeader70 header;
    file.Read(header, container70::kHeaderPosition);
    const auto pictures = LocatePictures(header, file.Length(), path);
    fs::create_directories(outDir);
    for (std::size_t k = 0; k < pictures.size(); ++k) {
      Bytes bytes(static_cast<std::size_t>(pictures[k].length));
      file.ReadBlock(bytes, pictures[k].position);
      const fs::path target = outDir / (stem + "-picture-" + std::to_string(k) + ".png");
      WriteFileReplacing(target, bytes);
      std::cout << target.string() << '\n';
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
  auto* info = app.add_subcommand("info", "Show every field of a QBD document, legacy or 7.0, one per line.");
  info->add_option("FILE", *files, "QBD documents, or folders: every .qbd file below a folder")->required();
  info->footer(
      "Examples:\n"
      "  qbd info badge.qbd\n"
      "  qbd info badge-7.qbd | grep FontSize\n"
      "Exit status: 0 when every file was shown, 1 when one is not identified or cannot be read, 2 for a usage "
      "error.");
  info->callback([files, &status] {
    bool failed = false;
    for (const auto& file : NamedDocuments(*files, failed)) {
      if (!Info(file.source)) failed = true;
    }
    if (failed) status = kExitFailed;
  });

  auto extractFiles = std::make_shared<std::vector<std::string>>();
  auto outDir = std::make_shared<std::string>();
  auto* extract = app.add_subcommand("extract", "Write the pictures embedded in 7.0 documents as PNG files.");
  extract->footer(
      "Picture N of DOC.qbd becomes DOC-picture-N.png in the folder; a document found below a FILE folder keeps "
      "its place below it (layouts/sub/DOC.qbd gives pictures/sub/DOC-picture-N.png). A file of that name is "
      "replaced; a symbolic link of that name is replaced by the picture, never written through. Two documents of "
      "one call with the same name in one folder fail, since their pictures would have the same names. Ctrl-C "
      "leaves no temporary file.\n"
      "Examples:\n"
      "  qbd extract badge-7.qbd --out-dir pictures/\n"
      "  qbd extract converted/*.qbd --out-dir pictures/\n"
      "  qbd extract converted/ --out-dir pictures/\n"
      "Exit status: 0 when every picture was written, 1 when a file failed, 2 for a usage error, 130 when "
      "interrupted by Ctrl-C.");
  extract->add_option("FILE", *extractFiles, "7.0 documents, or folders: every .qbd file below a folder")
      ->required();
  extract->add_option("--out-dir", *outDir, "Folder for the pictures")->required();
  extract->callback([extractFiles, outDir, &status] {
    ClaimedNames claimed;
    bool failed = false;
    // A document found below a folder keeps its place below the folder given,
    // as a batch's output does: its pictures go to the same place below --out-dir.
    for (const auto& file : NamedDocuments(*extractFiles, failed, *outDir)) {
      if (!Extract(file.source, fs::path(file.output).parent_path(), claimed)) failed = true;
    }
    if (failed) status = kExitFailed;
  });
}

}  // namespace qbd::cli
