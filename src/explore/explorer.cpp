// The explorer's loop. One screen stays open; every action gives a view,
// and the view is computed in passes, coarse to fine: first every 8th
// pixel of every 8th row, each filling its 8x8 block, then the pixels of
// every 4th column and row not yet computed, filling 4x4 blocks, then 2,
// then 1. Every pixel is computed once, by the renderers' own orbit, and
// once the last pass is shown it is the renderers' picture of the view.
//
// The passes are computed on the workers (passes.h); the program's thread
// shows the columns as they are handed back, in order, so that no coarse
// block ever covers a finer one, and meanwhile reads the keys and the
// mouse.
#include "explore/explorer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "explore/history.h"
#include "explore/orbit.h"
#include "explore/passes.h"
#include "explore/view.h"
#include "platform/files/output.h"
#include "platform/files/png.h"
#include "platform/files/record.h"
#include "platform/reads/printable.h"
#include "platform/run.h"
#include "platform/screens/screen.h"

namespace explore {
namespace {

// How long the loop waits for input while a view is being computed, before
// it shows the columns finished meanwhile.
constexpr int drawing_wait_ms = 4;
// The colour of the box being dragged.
constexpr int16_t box_colour = 15;

// The view's colours where the box and the orbit cover them. Everywhere
// else the screen's own buffer shows the view (the blocks shown so far,
// of this view or of the one before): the explorer keeps no copy of the
// screen. A pixel covered keeps its colour here until it is uncovered,
// brought up to date by the columns shown meanwhile; the pixels are keys
// column by column (x * height + y), each entry the key and the colour.
class Covered {
 public:
  Covered(int width, int height) : width_(width), height_(height) {}

  int width() const { return width_; }
  int height() const { return height_; }
  uint32_t key(int x, int y) const {
    return static_cast<uint32_t>(x) * static_cast<uint32_t>(height_) + static_cast<uint32_t>(y);
  }

  // Room for this many pixels more (throws std::bad_alloc where there is
  // none), so that covering them needs no more memory.
  void make_room(size_t more) { kept_.reserve(kept_.size() + more); }

  // The pixels in the box's colour (on), each keeping the view's colour
  // first; or the view's colours shown again there, and no longer kept.
  void show(platform::Screen& screen, const std::vector<uint32_t>& pixels, bool on) {
    if (on) {
      size_t old = kept_.size();
      for (uint32_t k : pixels)
        if (!find(k, old)) kept_.push_back(entry(k, screen.at(x_of(k), y_of(k))));
      std::sort(kept_.begin() + static_cast<std::ptrdiff_t>(old), kept_.end());
      kept_.erase(std::unique(kept_.begin() + static_cast<std::ptrdiff_t>(old), kept_.end()), kept_.end());
      std::inplace_merge(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(old), kept_.end());
      for (uint32_t k : pixels) screen.put(x_of(k), y_of(k), box_colour);
      return;
    }
    for (uint32_t k : pixels) {
      const uint64_t* e = find(k, kept_.size());
      screen.put(x_of(k), y_of(k), e ? static_cast<int16_t>(*e & 15) : screen.at(x_of(k), y_of(k)));
    }
    for (uint32_t k : pixels)
      if (uint64_t* e = find(k, kept_.size())) *e |= dropped;
    std::erase_if(kept_, [](uint64_t e) { return (e & dropped) != 0; });
  }

  // The column of a pass shown: where it painted a pixel kept, that is
  // now the view's colour there.
  void shown(const Workers& workers, Task task) {
    if (kept_.empty()) return;
    auto from = std::lower_bound(kept_.begin(), kept_.end(), entry(key(task.l, 0), 0));
    auto to = std::lower_bound(from, kept_.end(), entry(key(std::min(task.l + task.step, width_), 0), 0));
    for (auto e = from; e != to; ++e) {
      int y = y_of(static_cast<uint32_t>(*e >> bits));
      int m = y - y % task.step;  // the row of the block's pixel
      if (in_pass(task.step, task.l, m))
        *e = entry(static_cast<uint32_t>(*e >> bits), workers.colour(task.l, m));
    }
  }

