#include "explore/actions.h"

#include <cstdio>

#include "explore/orbit.h"
#include "platform/run/outcome.h"
#include "study/find.h"

namespace explore {

History history_of(const View& first) { return History{{first}, 0}; }

const View& current(const History& history) { return history.views[history.at]; }

bool record(History& history, const View& view) {
  if (view == current(history)) return false;
  history.views.resize(history.at + 1);
  history.views.push_back(view);
  history.at++;
  return true;
}

bool undo(History& history) {
  if (history.at == 0) return false;
  history.at--;
  return true;
}

bool redo(History& history) {
  if (history.at + 1 >= history.views.size()) return false;
  history.at++;
  return true;
}

Explorer explorer_of(const View& start) {
  Explorer state;
  state.history = history_of(start);
  state.width = start.picture.width;
  state.height = start.picture.height;
  state.at = pointed_pixel(state);
  return state;
}

Pixel pointed_pixel(const Explorer& state) {
  if (state.pointer) return state.at;
  return Pixel{static_cast<int16_t>(state.width / 2), static_cast<int16_t>(state.height / 2)};
}

namespace {

using platform::MouseEvent;

const View& now(const Explorer& state) { return current(state.history); }

// The view an action gives becomes the view of now, a new step, or the
// status line says why not.
Effect apply(Explorer& state, const Move& move) {
  state.message = refusal_text(move.refusal);
  bool step = move.refusal == Refusal::none && record(state.history, move.view);
  return Effect{.start = step, .retrace = step, .status = true};
}

// A step back or forward, where there was one: its view, drawn on another
// grid before, on the grid of now, keeping its centre and scale.
Effect again(Explorer& state, bool moved) {
  state.message.clear();
  const View& view = now(state);
  if (moved && (view.picture.width != state.width || view.picture.height != state.height))
    state.history.views[state.history.at] = resized(view, state.width, state.height).view;
  return Effect{.start = moved, .retrace = moved, .status = true};
}

// Where the mouse is. Off the picture (past the window's edge, on the
// status row) the box's outline goes, and a press or a release there
// cancels the box; so does a move without the left button, whose release
// was not reported. Over the picture the pointer is there.
Effect placed(Explorer& state, const Event& event) {
  Effect effect;
  bool lost = event.action == MouseEvent::Action::motion && event.button != 0;
  Box& box = state.box;
  if (box.active && (!event.over || lost)) {
    effect.unbox = box.pixels;
    box.off = true;
    if (lost || event.action != MouseEvent::Action::motion) box.active = false;
  }
  if (!event.over) return effect;
  bool moved = !state.pointer || state.at != event.pixel;
  state.at = event.pixel;
  state.pointer = true;
  effect.status = true;
  effect.retrace = moved && state.orbit;
  return effect;
}

Effect box_start(Explorer& state, const Event&) {
  Effect effect;
  if (state.box.active) effect.unbox = state.box.pixels;
  state.box = Box{true, false, state.at, state.at, zoom_box_pixels(now(state), state.at, state.at)};
  return effect;
}

Effect box_drag(Explorer& state, const Event&) {
  Box& box = state.box;
  if (!box.active) return {};
  Effect effect{.unbox = box.pixels};
  box.off = false;
  box.to = state.at;
  box.pixels = zoom_box_pixels(now(state), box.from, box.to);
  return effect;
}

Effect box_end(Explorer& state, const Event&) {
  Box& box = state.box;
  if (!box.active) return {};
  std::optional<PixelBox> shown = box.pixels;
  box.active = false;
  box.to = state.at;
  Effect effect;
  if (box.from != box.to) effect = apply(state, zoom_box(now(state), box.from, box.to));
  effect.unbox = shown;
  return effect;
}

// f: the root of the component of the pointed pixel's parameter, of the
// period of its orbit's cycle, found from that parameter and marked; or
// the message says why not.
Effect find_root(Explorer& state, const Event&) {
  const View& view = now(state);
  Effect effect{.status = true};
  if (view.picture.plane == Plane::dynamic) {
    state.message = "f finds a parameter: not in the dynamic plane";
    return effect;
  }
  Point seed = pixel_point(view, pointed_pixel(state));
  Verdict verdict = orbit_at(view, seed, false).verdict;
  if (verdict.ending != Ending::period) {
    state.message = "no root: the orbit here comes to no cycle";
    return effect;
  }
  study::Goal goal{.kind = study::Kind::root, .period = verdict.p};
  const platform::Picture& p = view.picture;
  study::Found found = study::find(goal, p.xs, p.ys, seed.x, seed.y);
  if (found.outcome != study::Outcome::found) {
    state.message = "no root: " + study::failure_text(goal, found);
    return effect;
  }
  state.mark = Point{found.cx, found.cy};
  char text[120];
  std::snprintf(text, sizeof text, "root of period %d at c %.17g %.17g", verdict.p, found.cx, found.cy);
  state.message = text;
  effect.remark = true;
  return effect;
}

Effect unmark(Explorer& state, const Event&) {
  state.mark.reset();
  state.message.clear();
  return Effect{.remark = true, .status = true};
}

Effect pan_by(Explorer& state, int dx, int dy) { return apply(state, pan(now(state), dx, dy)); }

// Which events a binding is for: keys by their code, extended keys (code 0)
// by their scan, a mouse action by its button (any_button: every one).
enum class On { code, scan, press, motion, release };
constexpr int any_button = -1;

struct Binding {
  On on;
  int value;
  Effect (*action)(Explorer&, const Event&);
};

constexpr Binding bindings[] = {
    {On::code, 'q', [](Explorer&, const Event&) { return Effect{.end = true}; }},
    {On::code, 27, [](Explorer&, const Event&) { return Effect{.end = true}; }},
    {On::code, '+', [](Explorer& s, const Event&) { return apply(s, zoom_in(now(s))); }},
    {On::code, '-', [](Explorer& s, const Event&) { return apply(s, zoom_out(now(s))); }},
    {On::code, 'u', [](Explorer& s, const Event&) { return again(s, undo(s.history)); }},
    {On::code, 'r', [](Explorer& s, const Event&) { return again(s, redo(s.history)); }},
    {On::code, 'm', [](Explorer& s, const Event&) { return apply(s, Move{toggle_mode(now(s))}); }},
    {On::code, 'n', [](Explorer& s, const Event&) { return apply(s, nmax_twice(now(s))); }},
    {On::code, 'N', [](Explorer& s, const Event&) { return apply(s, nmax_half(now(s))); }},
    {On::code, 'j',
     [](Explorer& s, const Event&) { return apply(s, Move{toggle_plane(now(s), pointed_pixel(s))}); }},
    {On::code, 'o',
     [](Explorer& s, const Event&) {
       s.orbit = !s.orbit;
       return Effect{.retrace = true};
     }},
    {On::code, 'w', [](Explorer&, const Event&) { return Effect{.write = true, .status = true}; }},
    {On::code, 'f', find_root},
    {On::code, 'F', unmark},
    {On::scan, platform::scan::left, [](Explorer& s, const Event&) { return pan_by(s, -1, 0); }},
    {On::scan, platform::scan::right, [](Explorer& s, const Event&) { return pan_by(s, 1, 0); }},
    {On::scan, platform::scan::up, [](Explorer& s, const Event&) { return pan_by(s, 0, 1); }},
    {On::scan, platform::scan::down, [](Explorer& s, const Event&) { return pan_by(s, 0, -1); }},
    {On::press, 4, [](Explorer& s, const Event&) { return apply(s, zoom_in_at(now(s), s.at)); }},
    {On::press, 5, [](Explorer& s, const Event&) { return apply(s, zoom_out_at(now(s), s.at)); }},
    {On::press, 0, box_start},
    {On::motion, 0, box_drag},
    {On::release, any_button, box_end},
};

const Binding* binding_of(const Event& event) {
  On on = On::code;
  int value = event.key.code;
  if (event.kind == Event::Kind::mouse) {
    on = event.action == MouseEvent::Action::press    ? On::press
         : event.action == MouseEvent::Action::motion ? On::motion
                                                      : On::release;
    value = event.button;
  } else if (event.key.code == 0) {
    on = On::scan;
    value = event.key.scan;
  }
  for (const Binding& b : bindings)
    if (b.on == on && (b.value == value || (b.value == any_button && event.kind == Event::Kind::mouse))) return &b;
  return nullptr;
}

}  // namespace

void dispatch(Explorer& state, const Event& event, const std::function<void(const Effect&)>& carry_out) {
  if (event.kind == Event::Kind::ended) return carry_out(Effect{.end = true});
  if (event.kind == Event::Kind::mouse) {
    carry_out(placed(state, event));
    if (!event.over) return;
  }
  if (const Binding* binding = binding_of(event)) carry_out(binding->action(state, event));
}

Effect regrid(Explorer& state, const Move& move, bool held) {
  const platform::Picture& p = move.view.picture;
  if (!held) {
    state.message = move.refusal != Refusal::none ? refusal_text(move.refusal)
                                                     : platform::unheld_grid_text(p.width, p.height);
    return Effect{.status = true};
  }
  state.width = p.width;
  state.height = p.height;
  state.box.active = false;
  state.pointer = false;
  state.message.clear();
  record(state.history, move.view);
  return Effect{.grid = true, .start = true, .retrace = true, .status = true};
}

void no_orbit(Explorer& state) {
  state.orbit = false;
  state.message = "no orbit: not enough memory for its pixels";
}

std::string found_lines(const Explorer& state) {
  return state.mark ? study::found_line(state.mark->x, state.mark->y) : "";
}

std::string status_text(const Explorer& state, int width) {
  const View& view = now(state);
  Verdict verdict = state.pointer ? orbit_at(view, pixel_point(view, state.at), false).verdict : Verdict{};
  return status_line(view, state.pointer, state.at, verdict, state.message, width);
}

}  // namespace explore
