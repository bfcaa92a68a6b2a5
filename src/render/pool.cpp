#include "render/pool.h"

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <utility>

namespace render {
namespace {

// Finished results wait to be taken in a ring of slots of this many bytes
// at most, however tall the picture, unless the workers need more slots to
// keep busy.
constexpr size_t slot_budget = size_t{4} << 20;
constexpr size_t slots_per_worker = 2;

// A slot that holds no finished result.
constexpr size_t none = static_cast<size_t>(-1);

#ifdef EXPITER_MAP_LINKED
// The stop of the job that this thread, a worker, is at work on, for a map
// linked in from elsewhere (the tests') that waits for it.
thread_local const std::atomic<bool>* current_stop = nullptr;
#endif

}  // namespace

#ifdef EXPITER_MAP_LINKED
bool stopped() { return current_stop != nullptr && current_stop->load(std::memory_order_relaxed); }
#endif

Pool::Pool(int workers) : stop_(std::make_unique<std::atomic<bool>>(false)) { start_threads(workers); }

Pool::Pool(int workers, const Job& job) : one_job_(true) {
  open(job, std::max(workers, 1));
  start_threads(workers);
}

void Pool::start_threads(int workers) {
  int count = std::max(workers, 1);
  threads_.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; i++) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (const std::system_error& e) {
      // not even one: nothing to draw with
      if (threads_.empty()) throw std::system_error(e.code(), "no thread to compute on");
      break;  // the workers there are will do
    }
  }
}

Pool::~Pool() {
  {
    std::unique_lock lock(mutex_);
    halt(lock);
    quit_ = true;
  }
  more_.notify_all();
  freed_.notify_all();
  threads_.clear();
}

// No worker is at work on the job when it returns, none takes a task of it,
// and none of its results is handed back.
void Pool::halt(std::unique_lock<std::mutex>& lock) {
  stop_->store(true, std::memory_order_relaxed);
  open_ = false;
  generation_++;
  freed_.notify_all();
  finished_one_.notify_all();
  idle_.wait(lock, [&] { return busy_ == 0; });
}

void Pool::start(const Job& job) {
  {
    std::unique_lock lock(mutex_);
    halt(lock);
    open(job, workers());
  }
  more_.notify_all();
}

// The job's tasks open to the workers, with a stop of its own (the lock
// held, and no worker at work).
// Where the room cannot be had (std::bad_alloc), nothing is open.
void Pool::open(const Job& job, int workers) {
  auto stop = std::make_unique<std::atomic<bool>>(false);
  std::vector<Task> tasks = tasks_of(job);
  size_t slot_size = static_cast<size_t>(std::max(job.maxy + 1, 1));
  size_t pixel_size = sizeof(uint32_t) + (job.readings ? sizeof(Reading) : 0);
  size_t slots = std::max(slot_budget / (slot_size * pixel_size), slots_per_worker * static_cast<size_t>(workers));
  slots = std::max<size_t>(std::min(slots, tasks.size()), 1);
  if (slots * slot_size > ring_size_) {
    ring_.reset();
    ring_size_ = 0;
    ring_ = std::make_unique_for_overwrite<uint32_t[]>(slots * slot_size);
    ring_size_ = slots * slot_size;
  }
  if (job.readings && slots * slot_size > readings_size_) {
    readings_.reset();
    readings_size_ = 0;
    readings_ = std::make_unique_for_overwrite<Reading[]>(slots * slot_size);
    readings_size_ = slots * slot_size;
  }
  finished_.assign(slots, none);
  tasks_ = std::move(tasks);
  slot_size_ = slot_size;
  slots_ = slots;
  job_ = job;
  moving_ = makes_steps(job);
  stop_ = std::move(stop);
  next_ = taken_ = 0;
  steps_ = 0;
  open_ = true;
}

void Pool::stop() {
  std::unique_lock lock(mutex_);
  halt(lock);
}

int Pool::ready(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  if (!open_) return 0;
  if (wait.count() > 0 && taken_ < tasks_.size())
    finished_one_.wait_for(lock, wait, [&] { return !open_ || finished(taken_); });
  if (!open_) return 0;
  size_t n = taken_;
  while (n < tasks_.size() && finished(n)) n++;
  return static_cast<int>(n - taken_);
}

Result Pool::result(int i) const {
  size_t t = taken_ + static_cast<size_t>(i);
  return Result{tasks_[t], rows_of(job_, tasks_[t]), slot(t), readings_slot(t)};
}

void Pool::take(int n) {
  if (n <= 0) return;
  {
    std::lock_guard lock(mutex_);
    taken_ += static_cast<size_t>(n);
  }
  freed_.notify_all();
}

bool Pool::whole() const {
  std::lock_guard lock(mutex_);
  return open_ && taken_ == tasks_.size();
}

long Pool::steps() const {
  std::lock_guard lock(mutex_);
  return steps_;
}

// The work of one worker: a task at a time, of whichever job is under way.
void Pool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    more_.wait(lock, [&] { return quit_ || one_job_ || (open_ && next_ < tasks_.size()); });
    if (quit_ || !(open_ && next_ < tasks_.size())) return;  // the end, or of a pool of one job
    size_t t = next_++;
    uint64_t generation = generation_;
    freed_.wait(lock, [&] { return generation != generation_ || t < taken_ + slots_; });
    if (generation != generation_) continue;
    Task task = tasks_[t];
    uint32_t* colours = slot(t);
    Reading* readings = readings_slot(t);
    const std::atomic<bool>* stop = stop_.get();
    busy_++;
    lock.unlock();
    // The job stays as it is while a worker is at work on it (start()
    // halts first).
#ifdef EXPITER_MAP_LINKED
    current_stop = stop;
#endif
    long steps = compute(job_, moving_, task, colours, readings, *stop);
#ifdef EXPITER_MAP_LINKED
    current_stop = nullptr;
#endif
    lock.lock();
    busy_--;
    if (steps >= 0 && generation == generation_) {
      finished_[t % slots_] = t;
      steps_ += steps;
      if (t == taken_) finished_one_.notify_all();
    }
    if (busy_ == 0) idle_.notify_all();
  }
}

}  // namespace render
