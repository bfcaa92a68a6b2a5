#include "explore/passes.h"

#include <system_error>
#include <utility>

#include "invar/columns.h"
#include "invar/invar.h"
#include "platform/terminal/signals.h"

namespace explore {
namespace {

// The pixels of one column of one pass; false when stopped first.
bool compute(const platform::Picture& p, Task task, platform::PackedPicture& colours) {
  auto maxx = static_cast<int16_t>(p.width - 1), maxy = static_cast<int16_t>(p.height - 1);
  bool dynamic = p.plane == Plane::dynamic;
  for (int m = 0; m < p.height; m += task.step) {
    if (!in_pass(task.step, task.l, m)) continue;
    int16_t c = pixel_colour(p.mode, dynamic, p.xs, p.ys, p.xmin, p.xmax, p.ymin, p.ymax, p.rmax, p.nmax, maxx, maxy,
                             task.l, static_cast<int16_t>(m));
    if (c < 0) return false;
    colours.put_shared(task.l, m, c);
  }
  return true;
}

}  // namespace

std::vector<Task> tasks_of(int width) {
  std::vector<Task> tasks;
  for (int step = coarsest; step >= 1; step /= 2)
    for (int l = 0; l < width; l += step) tasks.push_back({static_cast<int16_t>(step), static_cast<int16_t>(l)});
  return tasks;
}

Workers::Workers(int count) {
  platform::SignalsBlocked blocked(platform::BlockedSignals::asynchronous);
  for (int i = 0; i < count; i++) {
    try {
      pool_.emplace_back([this] { work(); });
    } catch (const std::system_error& e) {
      if (pool_.empty()) throw std::system_error(e.code(), "no thread to compute on");
      break;
    }
  }
}

Workers::~Workers() {
  stop();
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  more_.notify_all();
  pool_.clear();
}

platform::PackedPicture Workers::room_for(int width, int height) { return platform::PackedPicture(0, width - 1, height); }

void Workers::start(const View& view) {
  const platform::Picture& p = view.picture;
  if (colours_ && colours_->width() == p.width && colours_->height() == p.height) {
    start_on(view);
    return;
  }
  // The old colours go before the new are made, which are never read
  // before they are written.
  stop();
  colours_.reset();
  colours_.emplace(room_for(p.width, p.height));
  start_on(view);
}

void Workers::start(const View& view, platform::PackedPicture room) {
  stop();
  colours_.reset();
  colours_.emplace(std::move(room));
  start_on(view);
}

void Workers::start_on(const View& view) {
  std::unique_lock lock = halt();
  picture_ = view.picture;
  width_ = picture_.width;
  height_ = picture_.height;
  tasks_ = tasks_of(width_);
  done_.assign(tasks_.size(), 0);
  shown_ = 0;
  lock.unlock();
  more_.notify_all();
}

void Workers::stop() { halt(); }

std::vector<Task> Workers::take_finished(bool& whole) {
  std::lock_guard lock(mutex_);
  std::vector<Task> ready;
  while (shown_ < tasks_.size() && done_[shown_]) ready.push_back(tasks_[shown_++]);
  whole = shown_ == tasks_.size();
  return ready;
}

// No worker is at work when it returns, and none takes a column.
std::unique_lock<std::mutex> Workers::halt() {
  drawing_stopped.store(true, std::memory_order_relaxed);
  std::unique_lock lock(mutex_);
  generation_++;
  tasks_.clear();
  next_ = 0;
  idle_.wait(lock, [&] { return busy_ == 0; });
  drawing_stopped.store(false, std::memory_order_relaxed);
  return lock;
}

void Workers::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    more_.wait(lock, [&] { return quit_ || next_ < tasks_.size(); });
    if (quit_) return;
    size_t i = next_++;
    Task task = tasks_[i];
    uint64_t generation = generation_;
    const platform::Picture p = picture_;
    platform::PackedPicture& colours = *colours_;
    busy_++;
    lock.unlock();
    bool computed = compute(p, task, colours);
    lock.lock();
    busy_--;
    if (computed && generation == generation_) done_[i] = 1;
    if (busy_ == 0) idle_.notify_all();
  }
}

}  // namespace explore
