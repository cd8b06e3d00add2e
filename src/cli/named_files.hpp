#pragma once
// The documents that the FILE arguments of identify, verify, info and extract
// name: a file as given, a folder as every .qbd file below it, gathered as
// convert and check gather their layouts.

#include <filesystem>
#include <string>
#include <vector>

#include "batch/layout_sources.hpp"

namespace qbd::cli {

// The documents of `paths` in the order of the batch, each with its place
// below `outDir` (`output`; the name alone when outDir is empty). What cannot
// be taken is said on standard error as convert says it: a link or special
// file inside a folder is skipped, a folder that cannot be read fails and sets
// `failed`; a folder without .qbd files is noted. Returns only the documents
// to examine.
std::vector<GatheredLayout> NamedDocuments(const std::vector<std::string>& paths, bool& failed,
                                           const std::filesystem::path& outDir = {});

}  // namespace qbd::cli
