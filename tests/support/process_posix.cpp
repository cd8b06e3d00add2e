// Running a program of the project on POSIX systems: posix_spawn and waitpid.

#include "support/run_command.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

// Starts a program with posix_spawn, its standard streams redirected, and follows its end through
// waitpid. Ended() and Kill() both reap the child and set ended_; after that pid_ is neither
// waited for nor signalled again, since the system may give the number to another process.
// WaitForEnd() polls Ended(), and the destructor kills a child that has not been reaped.
extern char** environ;

namespace qbd::test {

namespace {

// The test's environment with `overrides` (NAME=VALUE) set over it.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
  std::map<std::string, std::string> entries;
  // Keyed by the text before '=', so a later entry replaces an earlier one: PATH=/bin from the
  // test and PATH=/x from the overrides leave only PATH=/x.
  const auto add = [&](const std::string& entry) { entries[entry.substr(0, entry.find('='))] = entry; };
  for (char** e = environ; *e != nullptr; ++e) add(*e);
  for (const auto& entry : overrides) add(entry);
  std::vector<std::string> result;
  for (const auto& [name, entry] : entries) result.push_back(entry);
  return result;
}

}  // namespace

Process::Process(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& out,
                 const std::filesystem::path& err, const RunOptions& options) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env = EnvironmentWith(options.env);
  std::vector<char*> envp;
  // These pointers lead into the strings of env, which must stay unchanged until posix_spawn
  // returns.
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number instead of setting errno. Throwing from the constructor
  // also means the destructor does not run, so Kill() is not reached without a child.
  if (spawned != 0) throw std::runtime_error("cannot run " + program + ": " + std::strerror(spawned));
}

Process::~Process() {
  if (!ended_) Kill();
}

bool Process::Ended() {
  if (ended_) return true;
  const pid_t got = ::waitpid(pid_, &wait_status_, WNOHANG);
  if (got == pid_) ended_ = true;
  return ended_;
}

bool Process::WaitForEnd(std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!Ended()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void Process::Kill() {
  if (ended_) return;
  ::kill(pid_, SIGKILL);
  // A signal handled by the test can interrupt the wait, which then starts again so that the child
  // is still reaped.
  while (::waitpid(pid_, &wait_status_, 0) < 0 && errno == EINTR) {
  }
  ended_ = true;
}

// An exit with 3 gives 3; an end by SIGKILL gives -1.
int Process::exit_status() const { return WIFEXITED(wait_status_) ? WEXITSTATUS(wait_status_) : -1; }

std::string ConsoleText(std::string text) { return text; }

}  // namespace qbd::test
