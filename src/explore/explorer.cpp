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
#include <string>
#include <vector>

#include "explore/history.h"
#include "explore/orbit.h"
#include "explore/passes.h"
#include "explore/view.h"
#include "invar/columns.h"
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

// What the screen shows of the view: the colours of the blocks shown so
// far, kept to take the box away again.
struct Shown {
  int width = 0, height = 0;
  std::vector<int16_t> colours;
  int16_t at(int x, int y) const {
    return colours[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

void show_task(platform::Screen& screen, const Workers& workers, Shown& shown, Task task) {
  int w = workers.width(), h = workers.height();
  for (int m = 0; m < h; m++) {
    if (!in_pass(task.step, task.l, m)) continue;
    int16_t c = workers.colour(task.l, m);
    for (int y = m; y < std::min(m + task.step, h); y++)
      for (int x = task.l; x < std::min(task.l + task.step, w); x++) {
        screen.put(static_cast<int16_t>(x), static_cast<int16_t>(y), c);
        shown.colours[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = c;
      }
  }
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
void outline(platform::Screen& screen, const Shown& shown, const Box& box, bool on) {
  const PixelBox& b = box.pixels;
  auto put = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= shown.width || y >= shown.height) return;
    screen.put(static_cast<int16_t>(x), static_cast<int16_t>(y), on ? box_colour : shown.at(x, y));
  };
  for (int x = b.left; x <= b.right; x++) put(x, b.top), put(x, b.bottom);
  for (int y = b.top; y <= b.bottom; y++) put(b.left, y), put(b.right, y);
}

// The orbit drawn over the picture: the pixels of its points, joined by
// lines, in the view's coordinates; kept to take it away again.
struct Overlay {
  bool on = false;
  std::vector<uint8_t> marked;  // each pixel of the grid: on the orbit's lines
  std::vector<int> pixels;      // the pixels marked, as y * width + x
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
void trace(Overlay& overlay, const platform::Picture& p, const Orbit& orbit) {
  overlay.marked.assign(static_cast<size_t>(p.width) * static_cast<size_t>(p.height), 0);
  overlay.pixels.clear();
  auto mark = [&](long long x, long long y) {
    if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
    size_t i = static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x);
    if (overlay.marked[i]) return;
    overlay.marked[i] = 1;
    overlay.pixels.push_back(static_cast<int>(i));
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
}

void show_overlay(platform::Screen& screen, const Shown& shown, const Overlay& overlay, bool on) {
  for (int i : overlay.pixels) {
    int x = i % shown.width, y = i / shown.width;
    screen.put(static_cast<int16_t>(x), static_cast<int16_t>(y), on ? box_colour : shown.at(x, y));
  }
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
    platform::PackedPicture packed(0, p.width - 1, p.height);
    for (int y = 0; y < p.height; y++)
      for (int x = 0; x < p.width; x++) packed.put(x, y, workers.colour(x, y));
    if (platform::save_png(name, packed, platform::record_of(p), run.new_file_mode(), failure)) return "written " + name;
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
  Shown shown{start.picture.width, start.picture.height,
              std::vector<int16_t>(static_cast<size_t>(start.picture.width) * start.picture.height, 0)};
  Pixel centre{static_cast<int16_t>(start.picture.width / 2), static_cast<int16_t>(start.picture.height / 2)};
  // The screen's grid now (a window's follows its size).
  int grid_width = start.picture.width, grid_height = start.picture.height;

  std::string command;
  {
    Workers workers(worker_count());
    workers.start(start);
    bool pointer = false, status_due = true, whole = false;
    Pixel at = centre;
    std::string message;
    Box box;
    Overlay overlay;
    // The orbit under the pointer drawn anew (the pointer moved, or the view
    // changed), or taken away.
    auto retrace = [&]() {
      show_overlay(screen, shown, overlay, false);
      overlay.pixels.clear();
      if (!overlay.on) return;
      const View& v = current(history);
      trace(overlay, v.picture, orbit_at(v, pixel_point(v, pointer ? at : centre)));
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
      for (Task task : workers.take_finished(whole)) show_task(screen, workers, shown, task);
      if (overlay.on) show_overlay(screen, shown, overlay, true);
      if (box.active && !box.off) outline(screen, shown, box, true);
      if (status_due) {
        const View& view = current(history);
        std::string verdict = pointer ? verdict_text(orbit_at(view, pixel_point(view, at), false).verdict) : "";
        screen.status(status_line(view, pointer, at, verdict, message));
        status_due = false;
      }
      if (whole) screen.flush();
      platform::InputEvent e = run.event(whole ? -1 : drawing_wait_ms);
      int new_width, new_height;
      if (screen.grid_wanted(new_width, new_height)) {
        Outcome o = resized(current(history), new_width, new_height);
        if (o.refusal == Refusal::none && screen.set_grid(new_width, new_height)) {
          grid_width = new_width, grid_height = new_height;
          shown = Shown{new_width, new_height,
                        std::vector<int16_t>(static_cast<size_t>(new_width) * static_cast<size_t>(new_height), 0)};
          centre = Pixel{static_cast<int16_t>(new_width / 2), static_cast<int16_t>(new_height / 2)};
          box.active = false;
          pointer = false;
          overlay.pixels.clear();
          // A step of its own, drawn on the new grid in any case.
          status_due = true;
          message.clear();
          record(history, o.view);
          workers.start(current(history));
          retrace();
        } else if (o.refusal != Refusal::none) {
          message = refusal_text(o.refusal);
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
          outline(screen, shown, box, false);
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
            if (box.active) outline(screen, shown, box, false);
            box = {true, false, at, at, zoom_box_pixels(view, at, at)};
          }
        } else if (mouse.action == platform::MouseEvent::Action::motion && box.active) {
          outline(screen, shown, box, false);
          box.off = false;
          box.to = at;
          box.pixels = zoom_box_pixels(view, box.from, box.to);
        } else if (mouse.action == platform::MouseEvent::Action::release && box.active) {
          outline(screen, shown, box, false);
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
