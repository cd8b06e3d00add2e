#pragma once
// The one way this program starts a thread of its own.
//
// Every thread that may run Qt code (decode a picture, draw a card, compare
// names with a collator, match a regular expression, even inside a library
// that we call) is a WorkerThread, which runs its work in a QThread: Qt keeps
// data of its own per thread (the JIT stack of QRegularExpression, the
// plugins' and fonts' caches) and tears it down when the thread ends, and
// only a thread that Qt started itself ends the way that teardown needs on
// every system. With MinGW a std::thread that used a QRegularExpression or a
// QImageReader crashes when it ends; a QThread doing the same does not.
// A thread that never touches Qt (the PNG encoder's zlib helpers) may be a
// std::thread; the rule is written where it starts.
//
// What a thread shares with another (a collator, a font, a cache) is made
// per thread or made complete before the threads start; Qt's image plugins
// are loaded on the main thread before any worker runs.

#include <memory>
#include <type_traits>
#include <utility>

namespace qbd::platform {

// Runs a callable on a thread of its own, as std::thread does: started when
// constructed, joinable until joined, move-only. Unlike std::thread the
// destructor (and assigning over a joinable one) joins: the owner asks the
// work to stop first. An exception that escapes the work ends the program
// (std::terminate), as it does on a std::thread: the work catches what it
// means to report. Throws std::system_error when no thread can be started.
class WorkerThread {
 public:
  WorkerThread() noexcept;
  template <typename Work>
    requires(!std::is_same_v<std::remove_cvref_t<Work>, WorkerThread> && std::is_invocable_v<std::decay_t<Work>&>)
  explicit WorkerThread(Work&& work)
      : WorkerThread(std::unique_ptr<Task>(new TaskOf<std::decay_t<Work>>(std::forward<Work>(work)))) {}
  WorkerThread(WorkerThread&& other) noexcept;
  WorkerThread& operator=(WorkerThread&& other) noexcept;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  ~WorkerThread();

  // Started and not joined yet (whether or not its work has ended).
  bool joinable() const noexcept { return thread_ != nullptr; }
  // Waits until the work and the thread have ended; afterwards not joinable.
  // Everything the work did happens before join() returns.
  void join();

 private:
  struct Task {
    virtual ~Task() = default;
    virtual void Run() = 0;
  };
  template <typename Work>
  struct TaskOf final : Task {
    template <typename W>
    explicit TaskOf(W&& w) : work(std::forward<W>(w)) {}
    void Run() override { work(); }
    Work work;
  };
  class Thread;  // the QThread, worker_thread.cpp

  explicit WorkerThread(std::unique_ptr<Task> task);

  std::unique_ptr<Thread> thread_;
};

}  // namespace qbd::platform
