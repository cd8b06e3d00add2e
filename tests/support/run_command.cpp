/*
 * Runs a program until it ends or its time bound passes, collecting its output through two files
 * in a temporary folder.
 */
#include "support/run_command.hpp"

#include "support/files.hpp"

namespace qbd::test {

CommandResult RunCommand(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
  TempDir dir;
  const auto out = dir / "out";
  const auto err = dir / "err";
  CommandResult result;
  bool ended = false;
  {
    Process process(program, args, out, err, options);
    ended = process.WaitForEnd(options.bound);
    if (!ended) process.Kill();
    result.status = ended ? process.exit_status() : -1;
  }
  // Read once the program has ended or been killed, so that it writes no more; dir must still
  // exist here.
  const auto o = ReadFileBytes(out);
  const auto e = ReadFileBytes(err);
  result.out = ConsoleText(std::string(o.begin(), o.end()));
  result.err = ConsoleText(std::string(e.begin(), e.end()));
  if (!ended) result.err += "\n(killed: still running after " + std::to_string(options.bound.count()) + " s)\n";
  return result;
}

}  // namespace qbd::test
