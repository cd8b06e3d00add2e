#pragma once
// Runs the built qbd in a child process, as a user would, and measures it.

#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qbd::test {

struct ChildRun {
  int status = -1;        // exit status, -1 when the child did not exit
  std::int64_t peak = 0;  // bytes: the child's maximum resident set (getrusage)
  std::string printed;    // standard output and error together
};

// Runs `args` (the program first), standard input from /dev/null, what it
// prints into `log`; with `open_files` above 0, at most that many open
// descriptors. A child still running after 5 minutes is killed and fails
// the test instead of hanging it.
ChildRun RunChild(const std::vector<std::string>& args, const std::filesystem::path& log, rlim_t open_files = 0);

}  // namespace qbd::test