 private:
  static constexpr int bits = 8;                 // below the key: the colour, and
  static constexpr uint64_t dropped = 1u << 4;   // the entry to go
  static uint64_t entry(uint32_t k, int16_t colour) {
    return static_cast<uint64_t>(k) << bits | static_cast<uint64_t>(colour & 15);
  }
  int16_t x_of(uint32_t k) const { return static_cast<int16_t>(k / static_cast<uint32_t>(height_)); }
  int16_t y_of(uint32_t k) const { return static_cast<int16_t>(k % static_cast<uint32_t>(height_)); }
  // The entry of the pixel among the first n, which are sorted; or null.
  uint64_t* find(uint32_t k, size_t n) {
    auto end = kept_.begin() + static_cast<std::ptrdiff_t>(n);
    auto e = std::lower_bound(kept_.begin(), end, entry(k, 0));
    return e != end && (*e >> bits) == k ? &*e : nullptr;
  }

  int width_, height_;
  std::vector<uint64_t> kept_;  // sorted by key
};

void show_task(platform::Screen& screen, const Workers& workers, Covered& covered, Task task) {
  int w = workers.width(), h = workers.height();
  for (int m = 0; m < h; m++) {
    if (!in_pass(task.step, task.l, m)) continue;
    int16_t c = workers.colour(task.l, m);
    for (int y = m; y < std::min(m + task.step, h); y++)
      for (int x = task.l; x < std::min(task.l + task.step, w); x++)
        screen.put(static_cast<int16_t>(x), static_cast<int16_t>(y), c);
  }
  covered.shown(workers, task);
}

// The box dragged with the left button, between two corner pixels, and the
// box it becomes (at the grid's shape) in pixels. While the pointer is off
// the picture its outline is not shown, and a release there cancels it.
struct Box {
  bool active = false, off = false;
  Pixel from, to;
  PixelBox pixels;
};

// The outline of the box: in colour where on, else as the view shows it.
void outline(platform::Screen& screen, Covered& covered, const Box& box, bool on) {
  const PixelBox& b = box.pixels;
  std::vector<uint32_t> pixels;
  auto put = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= covered.width() || y >= covered.height()) return;
    pixels.push_back(covered.key(x, y));
  };
  for (int x = b.left; x <= b.right; x++) put(x, b.top), put(x, b.bottom);
  for (int y = b.top; y <= b.bottom; y++) put(b.left, y), put(b.right, y);
  covered.show(screen, pixels, on);
}

// The orbit drawn over the picture: the pixels of its points, joined by
// lines, in the view's coordinates; kept to take it away again.
struct Overlay {
  bool on = false;
  std::vector<uint32_t> pixels;  // on the orbit's lines: keys of Covered, sorted, each once
};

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
void trace(Overlay& overlay, const Covered& covered, const platform::Picture& p, const Orbit& orbit) {
  std::vector<uint32_t>& pixels = overlay.pixels;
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

void show_overlay(platform::Screen& screen, Covered& covered, const Overlay& overlay, bool on) {
  covered.show(screen, overlay.pixels, on);
}

// The file `w` writes: the -o file, else expiter-N.png in the current
// folder, N the first number from 1 that no file (nor link) has.
std::string file_to_write(const platform::Settings& settings) {
  const std::string& output = settings.output;
  if (!output.empty()) return output;
  for (int n = 1;; n++) {
    std::string name = "expiter-" + std::to_string(n) + ".png";
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(name, error))) return name;
  }
}

std::string write_view(const platform::Run& run, const View& view, const Workers& workers) {
  const platform::Picture& p = view.picture;
  std::string name = file_to_write(run.settings());
  std::string failure;
  try {
    if (platform::save_png(name, workers.colours(), platform::record_of(p), run.new_file_mode(), failure))
      return "written " + name;
  } catch (const std::bad_alloc&) {
    failure = platform::target_name(name) + " not written: not enough memory";
  }
  return failure;  // it names the file
}

}  // namespace

