// The pipeline of a batch: the calling thread plans the layouts in order
// (planning.hpp) and hands each report on as soon as those before it are
// final, while workers convert the planned layouts (layout_job.hpp) through
// two stages, converting and saving, each taking `jobs` layouts at once
// (stages.hpp); and the stop, which leaves the layout at hand whole or
// abandons it.
//
// A stop, asked for by the face or caused by a failure anywhere in the run
// (an exception on the calling thread, from the observer, the planning or
// memory, or one that escapes a layout's job on a worker), wakes every
// waiting worker at once; the workers abandon what is not yet in place, and
// the run ends with every layout not done reported interrupted.
//
// The workers decode pictures with Qt and draw the report's cards, so they
// are WorkerThreads (platform/worker_thread.hpp), never std::threads. What
// they share is complete before they start (the plan's settings, the cards'
// cache with its own lock) or guarded by the run's mutex; each worker makes
// its own picture list.

#include "batch/batch.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <utility>

#include "batch/stages.hpp"
#include "formats/record_file.hpp"
#include "formats/utf8.hpp"
#include "platform/process.hpp"
#include "platform/worker_thread.hpp"

namespace qbd {
namespace fs = std::filesystem;

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(100);

bool Stopped(const StopRequest& stop) { return stop && stop(); }

// A run: the calling thread plans the items in order and hands each report
// to the observer as soon as all before it are final, while the workers
// convert the planned items in order, through the Stages. Planning goes
// ahead of the workers, so that they start at once instead of waiting for the
// whole plan.
class Run {
 public:
  Run(std::vector<BatchItem>& items, const BatchSettings& settings, BatchObserver& observer,
      std::vector<fs::path>& createdFolders)
      : items_(items),
        settings_(settings),
        observer_(observer),
        createdFolders_(createdFolders),
        planner_(items, settings.force, settings.replaceAdvice),
        refusedWhenGathered_(items.size(), false),
        finished_(items.size(), false) {}

  BatchCounts Go() {
    std::size_t toConvert = 0;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      refusedWhenGathered_[i] = items_[i].decided;
      toConvert += items_[i].decided ? 0 : 1;
    }
    const int jobs = std::min(settings_.jobs > 0 ? settings_.jobs : DefaultJobs(), kMaxJobs);
    const auto workerCount = std::min<std::size_t>(2 * static_cast<std::size_t>(jobs), toConvert);
    stages_.emplace(jobs);
    shared_.oneEncoderThread = std::min<std::size_t>(static_cast<std::size_t>(jobs), toConvert) > 1;
    shared_.previews = settings_.checks.reporter != nullptr;
    progress_.total = items_.size();
    progress_.measuredStart = BatchProgress::Clock::now();
    reported_ = progress_.measuredStart;

    std::exception_ptr failure;
    std::vector<platform::WorkerThread> workers;
    try {
      workers.reserve(workerCount);
      for (std::size_t w = 0; w < workerCount; ++w) {
        {
          const std::lock_guard lock(mutex_);
          ++active_;
        }
        try {
          workers.emplace_back([this] { Work(); });
        } catch (...) {
          const std::lock_guard lock(mutex_);
          --active_;
          throw;
        }
      }
      PlanAndHandOn();
    } catch (...) {
      failure = std::current_exception();
      StopAll();
    }
    for (auto& worker : workers) worker.join();
    if (!failure) failure = workerFailure_;
    HandOnTheRest(failure);
    if (failure) std::rethrow_exception(failure);
    return counts_;
  }

 private:
  // Plans the items in order, handing on each report that is final, then
  // waits for the workers to end, handing on the rest.
  void PlanAndHandOn() {
    for (std::size_t i = 0; i < items_.size() && !StopAsked(); ++i) {
      planner_.Plan(items_[i], i, createdFolders_);
      {
        const std::lock_guard lock(mutex_);
        planned_ = i + 1;
        if (items_[i].decided) {
          finished_[i] = true;
          ++finishedCount_;
        } else {
          ++toStart_;
        }
      }
      ready_.notify_one();
      ReportFinished(false);
    }
    {
      const std::lock_guard lock(mutex_);
      planningDone_ = true;
    }
    ready_.notify_all();
    while (!ReportFinished(true)) {
      if (Stopped(settings_.stopRequested)) StopAll();
    }
  }

  // Stops the run: no worker takes another item, every waiting one wakes,
  // and what is not in place yet is abandoned.
  void StopAll() {
    stopping_ = true;
    {
      // Taken, so that a worker about to wait sees the flag or the
      // notification.
      const std::lock_guard lock(mutex_);
    }
    ready_.notify_all();
    changed_.notify_all();
    if (stages_) stages_->Stop();
  }

  // The run is to stop: asked for, or after a failure.
  bool StopAsked() const { return stopping_ || Stopped(settings_.stopRequested); }

  // Hands the report of the next item on, counted, once the run's reporter
  // was told of it: an item decided before its turn is told here. Should the
  // reporter fail, the item is not handed on yet; should the observer fail,
  // it is.
  void HandOnNext() {
    const std::size_t index = reportedCount_;
    DocumentReport& report = items_[index].report;
    if (report.started) TellReporter(report, settings_.checks, nullptr);
    ++reportedCount_;
    counts_.Add(report.result);
    observer_.Finished(index, report);
  }

