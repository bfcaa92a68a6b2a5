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
// mouse: each event goes to the actions' table (actions.h), and the loop
// does what they return.
#include "explore/explorer.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "explore/actions.h"
#include "explore/overlay.h"
#include "explore/passes.h"
#include "explore/view.h"
#include "platform/files/output.h"
#include "platform/files/png.h"
#include "platform/files/record.h"
#include "platform/reads/printable.h"
#include "platform/run.h"
#include "platform/run/outcome.h"
#include "platform/screens/screen.h"

namespace explore {
namespace {

// How long the loop waits for input while a view is being computed, before
// it shows the columns finished meanwhile.
constexpr int drawing_wait_ms = 4;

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

// The loop, and what it keeps beside the explorer's state: the run (its
// screen, its keyboard), the workers on the view of now, what lies over the
// view, and what is due.
class Loop {
 public:
  Loop(platform::Run& run, Workers& workers, Explorer& state)
      : run_(run), screen_(*run.screen()), workers_(workers), state_(state), overlay_(state.width, state.height) {}

  // Until an action ends it: the columns finished shown, what lies over
  // the view drawn again, the status line where due, and the next event
  // waited for and its actions carried out.
  void run() {
    while (!end_) {
      for (Task task : workers_.take_finished(whole_)) overlay_.paint(screen_, workers_, task);
      const Box& box = state_.box;
      overlay_.show(screen_, box.active && !box.off ? &box.pixels : nullptr);
      // Made again for the screen's width too, where that changed.
      if (status_due_ || screen_.status_stale()) {
        screen_.status(status_text(state_, screen_.status_width()));
        status_due_ = false;
      }
      if (whole_) screen_.flush();
      platform::InputEvent input = run_.event(whole_ ? -1 : drawing_wait_ms);
      int width, height;
      if (screen_.grid_wanted(width, height)) regrid(width, height);
      if (std::optional<Event> event = event_of(input))
        dispatch(state_, *event, [this](const Effect& effect) { carry_out(effect); });
    }
  }

 private:
  std::optional<Event> event_of(const platform::InputEvent& input) const {
    switch (input.kind) {
      case platform::InputEvent::Kind::key: return Event{.kind = Event::Kind::key, .key = input.key};
      case platform::InputEvent::Kind::ended: return Event{.kind = Event::Kind::ended};
      case platform::InputEvent::Kind::mouse: {
        const platform::MouseEvent& mouse = input.mouse;
        Event event{.kind = Event::Kind::mouse, .action = mouse.action, .button = mouse.button};
        event.over = screen_.pixel_of_cell(mouse.column, mouse.row, event.pixel.l, event.pixel.m);
        return event;
      }
      case platform::InputEvent::Kind::none: break;
    }
    return std::nullopt;
  }

  // The screen wants another grid: the new grid's colours and the
  // screen's, or the grid stays.
  void regrid(int width, int height) {
    Move o = resized(current(state_.history), width, height);
    std::optional<platform::PackedPicture> room;
    try {
      if (o.refusal == Refusal::none) room.emplace(Workers::room_for(width, height));
    } catch (const std::bad_alloc&) {
    }
    bool held = room && screen_.set_grid(width, height);
    carry_out(explore::regrid(state_, o, held), std::move(room));
  }

  void carry_out(const Effect& effect, std::optional<platform::PackedPicture> room = std::nullopt) {
    const View& view = current(state_.history);
    if (effect.unbox) overlay_.hide(screen_, *effect.unbox);
    if (effect.grid) overlay_ = Overlay(state_.width, state_.height);
    if (effect.start) {
      if (room)
        workers_.start(view, std::move(*room));
      else
        workers_.start(view);
    }
    if (effect.retrace && !overlay_.retrace(screen_, state_.orbit ? &view : nullptr, pointed_pixel(state_))) {
      no_orbit(state_);
      status_due_ = true;
    }
    if (effect.retrace || effect.remark) overlay_.remark(screen_, view, state_.mark ? &*state_.mark : nullptr);
    if (effect.write)
      state_.message = whole_ ? write_view(run_, view, workers_) : "not written: the view is not drawn whole yet";
    status_due_ = status_due_ || effect.status;
    end_ = end_ || effect.end;
  }

  platform::Run& run_;
  platform::Screen& screen_;
  Workers& workers_;
  Explorer& state_;
  Overlay overlay_;
  bool whole_ = false;  // the view of now is drawn whole
  bool status_due_ = true, end_ = false;
};

}  // namespace

int run(platform::Run& run, const platform::Picture& first) {
  // As the renderers: an empty window is no picture.
  if (first.xmax - first.xmin <= 0 || first.ymax - first.ymin <= 0) return run.exit_status(first.plane);
  if (run.open(first) != platform::Run::Opened::ok) return run.exit_status(first.plane);
  const platform::Screen& screen = *run.screen();

  View start{first, {}};
  start.picture.width = screen.maxx() + 1;
  start.picture.height = screen.maxy() + 1;
  start.picture.first = 0;
  start.picture.last = -1;
  // The grid's colours, before anything else: a grid that cannot be held
  // ends the explorer with the reason, as the screen's own would.
  std::optional<platform::PackedPicture> room;
  try {
    room.emplace(Workers::room_for(start.picture.width, start.picture.height));
  } catch (const std::bad_alloc&) {
    run.close();
    return platform::failure_outcome(platform::unheld_grid_text(start.picture.width, start.picture.height));
  }
  Explorer state = explorer_of(start);

  {
    Workers workers(platform::worker_count(run.settings()));
    workers.start(start, std::move(*room));
    room.reset();
    Loop(run, workers, state).run();
  }
  run.close();
  std::printf("%s\n%s", command_line(current(state.history)).c_str(), found_lines(state).c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace explore
