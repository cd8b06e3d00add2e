#include "cli/json_line.hpp"

#include <nlohmann/json.hpp>

#include "formats/utf8.hpp"

namespace qbd::cli {
namespace {

template <class Json>
void EscapeStrings(Json& value) {
  if (value.is_string()) {
    value = EscapeInvalidUtf8(value.template get_ref<const std::string&>());
  } else if (value.is_structured()) {
    for (auto& item : value) EscapeStrings(item);
  }
}

template <class Json>
std::string Dump(Json line) {
  EscapeStrings(line);
  // The keys are the program's own words; `replace` only keeps the dump from
  // throwing should one ever not be UTF-8.
  return line.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string JsonLine(nlohmann::json line) { return Dump(std::move(line)); }
std::string JsonLine(nlohmann::ordered_json line) { return Dump(std::move(line)); }

}  // namespace qbd::cli