int run(platform::Run& run, const platform::Picture& first) {
  // As the renderers: an empty window is no picture.
  if (first.xmax - first.xmin <= 0 || first.ymax - first.ymin <= 0) return run.exit_status(first.plane);
  if (run.open(first) != platform::Run::Opened::ok) return run.exit_status(first.plane);
  platform::Screen& screen = *run.screen();

  View start{first, {}};
  start.picture.width = screen.maxx() + 1;
  start.picture.height = screen.maxy() + 1;
  start.picture.first = 0;
  start.picture.last = -1;
  History history = history_of(start);
  Covered covered(start.picture.width, start.picture.height);
  // The grid's colours, before anything else: a grid that cannot be held
  // ends the explorer with the reason, as the screen's own would.
  std::optional<platform::PackedPicture> room;
  try {
    room.emplace(Workers::room_for(start.picture.width, start.picture.height));
  } catch (const std::bad_alloc&) {
    run.close();
    return platform::failure_outcome(platform::unheld_grid_text(start.picture.width, start.picture.height));
  }
  Pixel centre{static_cast<int16_t>(start.picture.width / 2), static_cast<int16_t>(start.picture.height / 2)};
  // The screen's grid now (a window's follows its size).
  int grid_width = start.picture.width, grid_height = start.picture.height;

  std::string command;
  {
    Workers workers(platform::worker_count(run.settings()));
    workers.start(start, std::move(*room));
    room.reset();
    bool pointer = false, status_due = true, whole = false;
    Pixel at = centre;
    std::string message;
    Box box;
    Overlay overlay;
    // The orbit under the pointer drawn anew (the pointer moved, or the view
    // changed), or taken away.
    auto retrace = [&]() {
      show_overlay(screen, covered, overlay, false);
      overlay.pixels.clear();
      if (!overlay.on) return;
      const View& v = current(history);
      try {
        trace(overlay, covered, v.picture, orbit_at(v, pixel_point(v, pointer ? at : centre)));
        covered.make_room(overlay.pixels.size());
      } catch (const std::bad_alloc&) {
        overlay.pixels.clear();
        overlay.pixels.shrink_to_fit();
        overlay.on = false;
        message = "no orbit: not enough memory for its pixels";
        status_due = true;
      }
    };

    // The view an action gives becomes the view of now, a new step, or the
    // status line says why not.
    auto apply = [&](const Outcome& o) {
      status_due = true;
      message = refusal_text(o.refusal);
      if (o.refusal == Refusal::none && record(history, o.view)) {
        workers.start(current(history));
        retrace();
      }
    };
    // A view of the history drawn on another grid before: on the grid of
    // now, keeping its centre and scale.
    auto fit = [&]() {
      const View& v = current(history);
      if (v.picture.width == grid_width && v.picture.height == grid_height) return;
      Outcome o = resized(v, grid_width, grid_height);
      history.views[history.at] = o.view;
    };
    auto again = [&](bool moved) {
      status_due = true;
      message.clear();
      if (moved) fit();
      if (moved) {
        workers.start(current(history));
        retrace();
      }
    };

    for (bool end = false; !end;) {
      for (Task task : workers.take_finished(whole)) show_task(screen, workers, covered, task);
      if (overlay.on) show_overlay(screen, covered, overlay, true);
      if (box.active && !box.off) outline(screen, covered, box, true);
      // Made again for the screen's width too, where that changed.
      if (status_due || screen.status_stale()) {
        const View& view = current(history);
        Verdict verdict = pointer ? orbit_at(view, pixel_point(view, at), false).verdict : Verdict{};
        screen.status(status_line(view, pointer, at, verdict, message, screen.status_width()));
        status_due = false;
      }
      if (whole) screen.flush();
      platform::InputEvent e = run.event(whole ? -1 : drawing_wait_ms);
      int new_width, new_height;
      if (screen.grid_wanted(new_width, new_height)) {
        Outcome o = resized(current(history), new_width, new_height);
        // The new grid's colours and the screen's, or the grid stays.
        std::optional<platform::PackedPicture> grid_room;
        try {
          if (o.refusal == Refusal::none) grid_room.emplace(Workers::room_for(new_width, new_height));
        } catch (const std::bad_alloc&) {
        }
        if (grid_room && screen.set_grid(new_width, new_height)) {
          grid_width = new_width, grid_height = new_height;
          covered = Covered(new_width, new_height);
          centre = Pixel{static_cast<int16_t>(new_width / 2), static_cast<int16_t>(new_height / 2)};
          box.active = false;
          pointer = false;
          overlay.pixels.clear();
          // A step of its own, drawn on the new grid in any case.
          status_due = true;
          message.clear();
          record(history, o.view);
          workers.start(current(history), std::move(*grid_room));
          retrace();
        } else {
          message = o.refusal != Refusal::none ? refusal_text(o.refusal)
                                               : platform::unheld_grid_text(new_width, new_height);
          status_due = true;
        }
      }
      const View& view = current(history);
      if (e.kind == platform::InputEvent::Kind::mouse) {
        const platform::MouseEvent& mouse = e.mouse;
        int16_t x, y;
        bool over = screen.pixel_of_cell(mouse.column, mouse.row, x, y);
        // A drag ends at any release, wherever it is. Off the picture (past
        // the window's edge, on the status row) the outline is taken away
        // and a release cancels the box; so does a move without the left
        // button, whose release was not reported.
        bool lost = mouse.action == platform::MouseEvent::Action::motion && mouse.button != 0;
        if (box.active && (!over || lost)) {
          outline(screen, covered, box, false);
          box.off = true;
          if (lost || mouse.action != platform::MouseEvent::Action::motion) box.active = false;
        }
        if (!over) continue;
        bool moved = !pointer || at.l != x || at.m != y;
        at = Pixel{x, y};
        pointer = true;
        status_due = true;
        if (moved && overlay.on) retrace();
        if (mouse.action == platform::MouseEvent::Action::press) {
          if (mouse.button == 4) apply(zoom_in_at(view, at));
          else if (mouse.button == 5) apply(zoom_out_at(view, at));
          else if (mouse.button == 0) {
            if (box.active) outline(screen, covered, box, false);
            box = {true, false, at, at, zoom_box_pixels(view, at, at)};
          }
        } else if (mouse.action == platform::MouseEvent::Action::motion && box.active) {
          outline(screen, covered, box, false);
          box.off = false;
          box.to = at;
          box.pixels = zoom_box_pixels(view, box.from, box.to);
        } else if (mouse.action == platform::MouseEvent::Action::release && box.active) {
          outline(screen, covered, box, false);
          box.active = false;
          box.to = at;
          if (box.from.l != box.to.l || box.from.m != box.to.m) apply(zoom_box(view, box.from, box.to));
        }
        continue;
      }
      if (e.kind == platform::InputEvent::Kind::ended) break;  // nothing more will come: as q
      if (e.kind != platform::InputEvent::Kind::key) continue;
      platform::Key key = e.key;
      if (key.code == 0) {
        switch (key.scan) {
          case platform::scan::left: apply(pan(view, -1, 0)); break;
          case platform::scan::right: apply(pan(view, 1, 0)); break;
          case platform::scan::up: apply(pan(view, 0, 1)); break;
          case platform::scan::down: apply(pan(view, 0, -1)); break;
          default: break;
        }
        continue;
      }
      switch (key.code) {
        case 'q':
        case 27: end = true; break;
        case '+': apply(zoom_in(view)); break;
        case '-': apply(zoom_out(view)); break;
        case 'u': again(undo(history)); break;
        case 'r': again(redo(history)); break;
        case 'm': apply(Outcome{toggle_mode(view)}); break;
        case 'n': apply(nmax_twice(view)); break;
        case 'N': apply(nmax_half(view)); break;
        case 'j': apply(Outcome{toggle_plane(view, pointer ? at : centre)}); break;
        case 'o':
          overlay.on = !overlay.on;
          retrace();
          break;
        case 'w':
          status_due = true;
          message = whole ? write_view(run, view, workers) : "not written: the view is not drawn whole yet";
          break;
        default: break;
      }
    }
    command = command_line(current(history));
  }
  run.close();
  std::printf("%s\n", command.c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace explore
