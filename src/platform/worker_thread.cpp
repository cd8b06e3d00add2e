#include "platform/worker_thread.hpp"

#include <QThread>
#include <condition_variable>
#include <mutex>
#include <system_error>

namespace qbd::platform {

// The QThread that runs one task. Besides QThread::wait(), the end of the
// work is handed to join() through a std::mutex: Qt waits on locks of its
// own that ThreadSanitizer does not see (and its threads are detached), so
// without this handshake it would find no order between what the work did
// and what the joining thread does next, and report every such access.
class WorkerThread::Thread final : public QThread {
 public:
  explicit Thread(std::unique_ptr<Task> task) : task_(std::move(task)) {}

  void WaitForEnd() {
    {
      std::unique_lock lock(mutex_);
      ended_.wait(lock, [this] { return done_; });
    }
    QThread::wait();
  }

 private:
  void run() override { RunTask(); }

  // noexcept: an exception that escapes the work ends the program.
  void RunTask() noexcept {
    task_->Run();
    task_.reset();  // what the work holds goes on its own thread, as with std::thread
    // Notified under the lock: join() may destroy the condition variable as
    // soon as it sees done_, and the release of the lock is then the last
    // thing of this thread that ThreadSanitizer orders before it.
    const std::lock_guard lock(mutex_);
    done_ = true;
    ended_.notify_all();
  }

  std::unique_ptr<Task> task_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;  // under mutex_
};

WorkerThread::WorkerThread() noexcept = default;

WorkerThread::WorkerThread(std::unique_ptr<Task> task) : thread_(std::make_unique<Thread>(std::move(task))) {
  thread_->start();
  // QThread::start() only warns when the system gives no thread: then it
  // has neither run nor ended.
  if (!thread_->isRunning() && !thread_->isFinished()) {
    thread_.reset();
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "cannot start a thread");
  }
}

WorkerThread::WorkerThread(WorkerThread&& other) noexcept = default;

WorkerThread& WorkerThread::operator=(WorkerThread&& other) noexcept {
  if (this != &other) {
    if (joinable()) join();
    thread_ = std::move(other.thread_);
  }
  return *this;
}

WorkerThread::~WorkerThread() {
  if (joinable()) join();
}

void WorkerThread::join() {
  if (!thread_) throw std::system_error(std::make_error_code(std::errc::invalid_argument), "no thread to join");
  thread_->WaitForEnd();
  thread_.reset();
}

}  // namespace qbd::platform
