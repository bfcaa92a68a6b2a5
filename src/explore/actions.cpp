#include "explore/actions.h"

#include <algorithm>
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

namespace {

Pixel centre_of(const Pane& pane, int height) {
  return Pixel{static_cast<int16_t>(pane.width / 2), static_cast<int16_t>(height / 2)};
}

}  // namespace

Explorer explorer_of(const View& start) {
  Explorer state;
  state.width = start.picture.width;
  state.height = start.picture.height;
  state.panes.push_back(Pane{history_of(start), 0, state.width, {}});
  state.panes[0].at = centre_of(state.panes[0], state.height);
  return state;
}

Pane& pane(Explorer& state) { return state.panes[state.under]; }
const Pane& pane(const Explorer& state) { return state.panes[state.under]; }
const View& current(const Explorer& state) { return current(pane(state).history); }

Pixel pointed_pixel(const Explorer& state) { return pane(state).at; }

namespace {

using platform::MouseEvent;

const View& now(const Explorer& state) { return current(state); }
History& history(Explorer& state) { return pane(state).history; }

// The view an action gives becomes the view of now, a new step, or the
// status line says why not.
Effect apply(Explorer& state, const Move& move) {
  state.message = refusal_text(move.refusal);
  bool step = move.refusal == Refusal::none && record(history(state), move.view);
  return Effect{.start = step, .retrace = step, .status = true};
}

// A step back or forward, where there was one: its view, drawn on another
// grid before, on the grid of now, keeping its centre and scale.
Effect again(Explorer& state, bool moved) {
  state.message.clear();
  const View& view = now(state);
  History& h = history(state);
  int width = pane(state).width;
  if (moved && (view.picture.width != width || view.picture.height != state.height))
    h.views[h.at] = resized(view, width, state.height).view;
  return Effect{.start = moved, .retrace = moved, .status = true};
}

// The view whose columns hold the screen's column x, and x in it.
size_t pane_at(const Explorer& state, int16_t& x) {
  size_t i = state.panes.size() - 1;
  while (i > 0 && x < state.panes[i].left) i--;
  x = static_cast<int16_t>(x - state.panes[i].left);
  return i;
}

// Where the mouse is (the event's pixel in its view's own). Off the
// picture (past the window's edge, on the status row), or off the view the
// box is dragged over, the box's outline goes, and a press or a release
// there cancels the box; so does a move without the left button, whose
// release was not reported. Over the picture the pointer is there.
Effect placed(Explorer& state, const Event& event, size_t over) {
  Effect effect;
  bool lost = event.action == MouseEvent::Action::motion && event.button != 0;
  Box& box = state.box;
  if (box.active && (!event.over || over != box.pane || lost)) {
    effect.unbox = box.pixels;
    box.off = true;
    if (lost || event.action != MouseEvent::Action::motion) box.active = false;
  }
  if (!event.over) return effect;
  bool moved = !state.pointer || state.under != over || pane(state).at != event.pixel;
  state.under = over;
  pane(state).at = event.pixel;
  state.pointer = true;
  effect.status = true;
  effect.retrace = moved && pane(state).orbit;
  return effect;
}

Effect box_start(Explorer& state, const Event&) {
  Effect effect;
  if (state.box.active) effect.unbox = state.box.pixels;
  Pixel at = pointed_pixel(state);
  state.box = Box{true, false, at, at, zoom_box_pixels(now(state), at, at), state.under};
  return effect;
}

Effect box_drag(Explorer& state, const Event&) {
  Box& box = state.box;
  if (!box.active || box.pane != state.under) return {};
  Effect effect{.unbox = box.pixels};
  box.off = false;
  box.to = pointed_pixel(state);
  box.pixels = zoom_box_pixels(now(state), box.from, box.to);
  return effect;
}

Effect box_end(Explorer& state, const Event&) {
  Box& box = state.box;
  if (!box.active) return {};
  std::optional<PixelBox> shown = box.pixels;
  box.active = false;
  box.to = pointed_pixel(state);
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

// Each view at its place on a grid of width: one on all of it, two each on
// its half.
void lay_out(Explorer& state, int width) {
  int left = 0;
  for (size_t i = 0; i < state.panes.size(); i++) {
    Pane& p = state.panes[i];
    p.left = left;
    p.width = state.panes.size() == 1 ? width : i == 0 ? left_width(width) : width - left_width(width);
    left += p.width;
  }
}

// The right follows the left: the dynamic plane of the parameter under the
// left's pointed pixel, where that is not what it follows already.
Effect follow(Explorer& state) {
  if (state.panes.size() < 2 || state.under != 0) return {};
  const Pane& left = state.panes[0];
  Pane& right = state.panes[1];
  View view = dynamic_plane_of(current(left.history), left.at, right.width, state.height);
  if (right.history.views.front() == view) return {};
  right.history = history_of(view);
  return Effect{.follow = true};
}

// l: two views side by side, each half the width, from one: the left the
// view of now on its half, keeping its centre and scale, the right the
// dynamic plane of the parameter under the pointer in it; and back to the
// left alone, on the whole grid, keeping its centre and scale. The pointer
// stays where it is on the screen, over the view that is there now.
Effect beside(Explorer& state, const Event&) {
  state.message.clear();
  bool two = state.panes.size() == 1;
  if (two && state.width < 2) {
    state.message = "no room for two views";
    return Effect{.status = true};
  }
  int x = pane(state).left + pointed_pixel(state).l;
  int16_t row = pointed_pixel(state).m;
  Pane left = state.panes[0];
  left.width = two ? left_width(state.width) : state.width;
  Move move = resized(current(left.history), left.width, state.height);
  if (move.refusal != Refusal::none) {
    state.message = refusal_text(move.refusal);
    return Effect{.status = true};
  }
  record(left.history, move.view);
  Effect effect{.grid = true, .start = true, .retrace = true, .status = true};
  if (state.box.active) effect.unbox = state.box.pixels;
  state.box.active = false;
  state.panes.assign(1, left);
  if (two) state.panes.push_back(Pane{history_of(current(left.history)), 0, 0, {}});
  lay_out(state, state.width);
  for (Pane& p : state.panes) p.at = centre_of(p, state.height);
  int16_t column = static_cast<int16_t>(x);
  state.under = pane_at(state, column);
  if (state.pointer)
    pane(state).at = Pixel{column, row};
  else
    state.under = 0;
  if (two) {
    Pane& right = state.panes[1];
    right.history = history_of(dynamic_plane_of(current(left.history), state.panes[0].at, right.width, state.height));
  }
  return effect;
}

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
    {On::code, 'u', [](Explorer& s, const Event&) { return again(s, undo(history(s))); }},
    {On::code, 'r', [](Explorer& s, const Event&) { return again(s, redo(history(s))); }},
    {On::code, 'm', [](Explorer& s, const Event&) { return apply(s, Move{toggle_mode(now(s))}); }},
    {On::code, 'c', [](Explorer& s, const Event&) { return apply(s, Move{next_colours(now(s))}); }},
    {On::code, 'n', [](Explorer& s, const Event&) { return apply(s, nmax_twice(now(s))); }},
    {On::code, 'N', [](Explorer& s, const Event&) { return apply(s, nmax_half(now(s))); }},
    {On::code, 'j',
     [](Explorer& s, const Event&) { return apply(s, Move{toggle_plane(now(s), pointed_pixel(s))}); }},
    {On::code, 'o',
     [](Explorer& s, const Event&) {
       pane(s).orbit = !pane(s).orbit;
       return Effect{.retrace = true};
     }},
    {On::code, 'l', beside},
    {On::code, 'w', [](Explorer&, const Event&) { return Effect{.write = true, .status = true}; }},
    {On::code, 'f', find_root},
    {On::code, 'F', unmark},
    {On::scan, platform::scan::left, [](Explorer& s, const Event&) { return pan_by(s, -1, 0); }},
    {On::scan, platform::scan::right, [](Explorer& s, const Event&) { return pan_by(s, 1, 0); }},
    {On::scan, platform::scan::up, [](Explorer& s, const Event&) { return pan_by(s, 0, 1); }},
    {On::scan, platform::scan::down, [](Explorer& s, const Event&) { return pan_by(s, 0, -1); }},
    {On::press, 4, [](Explorer& s, const Event&) { return apply(s, zoom_in_at(now(s), pointed_pixel(s))); }},
    {On::press, 5, [](Explorer& s, const Event&) { return apply(s, zoom_out_at(now(s), pointed_pixel(s))); }},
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
    Event in_view = event;
    size_t over = event.over ? pane_at(state, in_view.pixel.l) : state.under;
    carry_out(placed(state, in_view, over));
    if (Effect followed = follow(state); followed.follow) carry_out(followed);
    if (!event.over) return;
  }
  if (const Binding* binding = binding_of(event)) carry_out(binding->action(state, event));
  if (Effect followed = follow(state); followed.follow) carry_out(followed);
}

