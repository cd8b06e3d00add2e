#pragma once
// Small pieces that the subcommands share for talking to a terminal.

#include <string>
#include <string_view>

#include "conversion/presentation.hpp"
#include "formats/record_file.hpp"

namespace qbd::cli {

// Prints "qbd: <text>" on standard error, one line.
void PrintError(std::string_view text);

// Keeps the message boxes that the core shows, to print them as lines.
class MessageCollector : public MessageSink {
 public:
  void ShowMessage(std::string_view text, MessageIcon) override;
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace qbd::cli
