#include "cli/terminal.hpp"

#include <iostream>

namespace qbd::cli {

void PrintError(std::string_view text) { std::cerr << "qbd: " << text << '\n'; }

void MessageCollector::ShowMessage(std::string_view text, MessageIcon) {
  if (!text_.empty()) text_ += "; ";
  text_ += text;
}

}  // namespace qbd::cli
