// The pipeline of a batch: the calling thread plans the layouts in order
// (planning.hpp) and hands each report on as soon as those before it are
// final, while workers convert the planned layouts (layout_job.hpp) through
// two stages, converting and saving, each taking `jobs` layouts at once; and
// the stop, which leaves the layout at hand whole or abandons it.

#include "batch/batch.hpp"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <semaphore>
#include <thread>
#include <utility>

#include "formats/record_file.hpp"

namespace qbd {
namespace fs = std::filesystem;

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(100);

bool Stopped(const StopRequest& stop) { return stop && stop(); }

// The two stages of a layout in a batch: converting (reading the layout,
// converting it and writing its temporary file, the processors' work) and
// saving (making the file durable and putting it in place, mostly a wait for
// the disk). Each stage takes `jobs` layouts at once. A run has twice as many
// workers as jobs, so that a layout is converted while the one before it
// waits for the disk, and the disk is never asked to save more layouts at
// once than there are jobs.
class Stages {
 public:
  explicit Stages(int jobs) : converting_(jobs), saving_(jobs) {}

  // One layout's way through the stages; leaves whatever stage it holds when
  // it ends.
  class Turn final : public LayoutTurn {
   public:
    explicit Turn(Stages& stages) : stages_(stages) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() { Leave(); }

    void Convert() {
      Leave();
      stages_.converting_.acquire();
      stage_ = Stage::kConverting;
    }
    // Holds on to converting until saving admits it, so that the layouts
    // converted one after the other are saved in that order.
    void Save() override {
      if (stage_ == Stage::kSaving) return;
      stages_.saving_.acquire();
      Leave();
      stage_ = Stage::kSaving;
    }
    // The document is in place, or will not be: what remains (reports,
    // pictures of the report) is the processors' work again. Saving is left
    // before waiting to convert: a worker that waits to save may hold
    // converting, but none that waits to convert holds saving.
    void Placed() override {
      if (stage_ == Stage::kSaving) Convert();
    }

   private:
    enum class Stage { kNone, kConverting, kSaving };

    void Leave() {
      if (stage_ == Stage::kConverting) stages_.converting_.release();
      if (stage_ == Stage::kSaving) stages_.saving_.release();
      stage_ = Stage::kNone;
    }

    Stages& stages_;
    Stage stage_ = Stage::kNone;
  };

 private:
  std::counting_semaphore<kMaxJobs> converting_;
  std::counting_semaphore<kMaxJobs> saving_;
};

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
        planner_(items, settings.force, settings.replaceAdvice, createdFolders),
        finished_(items.size(), false) {}

  BatchCounts Go() {
    std::size_t toConvert = 0;
    for (const auto& item : items_) toConvert += item.decided ? 0 : 1;
    const int jobs = std::min(settings_.jobs > 0 ? settings_.jobs : DefaultJobs(), kMaxJobs);
    const auto workerCount = std::min<std::size_t>(2 * static_cast<std::size_t>(jobs), toConvert);
    stages_.emplace(jobs);
    shared_.oneEncoderThread = std::min<std::size_t>(static_cast<std::size_t>(jobs), toConvert) > 1;
    progress_.total = items_.size();
    progress_.measuredStart = BatchProgress::Clock::now();
    reported_ = progress_.measuredStart;

    active_ = workerCount;
    std::vector<std::jthread> workers;
    for (std::size_t w = 0; w < workerCount; ++w) workers.emplace_back([this] { Work(); });

    for (std::size_t i = 0; i < items_.size() && !Stopped(settings_.stopRequested); ++i) {
      planner_.Plan(items_[i], i);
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
    }
    for (auto& worker : workers) worker.join();

    // Stopped: what ended is reported; what never started is not converted.
    for (; reportedCount_ < items_.size(); ++reportedCount_) {
      DocumentReport& report = items_[reportedCount_].report;
      if (!finished_[reportedCount_]) {
        report.result = LayoutResult::kInterrupted;
        report.started = false;
        report.error = DescribeFileError(report.source, "interrupted before it started; not converted");
      }
      HandOn(reportedCount_);
    }
    return counts_;
  }

 private:
  // Counts the final report of item `index` and hands it to the observer,
  // with its row of the HTML report when the run draws them: an item decided
  // before its turn gets its row here.
  void HandOn(std::size_t index) {
    DocumentReport& report = items_[index].report;
    if (settings_.checks.html && !report.htmlRow && report.started) report.htmlRow = ReportRow(ReportOf(report));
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
    for (; reportedCount_ < items_.size() && finished_[reportedCount_]; ++reportedCount_) {
      lock.unlock();
      HandOn(reportedCount_);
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

  void Work() {
    const auto pictures = MakePictureList(shared_);
    while (true) {
      // A layout is taken only once the worker may convert it.
      Stages::Turn turn(*stages_);
      turn.Convert();
      std::unique_lock lock(mutex_);
      const std::optional<std::size_t> k = Take(lock);
      if (!k) break;
      DocumentReport& report = items_[*k].report;
      lock.unlock();
      ConvertLayout(report, *pictures, settings_.pixelSize, settings_.force, &settings_.stopRequested,
                    settings_.checks, &turn);
      lock.lock();
      finished_[*k] = true;
      ++finishedCount_;
      ++converted_;
      changed_.notify_one();
    }
    const std::lock_guard lock(mutex_);
    --active_;
    changed_.notify_one();
  }

  // The next planned item to convert, waiting for the planning; none when
  // the run is stopped or has nothing more to convert.
  std::optional<std::size_t> Take(std::unique_lock<std::mutex>& lock) {
    while (true) {
      ready_.wait(lock, [this] {
        return next_ < planned_ || planningDone_ || Stopped(settings_.stopRequested);
      });
      if (Stopped(settings_.stopRequested)) return std::nullopt;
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
  Planner planner_;
  SharedPictures shared_;
  std::optional<Stages> stages_;
  BatchCounts counts_;
  std::size_t reportedCount_ = 0;  // reports handed to the observer
  BatchProgress progress_;
  BatchProgress::Clock::time_point reported_;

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
};

}  // namespace

BatchCounts RunBatch(std::vector<BatchItem>& items, const BatchSettings& settings, BatchObserver& observer,
                     std::vector<fs::path>& createdFolders) {
  return Run(items, settings, observer, createdFolders).Go();
}

int DefaultJobs() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace qbd