  // Hands on the reports that are final, in order, and the progress when it
  // is due. With `wait`, waits a little for more first; true when nothing is
  // left to wait for.
  bool ReportFinished(bool wait) {
    std::unique_lock lock(mutex_);
    if (wait && !(reportedCount_ < items_.size() && finished_[reportedCount_]) && active_ > 0) {
      changed_.wait_for(lock, kProgressInterval);
    }
    while (reportedCount_ < items_.size() && finished_[reportedCount_]) {
      lock.unlock();
      HandOnNext();
      lock.lock();
    }
    const bool over = reportedCount_ == items_.size() || (planningDone_ && active_ == 0);
    const auto now = BatchProgress::Clock::now();
    if (!over && now - reported_ >= kProgressInterval) {
      reported_ = now;
      progress_.done = finishedCount_;
      progress_.measured = converted_;
      progress_.measuredLeft = (items_.size() - planned_) + toStart_ + (started_ - converted_);
      progress_.current = current_;
      lock.unlock();
      observer_.Progress(progress_);
    }
    return over;
  }

  // Once the workers have ended: every item not handed on yet is, the ones
  // not done as interrupted (those refused while gathering keep their
  // refusal). After a failure, the observer hears them as long as it does
  // not fail again; each item is counted all the same.
  void HandOnTheRest(std::exception_ptr& failure) {
    bool observerFailed = false;
    while (reportedCount_ < items_.size()) {
      const std::size_t k = reportedCount_;
      DocumentReport& report = items_[k].report;
      if (!finished_[k] && !refusedWhenGathered_[k]) {
        report.result = LayoutResult::kInterrupted;
        report.started = k < next_;  // taken by a worker whose job failed
        report.error = DescribeFileError(PathFromUtf8(report.source), report.started ? "interrupted; not converted"
                                                                       : "interrupted before it started; not converted");
        finished_[k] = true;
      }
      if (!observerFailed) {
        try {
          HandOnNext();
          continue;
        } catch (...) {
          if (!failure) failure = std::current_exception();
          observerFailed = true;
          if (reportedCount_ > k) continue;  // handed on, and counted
        }
      }
      ++reportedCount_;
      counts_.Add(report.result);
    }
  }

  void Work() {
    try {
      const auto pictures = MakePictureList(shared_);
      while (true) {
        // A layout is taken only once the worker may convert it.
        Stages::Turn turn(*stages_);
        if (!turn.Convert()) break;
        std::unique_lock lock(mutex_);
        const std::optional<std::size_t> k = Take(lock);
        if (!k) break;
        DocumentReport& report = items_[*k].report;
        const HeldDestination held = std::move(items_[*k].held);
        const bool copy = items_[*k].copy;
        lock.unlock();
        // The batch made up the output's name: a link there is never written through.
        if (copy) {
          CopyLayout(report, settings_.force, &stop_, settings_.checks, &turn, held);
        } else {
          ConvertLayout(report, *pictures, settings_.pixelSize, settings_.force, DestinationLink::kRefuse, &stop_,
                        settings_.checks, &turn, &held);
        }
        lock.lock();
        finished_[*k] = true;
        ++finishedCount_;
        ++converted_;
        changed_.notify_one();
      }
    } catch (...) {
      {
        const std::lock_guard lock(mutex_);
        if (!workerFailure_) workerFailure_ = std::current_exception();
      }
      StopAll();
    }
    const std::lock_guard lock(mutex_);
    --active_;
    changed_.notify_one();
  }

  // The next planned item to convert, waiting for the planning; none when
  // the run is stopped or has nothing more to convert.
  std::optional<std::size_t> Take(std::unique_lock<std::mutex>& lock) {
    while (true) {
      ready_.wait(lock, [this] { return next_ < planned_ || planningDone_ || StopAsked(); });
      if (StopAsked()) return std::nullopt;
      while (next_ < planned_ && items_[next_].decided) ++next_;
      if (next_ < planned_) break;
      if (planningDone_) return std::nullopt;
    }
    const std::size_t k = next_++;
    --toStart_;
    ++started_;
    current_ = items_[k].report.source;
    return k;
  }

  std::vector<BatchItem>& items_;
  const BatchSettings& settings_;
  BatchObserver& observer_;
  std::vector<fs::path>& createdFolders_;
  Planner planner_;
  SharedPictures shared_;
  std::optional<Stages> stages_;
  BatchCounts counts_;
  std::size_t reportedCount_ = 0;  // reports handed to the observer
  BatchProgress progress_;
  BatchProgress::Clock::time_point reported_;
  std::vector<bool> refusedWhenGathered_;
  std::atomic<bool> stopping_ = false;
  // What abandons a layout on a worker: a stop asked for, or a failure.
  const StopRequest stop_ = [this] { return StopAsked(); };

  std::mutex mutex_;  // guards what follows
  std::condition_variable ready_;    // workers: more items planned, or the end
  std::condition_variable changed_;  // the calling thread: an item finished
  std::vector<bool> finished_;
  std::size_t planned_ = 0;      // items [0, planned_) are planned
  bool planningDone_ = false;
  std::size_t next_ = 0;         // the next item a worker looks at
  std::size_t toStart_ = 0;      // planned to convert, not yet started
  std::size_t started_ = 0;      // conversions started
  std::size_t converted_ = 0;    // conversions ended
  std::size_t finishedCount_ = 0;
  std::size_t active_ = 0;       // workers still taking items
  std::string current_;
  std::exception_ptr workerFailure_;  // the first failure outside a layout's job
};

}  // namespace

BatchCounts RunBatch(std::vector<BatchItem>& items, const BatchSettings& settings, BatchObserver& observer,
                     std::vector<fs::path>& createdFolders) {
  return Run(items, settings, observer, createdFolders).Go();
}

int DefaultJobs() { return platform::UsableCores(); }

}  // namespace qbd