std::vector<Move> regrid_moves(const Explorer& state, int width, int height) {
  Explorer laid = state;
  lay_out(laid, width);
  std::vector<Move> moves;
  for (const Pane& p : laid.panes) moves.push_back(resized(current(p.history), p.width, height));
  return moves;
}

Effect regrid(Explorer& state, const std::vector<Move>& moves, bool held) {
  int width = 0;
  for (const Move& move : moves) width += move.view.picture.width;
  int height = moves.front().view.picture.height;
  if (!held) {
    auto refused = std::find_if(moves.begin(), moves.end(), [](const Move& m) { return m.refusal != Refusal::none; });
    state.message = refused != moves.end() ? refusal_text(refused->refusal) : platform::unheld_grid_text(width, height);
    return Effect{.status = true};
  }
  state.width = width;
  state.height = height;
  state.box.active = false;
  state.pointer = false;
  state.message.clear();
  lay_out(state, width);
  for (size_t i = 0; i < state.panes.size(); i++) {
    Pane& p = state.panes[i];
    record(p.history, moves[i].view);
    p.at = centre_of(p, height);
  }
  return Effect{.grid = true, .start = true, .retrace = true, .status = true};
}

void no_orbit(Explorer& state) {
  pane(state).orbit = false;
  state.message = "no orbit: not enough memory for its pixels";
}

