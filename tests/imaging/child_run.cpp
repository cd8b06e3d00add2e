/*
 * Forks and executes a program, then polls until it ends and collects its status, peak memory and
 * output. Output travels through the log file, not a pipe, so a child that prints much cannot
 * block while the parent only polls.
 */
#include "child_run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace qbd::test {

ChildRun RunChild(const std::vector<std::string>& args, const std::filesystem::path& log, rlim_t open_files) {
  const pid_t child = ::fork();
  if (child == 0) {
    const rlimit limit{open_files, open_files};
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    // The limit is set after both opens, so a low one cannot make them fail. A failed step exits
    // with 127, as a failed exec does.
    if ((open_files > 0 && ::setrlimit(RLIMIT_NOFILE, &limit) != 0) || fd < 0 || in < 0 || ::dup2(fd, 1) < 0 ||
        ::dup2(fd, 2) < 0 || ::dup2(in, 0) < 0)
      ::_exit(127);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ChildRun result;
  if (child < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  int status = 0;
  rusage usage{};
  // With WNOHANG the call returns 0 while the child runs; usage covers this child alone.
  while (::wait4(child, &status, WNOHANG, &usage) != child) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::wait4(child, &status, 0, &usage);
      ADD_FAILURE() << args.at(0) << " ran for more than 5 minutes";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Linux gives ru_maxrss in KiB: 2048 becomes 2097152 bytes.
  result.peak = static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
  std::ifstream in(log);
  result.printed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return result;
}

}  // namespace qbd::test
