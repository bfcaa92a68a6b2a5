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
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
// screen, its keyboard), for each view its workers (made as the view is,
// kept to the end), what lies over it and whether it is drawn whole, and
// what is due.
class Loop {
 public:
  Loop(platform::Run& run, std::unique_ptr<Workers> workers, Explorer& state)
      : run_(run), screen_(*run.screen()), state_(state) {
    shown_.push_back(Shown{std::move(workers), Overlay(state.width, state.height), false,
                           current(state.panes[0].history)});
  }

  // Until an action ends it: the columns finished shown, what lies over
  // the views drawn again, the status line where due, and the next event
  // waited for and its actions carried out.
  void run() {
    while (!end_) {
      bool whole = true;
      for (size_t i = 0; i < state_.panes.size(); i++) {
        Shown& s = shown_[i];
        Part part = part_of(i);
        for (Task task : s.workers->take_finished(s.whole)) s.overlay.paint(part, *s.workers, task);
        const Box& box = state_.box;
        s.overlay.show(part, box.active && !box.off && box.pane == i ? &box.pixels : nullptr);
        whole = whole && s.whole;
      }
      // Made again for the screen's width too, where that changed.
      if (status_due_ || screen_.status_stale()) {
        screen_.status(status_text(state_, screen_.status_width()));
        status_due_ = false;
      }
      if (whole) screen_.flush();
      platform::InputEvent input = run_.event(whole ? -1 : drawing_wait_ms);
      int width, height;
      if (screen_.grid_wanted(width, height)) regrid(width, height);
      if (std::optional<Event> event = event_of(input))
        dispatch(state_, *event, [this](const Effect& effect) { carry_out(effect); });
    }
  }

 private:
  // A view's workers, what lies over it, and whether it is drawn whole.
  struct Shown {
    std::unique_ptr<Workers> workers;
    Overlay overlay;
    bool whole = false;
    std::optional<View> drawn = std::nullopt;  // the view the workers were last started on
  };

  Part part_of(size_t i) { return Part(screen_, state_.panes[i].left, state_.panes[i].width); }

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

  // The screen wants another grid: the new grid's colours for each view
  // and the screen's, or the grid stays.
  void regrid(int width, int height) {
    std::vector<Move> moves = regrid_moves(state_, width, height);
    std::vector<platform::PackedPicture> rooms;
    bool refused = false;
    try {
      for (const Move& o : moves) {
        refused = refused || o.refusal != Refusal::none;
        if (!refused) rooms.push_back(Workers::room_for(o.view));
      }
    } catch (const std::bad_alloc&) {
      rooms.clear();
    }
    bool held = rooms.size() == moves.size() && screen_.set_grid(width, height);
    carry_out(explore::regrid(state_, moves, held), std::move(rooms));
  }

  // The workers of view i start on its view of now, on the room given
  // where there is one. A view of a 24-bit colouring has the screen take
  // pixels in 24-bit colour first; where that, or the room for the view's
  // colours in the form of its colouring, cannot be had, the view drawn
  // before is drawn again, and the message says why.
  void start(size_t i, std::vector<platform::PackedPicture>& rooms) {
    const View& view = current(state_.panes[i].history);
    Shown& s = shown_[i];
    s.whole = false;
    bool held = view.picture.colours == platform::Colours::classic || screen_.take_rgb();
    try {
      if (held && i < rooms.size())
        s.workers->start(view, std::move(rooms[i]));
      else if (held)
        s.workers->start(view);
    } catch (const std::bad_alloc&) {
      held = false;
    }
    if (!held && s.drawn) {
      no_colours(state_, i, *s.drawn);
      status_due_ = true;
      s.workers->start(*s.drawn);
      return;
    }
    s.drawn = view;
  }

  void retrace(size_t i) {
    const Pane& p = state_.panes[i];
    Part part = part_of(i);
    if (!shown_[i].overlay.retrace(part, p.orbit ? &current(p.history) : nullptr, p.at)) {
      size_t under = state_.under;
      state_.under = i;
      no_orbit(state_);
      state_.under = under;
      status_due_ = true;
    }
  }

  // The mark drawn anew over view i (where it is of the parameter plane).
  void remark(size_t i) {
    Part part = part_of(i);
    shown_[i].overlay.remark(part, current(state_.panes[i].history), state_.mark ? &*state_.mark : nullptr);
  }

  void carry_out(const Effect& effect, std::vector<platform::PackedPicture> rooms = {}) {
    size_t under = state_.under;
    if (effect.unbox && state_.box.pane < shown_.size()) {
      Part part = part_of(state_.box.pane);
      shown_[state_.box.pane].overlay.hide(part, *effect.unbox);
    }
    if (effect.grid) {
      for (size_t i = shown_.size(); i < state_.panes.size(); i++)
        shown_.push_back(Shown{std::make_unique<Workers>(workers_count()), Overlay(1, 1)});
      for (size_t i = state_.panes.size(); i < shown_.size(); i++) shown_[i].workers->stop();
      for (size_t i = 0; i < state_.panes.size(); i++) {
        shown_[i].overlay = Overlay(state_.panes[i].width, state_.height);
        start(i, rooms);
        retrace(i);
      }
    } else {
      if (effect.start) start(under, rooms);
      if (effect.retrace) retrace(under);
    }
    if (effect.follow && state_.panes.size() > 1) {
      start(1, rooms);
      retrace(1);
    }
    if (effect.grid || effect.retrace || effect.remark || effect.follow)
      for (size_t i = 0; i < state_.panes.size(); i++) remark(i);
    if (effect.write) {
      const Shown& s = shown_[under];
      state_.message = s.whole ? write_view(run_, current(state_), *s.workers)
                               : "not written: the view is not drawn whole yet";
    }
    status_due_ = status_due_ || effect.status;
    end_ = end_ || effect.end;
  }

  int workers_count() const { return platform::worker_count(run_.settings()); }

  platform::Run& run_;
  platform::Screen& screen_;
  Explorer& state_;
  std::vector<Shown> shown_;  // of each view, in the order of the views (and of those there were)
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
    room.emplace(Workers::room_for(start));
  } catch (const std::bad_alloc&) {
    run.close();
    return platform::failure_outcome(platform::unheld_grid_text(start.picture.width, start.picture.height));
  }
  Explorer state = explorer_of(start);

  {
    auto workers = std::make_unique<Workers>(platform::worker_count(run.settings()));
    workers->start(start, std::move(*room));
    room.reset();
    Loop(run, std::move(workers), state).run();
  }
  run.close();
  for (const std::string& line : command_lines(state)) std::printf("%s\n", line.c_str());
  std::printf("%s", found_lines(state).c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace explore
