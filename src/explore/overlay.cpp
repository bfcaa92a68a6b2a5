#include "explore/overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "explore/orbit.h"

namespace explore {
namespace {

// The colour of the box and of the orbit.
constexpr int16_t box_colour = 15;

// The pixel whose cell holds the point, on a grid of width x height
// (possibly far outside it).
long long pixel_column(const platform::Picture& p, double x) {
  long double l = ((long double)x - p.xmin) * p.width / ((long double)p.xmax - p.xmin);
  if (!(l > -1e9L && l < 1e9L)) return l > 0 ? 1000000000LL : -1000000000LL;
  return (long long)std::floor(l);
}
long long pixel_row(const platform::Picture& p, double y) {
  long double r = ((long double)y - p.ymin) * p.height / ((long double)p.ymax - p.ymin);
  if (!(r > -1e9L && r < 1e9L)) return r > 0 ? -1000000000LL : 1000000000LL;
  return p.height - 1 - (long long)std::floor(r);
}

// The lines between the orbit's points, as far as they cross the grid.
// A line whose ends lie far outside is left out (an escaping orbit's last
// point may lie anywhere).
// The pixels are gathered as they come and sorted, each once, whenever
// they have grown to twice what the last sort left: an orbit that goes
// round the same lines many times takes no more memory than its pixels.
void trace(std::vector<uint32_t>& pixels, const Covered& covered, const platform::Picture& p, const Trace& orbit) {
  pixels.clear();
  size_t sorted = 0;
  auto once = [&]() {
    std::sort(pixels.begin(), pixels.end());
    pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
    sorted = pixels.size();
  };
  auto mark = [&](long long x, long long y) {
    if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
    pixels.push_back(covered.key(static_cast<int>(x), static_cast<int>(y)));
    if (pixels.size() >= std::max<size_t>(2 * sorted, 4096)) once();
  };
  long long far = 4LL * std::max(p.width, p.height);
  for (size_t i = 0; i < orbit.steps.size(); i++) {
    long long x1 = pixel_column(p, orbit.steps[i].x), y1 = pixel_row(p, orbit.steps[i].y);
    long long x0 = x1, y0 = y1;
    if (i > 0) x0 = pixel_column(p, orbit.steps[i - 1].x), y0 = pixel_row(p, orbit.steps[i - 1].y);
    bool near = std::max({std::llabs(x0), std::llabs(x1), std::llabs(y0), std::llabs(y1)}) <= far;
    if (!near) {
      mark(x1, y1);
      continue;
    }
    // Bresenham's line from (x0, y0) to (x1, y1).
    long long dx = std::llabs(x1 - x0), dy = -std::llabs(y1 - y0);
    long long sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, e = dx + dy;
    for (;;) {
      mark(x0, y0);
      if (x0 == x1 && y0 == y1) break;
      long long e2 = 2 * e;
      if (e2 >= dy) e += dy, x0 += sx;
      if (e2 <= dx) e += dx, y0 += sy;
    }
  }
  once();
}

}  // namespace

void Covered::show(platform::Screen& screen, const std::vector<uint32_t>& pixels, bool on) {
  if (on) {
    size_t old = under_.size();
    for (uint32_t k : pixels)
      if (!find(k, old)) under_.push_back(entry(k, colour_of(screen, x_of(k), y_of(k))));
    std::sort(under_.begin() + static_cast<std::ptrdiff_t>(old), under_.end());
    under_.erase(std::unique(under_.begin() + static_cast<std::ptrdiff_t>(old), under_.end()), under_.end());
    std::inplace_merge(under_.begin(), under_.begin() + static_cast<std::ptrdiff_t>(old), under_.end());
    for (uint32_t k : pixels) screen.put(x_of(k), y_of(k), box_colour);
    return;
  }
  for (uint32_t k : pixels) {
    const uint64_t* e = find(k, under_.size());
    put(screen, x_of(k), y_of(k), e ? *e & (indexed | colour_bits) : colour_of(screen, x_of(k), y_of(k)));
  }
  for (uint32_t k : pixels)
    if (uint64_t* e = find(k, under_.size())) *e |= dropped;
  std::erase_if(under_, [](uint64_t e) { return (e & dropped) != 0; });
}

void Covered::shown(const Workers& workers, Task task) {
  if (under_.empty()) return;
  auto from = std::lower_bound(under_.begin(), under_.end(), entry(key(task.l, 0), 0));
  auto to = std::lower_bound(from, under_.end(), entry(key(std::min(task.l + task.step, width_), 0), 0));
  for (auto e = from; e != to; ++e) {
    int y = y_of(static_cast<uint32_t>(*e >> bits));
    int m = y - y % task.step;  // the row of the block's pixel
    if (in_pass(task.step, task.l, m))
      *e = entry(static_cast<uint32_t>(*e >> bits), colour_of(workers, task.l, m));
  }
}

uint64_t* Covered::find(uint32_t k, size_t n) {
  auto end = under_.begin() + static_cast<std::ptrdiff_t>(n);
  auto e = std::lower_bound(under_.begin(), end, entry(k, 0));
  return e != end && (*e >> bits) == k ? &*e : nullptr;
}

void Overlay::paint(platform::Screen& screen, const Workers& workers, Task task) {
  int w = workers.width(), h = workers.height();
  for (int m = 0; m < h; m++) {
    if (!in_pass(task.step, task.l, m)) continue;
    uint32_t c = workers.colour(task.l, m);
    for (int y = m; y < std::min(m + task.step, h); y++)
      for (int x = task.l; x < std::min(task.l + task.step, w); x++) {
        if (workers.rgb())
          screen.put_rgb(static_cast<int16_t>(x), static_cast<int16_t>(y), c);
        else
          screen.put(static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(c));
      }
  }
  covered_.shown(workers, task);
}

void Overlay::show(platform::Screen& screen, const PixelBox* box) {
  covered_.show(screen, orbit_, true);
  covered_.show(screen, mark_, true);
  if (box) covered_.show(screen, outline(*box), true);
}

void Overlay::hide(platform::Screen& screen, const PixelBox& box) { covered_.show(screen, outline(box), false); }

bool Overlay::retrace(platform::Screen& screen, const View* view, Pixel pixel) {
  covered_.show(screen, orbit_, false);
  orbit_.clear();
  if (!view) return true;
  try {
    trace(orbit_, covered_, view->picture, orbit_at(*view, pixel_point(*view, pixel)));
    covered_.make_room(orbit_.size());
    return true;
  } catch (const std::bad_alloc&) {
    orbit_.clear();
    orbit_.shrink_to_fit();
    return false;
  }
}

void Overlay::remark(platform::Screen& screen, const View& view, const Point* mark) {
  covered_.show(screen, mark_, false);
  mark_.clear();
  const platform::Picture& p = view.picture;
  if (!mark || p.plane == Plane::dynamic) return;
  // A cross of arms of three pixels about the pixel whose cell holds the
  // point, as far as it lies on the grid.
  constexpr int arm = 3;
  long long x = pixel_column(p, mark->x), y = pixel_row(p, mark->y);
  auto put = [&](long long l, long long m) {
    if (l < 0 || m < 0 || l >= p.width || m >= p.height) return;
    mark_.push_back(covered_.key(static_cast<int>(l), static_cast<int>(m)));
  };
  put(x, y);
  for (int d = 1; d <= arm; d++) put(x - d, y), put(x + d, y), put(x, y - d), put(x, y + d);
  std::sort(mark_.begin(), mark_.end());
  covered_.make_room(mark_.size());
}

// The outline's pixels on the grid.
std::vector<uint32_t> Overlay::outline(const PixelBox& b) const {
  std::vector<uint32_t> pixels;
  auto put = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= covered_.width() || y >= covered_.height()) return;
    pixels.push_back(covered_.key(x, y));
  };
  for (int x = b.left; x <= b.right; x++) put(x, b.top), put(x, b.bottom);
  for (int y = b.top; y <= b.bottom; y++) put(b.left, y), put(b.right, y);
  return pixels;
}

}  // namespace explore
