// The columns of a picture on worker threads. The pixels are independent,
// so any column can be computed on any thread; what needs care is that
// only the program's thread touches the keyboard and the screen, that the
// picture still builds up from the left, and that a key stops everything
// at once.
//
// Workers take the next column from a shared counter (the cost of a column
// varies a hundredfold across a picture, so fixed blocks would leave most
// workers idle at the end) and compute its colours into a slot of a ring.
// The program's thread waits for the leftmost column not yet shown, puts
// it and every finished column after it on the screen, and frees their
// slots. It wakes at least every millisecond to poll the keyboard and so
// service the screen; a key sets the flag that every orbit asks before
// every step.
#include "invar/columns.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/terminal/signals.h"

alignas(64) std::atomic<bool> drawing_stopped{false};

namespace {

long last_steps = 0;

// Finished columns wait for the screen in a ring of slots of this many
// bytes at most, however tall the picture, unless the workers need more
// slots to keep busy.
constexpr size_t slot_budget = size_t{4} << 20;
constexpr int slots_per_worker = 2;

// How often the program's thread polls the keyboard while it waits.
constexpr auto poll_interval = std::chrono::milliseconds(1);

// The processors that the program may run on.
int processors() {
  for (int n = 1024; n <= (1 << 20); n *= 4) {
    cpu_set_t* set = CPU_ALLOC(n);
    if (!set) break;
    size_t size = CPU_ALLOC_SIZE(n);
    CPU_ZERO_S(size, set);
    int count = ::sched_getaffinity(0, size, set) == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (count > 0) return count;
  }
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// A key is waiting: the poll that the orbits made before every step, made
// here instead. kbhit() looks at the input only every few hundred calls;
// kbhit_slow() looks every millisecond (and services the screen, and ends
// the program on a break key).
bool key_waiting() { return con::key_waiting() || con::kbhit_slow() != 0; }

class Drawing {
 public:
  Drawing(int first, int count, int rows, int workers, const ColumnFunction& column)
      : first_(first), count_(count), rows_(rows), column_(column) {
    size_t column_bytes = static_cast<size_t>(std::max(rows, 1)) * sizeof(int16_t);
    size_t slots = std::max(slot_budget / column_bytes, static_cast<size_t>(slots_per_worker) * workers);
    slots_ = static_cast<int>(std::min(slots, static_cast<size_t>(count)));
    colours_.resize(static_cast<size_t>(slots_) * static_cast<size_t>(rows_));
    finished_.assign(static_cast<size_t>(slots_), -1);
  }

  // The work of one worker thread.
  void work() {
    for (;;) {
      int c = next_.fetch_add(1, std::memory_order_relaxed);
      if (c >= count_) return;
      {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] { return c < shown_ + slots_ || stopping_; });
        if (stopping_) return;
      }
      long steps = column_(static_cast<int16_t>(first_ + c), slot(c));
      if (steps < 0) return;
      steps_.fetch_add(steps, std::memory_order_relaxed);
      bool leftmost;
      {
        std::lock_guard lock(mutex_);
        finished_[static_cast<size_t>(c % slots_)] = c;
        leftmost = c == shown_;
      }
      if (leftmost) finished_one_.notify_one();
    }
  }

  // The program's thread: puts the columns on the screen in order. False
  // when a key came first.
  bool show(bool keys) {
    int shown = 0;
    while (shown < count_) {
      int ready;
      {
        std::unique_lock lock(mutex_);
        finished_one_.wait_for(lock, poll_interval, [&] { return is_finished(shown); });
        ready = shown;
        while (ready < count_ && is_finished(ready)) ready++;
      }
      // The slots of columns shown .. ready - 1 are the program thread's
      // until they are freed.
      // A key that came while the column was computed ends the picture
      // before it is shown, as it would have before the column's next step.
      for (; shown < ready; shown++) {
        if (keys && key_waiting()) return stop();
        put(shown);
      }
      {
        std::lock_guard lock(mutex_);
        shown_ = shown;
      }
      freed_.notify_all();
      if (keys && key_waiting()) return stop();
    }
    return true;
  }

  long steps() const { return steps_.load(std::memory_order_relaxed); }

  // Ends the drawing before its end: no worker starts another step.
  bool stop() {
    drawing_stopped.store(true, std::memory_order_relaxed);
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    freed_.notify_all();
    return false;
  }

 private:
  int16_t* slot(int c) {
    return colours_.data() + static_cast<size_t>(c % slots_) * static_cast<size_t>(rows_);
  }
  bool is_finished(int c) const { return finished_[static_cast<size_t>(c % slots_)] == c; }

  void put(int c) {
    const int16_t* colour = slot(c);
    auto l = static_cast<int16_t>(first_ + c);
    for (int m = 0; m < rows_; m++)
      if (colour[m] != 0) putpixel(l, static_cast<int16_t>(m), colour[m]);
    column_drawn(l);
  }

  const int first_, count_, rows_;
  const ColumnFunction& column_;
  int slots_ = 0;
  std::vector<int16_t> colours_;  // slot after slot, rows_ colours each

  alignas(64) std::atomic<int> next_{0};  // the next column to take
  std::atomic<long> steps_{0};            // made by the orbits of the columns computed
  alignas(64) std::mutex mutex_;
  std::condition_variable finished_one_;  // the leftmost column not shown is finished
  std::condition_variable freed_;         // slots are free again, or the drawing stops
  std::vector<int> finished_;             // each slot: the finished column in it, or -1
  int shown_ = 0;                         // columns on the screen, as the workers know it
  bool stopping_ = false;
};

}  // namespace

int worker_count() {
  int threads = platform::held_run().settings().threads;
  return threads > 0 ? threads : processors();
}

long drawn_steps() { return last_steps; }

bool draw_columns(int16_t height, bool keys, const ColumnFunction& column) {
  int first = first_column();
  int count = last_column() - first + 1;
  last_steps = 0;
  if (count <= 0) return true;
  int rows = std::max(height + 1, 0);
  int workers = std::min(worker_count(), count);

  Drawing drawing(first, count, rows, workers, column);
  // The flag is cleared for the next picture once the workers have ended,
  // and the steps they made are counted.
  struct End {
    const Drawing& drawing;
    ~End() {
      drawing_stopped.store(false, std::memory_order_relaxed);
      last_steps = drawing.steps();
    }
  } end{drawing};
  std::vector<std::jthread> pool;
  pool.reserve(static_cast<size_t>(workers));
  {
    // The workers start with the asynchronous signals blocked, so that
    // their handlers (which give the terminal back, or stop the program)
    // always run on the program's thread, as they did before there were
    // workers. The signals of a fault in a worker's own work stay
    // deliverable.
    platform::SignalsBlocked blocked(platform::BlockedSignals::asynchronous);
    for (int i = 0; i < workers; i++) {
      try {
        pool.emplace_back([&drawing] { drawing.work(); });
      } catch (const std::system_error& e) {
        // not even one: nothing to draw with
        if (pool.empty()) throw std::system_error(e.code(), "no thread to compute on");
        break;  // the workers there are will do
      }
    }
  }
  try {
    bool complete = drawing.show(keys);
    pool.clear();  // the workers end: all columns taken, or stopped
    return complete;
  } catch (...) {
    drawing.stop();  // or the workers would wait for their slots for ever
    throw;
  }
}