void no_colours(Explorer& state, size_t i, const View& drawn) {
  History& h = state.panes[i].history;
  state.message = "no colouring " + platform::colours_text(current(h).picture.colours) +
                  ": not enough memory for its colours";
  if (h.at > 0 && h.views[h.at - 1] == drawn)
    h.at--;
  else if (h.at + 1 < h.views.size() && h.views[h.at + 1] == drawn)
    h.at++;
  else
    record(h, drawn);
}

std::string found_lines(const Explorer& state) {
  return state.mark ? study::found_line(state.mark->x, state.mark->y) : "";
}

std::string status_text(const Explorer& state, int width) {
  const View& view = now(state);
  Pixel at = pointed_pixel(state);
  Verdict verdict = state.pointer ? orbit_at(view, pixel_point(view, at), false).verdict : Verdict{};
  std::string which = state.panes.size() < 2 ? "" : state.under == 0 ? "left | " : "right | ";
  int rest = width > 0 ? std::max(width - static_cast<int>(which.size()), 1) : 0;
  return which + status_line(view, state.pointer, at, verdict, state.message, rest);
}

std::vector<std::string> command_lines(const Explorer& state) {
  std::vector<std::string> lines;
  for (const Pane& p : state.panes) lines.push_back(command_line(current(p.history)));
  return lines;
}

}  // namespace explore
