#include "cli/json_line.hpp"

#include <nlohmann/json.hpp>

#include "formats/utf8.hpp"

namespace qbd::cli {
namespace {

void EscapeStrings(nlohmann::json& value) {
  if (value.is_string()) {
    value = EscapeInvalidUtf8(value.get_ref<const std::string&>());
  } else if (value.is_structured()) {
    for (auto& item : value) EscapeStrings(item);
  }
}

}  // namespace

std::string JsonLine(nlohmann::json line) {
  EscapeStrings(line);
  // The keys are the program's own words; `replace` only keeps the dump from
  // throwing should one ever not be UTF-8.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace qbd::cli
