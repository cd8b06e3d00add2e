#pragma once
// Runs a program of the project and captures what it prints.

#include <string>
#include <vector>

namespace qbd::test {

struct CommandResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Runs `program` with `args` (no shell), standard input from /dev/null.
CommandResult RunCommand(const std::string& program, const std::vector<std::string>& args);

}  // namespace qbd::test
