#pragma once
// The stages of the pipeline of a batch (pipeline.cpp): converting and
// saving, each admitting `jobs` layouts at once at a gate, and their stop,
// which lets every layout waiting at a gate go at once.

#include <condition_variable>
#include <mutex>

#include "batch/layout_job.hpp"

namespace qbd {

// Admits a number of layouts at once to a stage; once stopped, admits none
// and lets every waiting one go at once.
class Gate {
 public:
  explicit Gate(int places) : free_(places) {}

  // Waits for a place; false when the gate is stopped.
  bool Enter() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return stopped_ || free_ > 0; });
    if (stopped_) return false;
    --free_;
    return true;
  }
  void Leave() {
    {
      const std::lock_guard lock(mutex_);
      ++free_;
    }
    opened_.notify_one();
  }
  void Stop() {
    {
      const std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  int free_;
  bool stopped_ = false;
};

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

  // No layout enters a stage any more; those waiting to enter are let go.
  void Stop() {
    converting_.Stop();
    saving_.Stop();
  }

  // One layout's way through the stages; leaves whatever stage it holds when
  // it ends.
  class Turn final : public LayoutTurn {
   public:
    explicit Turn(Stages& stages) : stages_(stages) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    ~Turn() { Leave(); }

    // False: the stages are stopped.
    bool Convert() {
      Leave();
      if (!stages_.converting_.Enter()) return false;
      stage_ = Stage::kConverting;
      return true;
    }
    // Holds on to converting until saving admits it, so that the layouts
    // converted one after the other are saved in that order.
    bool Save() override {
      if (stage_ == Stage::kSaving) return true;
      if (!stages_.saving_.Enter()) return false;
      Leave();
      stage_ = Stage::kSaving;
      return true;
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
      if (stage_ == Stage::kConverting) stages_.converting_.Leave();
      if (stage_ == Stage::kSaving) stages_.saving_.Leave();
      stage_ = Stage::kNone;
    }

    Stages& stages_;
    Stage stage_ = Stage::kNone;
  };

 private:
  Gate converting_;
  Gate saving_;
};

}  // namespace qbd
