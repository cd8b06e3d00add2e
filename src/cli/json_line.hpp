#pragma once
// The lines of --json: one JSON object per line.

#include <nlohmann/json_fwd.hpp>
#include <string>

namespace qbd::cli {

// `line` as one line of JSON, without the line break. Every string in it is
// made valid UTF-8 first by EscapeInvalidUtf8, so that a file name whose
// bytes are not UTF-8 shows its stray bytes as \xE9 (and two such names stay
// apart) where nlohmann's dump would refuse it or make each U+FFFD.
std::string JsonLine(nlohmann::json line);
// The same for an object whose keys keep their order.
std::string JsonLine(nlohmann::ordered_json line);

}  // namespace qbd::cli
