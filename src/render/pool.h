// The pool: worker threads that run one job at a time. The pixels are
// independent, so any task can be computed on any worker; what needs care
// is that the results come back in the order of the tasks, on the thread
// that takes them, and that a stop ends the job at once.
//
// Workers take the next task from a shared counter (the cost of a column
// varies a hundredfold across a picture, so fixed blocks would leave most
// workers idle at the end) and compute its colours into a slot of a ring.
// The thread that owns the pool takes the finished results in order, uses
// them, and frees their slots.
//
// Each job has its own generation and its own stop: a stop, or a new job,
// ends the job under way before its next step, and no result of it is
// handed back after; no other job, nor another pool, is touched. The steps
// that the orbits of a job made are counted for that job.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "render/job.h"

namespace render {

// The result of one task: the colours of its rows (rows_of()), in order,
// and, for a job that asks for them (Job::readings), their readings.
struct Result {
  Task task;
  Rows rows;
  const uint32_t* colours;
  const Reading* readings;  // null where the job asks for none
  uint32_t colour(int i) const { return colours[i]; }
  const Reading& reading(int i) const { return readings[i]; }
};

class Pool {
 public:
  // workers threads (at least one: where fewer can be started, the ones
  // started do the work; where none, it throws). The threads take the
  // signal mask of the thread that makes the pool.
  explicit Pool(int workers);
  // A pool for one job alone: it starts on the job at once, and its workers
  // end as soon as no task of it is left to take, as a picture drawn once
  // wants (start() is not for it).
  Pool(int workers, const Job& job);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Ends the job under way (see stop) and starts this one; where the room
  // for its results cannot be had (std::bad_alloc), none is under way.
  void start(const Job& job);
  // Ends the job under way: no worker makes another step of it, and none of
  // its results is handed back. Returns once no worker is at work on it.
  void stop();

  // How many results of the job, in order from the first not yet taken,
  // are finished; where none is, waits up to wait for the first.
  int ready(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  // The i-th of those (i < ready()): the thread that takes them reads it
  // until it takes it.
  Result result(int i) const;
  // The first n of those are taken: their slots are free again.
  void take(int n);

  // Every result of the job is taken.
  bool whole() const;
  // The steps that the orbits of the job's tasks finished so far made.
  long steps() const;
  // The tasks of the job, in order.
  const std::vector<Task>& tasks() const { return tasks_; }
  int workers() const { return static_cast<int>(threads_.size()); }

 private:
  void start_threads(int workers);
  void halt(std::unique_lock<std::mutex>& lock);
  void open(const Job& job, int workers);
  void work();
  uint32_t* slot(size_t t) const { return ring_.get() + (t % slots_) * slot_size_; }
  Reading* readings_slot(size_t t) const {
    return job_.readings ? readings_.get() + (t % slots_) * slot_size_ : nullptr;
  }
  bool finished(size_t t) const { return finished_[t % slots_] == t; }

  mutable std::mutex mutex_;
  std::condition_variable more_;      // tasks to take, or the end
  std::condition_variable freed_;     // slots free again, or a new generation
  std::condition_variable finished_one_;  // the first result not taken is finished
  std::condition_variable idle_;      // no worker at work
  Job job_;
  bool moving_ = false;               // some orbit of the job makes a step
  std::unique_ptr<std::atomic<bool>> stop_;  // the job's stop
  uint64_t generation_ = 0;
  std::vector<Task> tasks_;
  size_t next_ = 0;                   // the next task to take
  size_t taken_ = 0;                  // results taken, in order
  bool open_ = false;                 // the job's tasks may be taken
  long steps_ = 0;
  size_t slots_ = 1, slot_size_ = 0;
  std::unique_ptr<uint32_t[]> ring_;  // slot after slot, slot_size_ colours each
  size_t ring_size_ = 0;
  std::unique_ptr<Reading[]> readings_;  // the same for the readings, where the job asks for them
  size_t readings_size_ = 0;
  std::vector<size_t> finished_;      // each slot: the finished task in it, or none
  int busy_ = 0;                      // workers at work on a task
  bool quit_ = false;
  bool one_job_ = false;
  std::vector<std::jthread> threads_;  // last: the workers end before the rest goes
};

#ifdef EXPITER_MAP_LINKED
// The job that the calling worker is at work on is stopped; false on any
// other thread. Only for a map linked in from elsewhere (the tests'), that
// waits for the stop: the program's engine keeps no such state.
bool stopped();
#endif

}  // namespace render
