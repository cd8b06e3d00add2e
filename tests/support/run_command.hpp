#pragma once
// Runs a program of the project and captures what it prints.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace qbd::test {

struct CommandResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

struct RunOptions {
  std::filesystem::path cwd;     // the folder it runs in; empty: the test's own
  std::vector<std::string> env;  // NAME=VALUE entries set over the test's environment
  // A program still running after this is killed and fails the run (status -1,
  // the cause at the end of `err`), so that a hang fails the test instead.
  std::chrono::seconds bound{300};
};

// Runs `program` with `args` (no shell), standard input from /dev/null (NUL
// on Windows). What it printed is read as text: Windows' line ends "\r\n"
// come back as "\n", so that the tests compare the same text everywhere.
CommandResult RunCommand(const std::string& program, const std::vector<std::string>& args,
                         const RunOptions& options = {});

// A program started in the background, standard input from /dev/null and its
// output going to the files `out` and `err`. Killed and reaped when it is
// destroyed still running.
class Process {
 public:
  Process(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& out,
          const std::filesystem::path& err, const RunOptions& options = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // Whether it has ended, without waiting.
  bool Ended();
  // Waits until it ends, at most `bound`; false when it is still running.
  bool WaitForEnd(std::chrono::milliseconds bound);
  // Kills it and waits for its end.
  void Kill();
  // The wait status of its end (meaningful once Ended()): waitpid's on POSIX,
  // the exit code on Windows.
  int wait_status() const { return wait_status_; }
  // The exit status it ended with, or -1 when it did not end normally (a
  // signal on POSIX; on Windows a crash, whose exit code is an exception
  // code such as 0xC0000005). Meaningful once Ended().
  int exit_status() const;

 private:
  pid_t pid_ = -1;
  void* handle_ = nullptr;  // the process's handle on Windows
  void* job_ = nullptr;     // and the job object that holds it
  bool ended_ = false;
  int wait_status_ = 0;
};

// Text a program wrote, with Windows' line ends "\r\n" read as "\n" there.
std::string ConsoleText(std::string text);

}  // namespace qbd::test
