// The explorer's state as one value, and its actions. The state: the
// views on the screen (one, or two side by side), each with its history of
// views and whether the orbit is drawn over it, the view under the pointer,
// the pointer, the box being dragged, the status line's message and the
// screen's grid. Every action acts on the view under the pointer.
// The actions: a table of the events (a key by its code, an extended key by
// its scan, a mouse action by its button) and what each calls, a function
// of the state that returns what the loop must do (take the box's outline
// away, start the workers on the view of now, draw the orbit anew, write
// the view, make the status line again, end). They know no screen, no
// workers and no files: the loop (explorer.h) carries out what they return
// and draws what lies over the view (overlay.h).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "explore/view.h"
#include "platform/keys/key_queue.h"
#include "platform/keys/keys.h"

namespace explore {

// The views of one run of the explorer, to go back and forward through
// them: every change of the view, the mode, the colouring, the plane or
// NMAX is a step,
// without limit. A new step after going back forgets the steps ahead, as an
// editor's undo does.
struct History {
  std::vector<View> views;  // never empty
  size_t at = 0;            // the view of now
};

History history_of(const View& first);

const View& current(const History& history);

// The view becomes the view of now, as a new step; false (and no step)
// where it is the view of now already (the same bit for bit, view.h).
bool record(History& history, const View& view);

// Back and forward by one step; false where there is none.
bool undo(History& history);
bool redo(History& history);

// The box dragged with the left button, between two corner pixels, and the
// box it becomes (at the grid's shape) in pixels, whose outline is shown.
// While the pointer is off the picture its outline is not shown (off), and
// a release there cancels it.
// The box is in one view, the one it was pressed over: off that view (off
// the picture, or over the other view) it is off.
struct Box {
  bool active = false, off = false;
  Pixel from, to;
  PixelBox pixels;
  size_t pane = 0;  // the view it is dragged over
};

// One view on the screen: its history, the columns of the screen it takes
// (width of them from left, and every row), the pixel pointed at in it (the
// pointer's while it is over the view, else where it last was, else the
// view's centre), and whether the orbit of that pixel is drawn over it.
struct Pane {
  History history;
  int left = 0, width = 0;
  Pixel at;
  bool orbit = false;
};

struct Explorer {
  // One view on the whole grid; or two side by side (l), each half the
  // width: the left where the one was, the right the dynamic plane of the
  // parameter under the pointer in the left.
  std::vector<Pane> panes;
  size_t under = 0;           // the view the pointer is over (or was over last): the actions act on it
  int width = 0, height = 0;  // the screen's grid now (a window's follows its size)
  bool pointer = false;       // the pointer is over the picture, at its view's pixel `at`
  Box box;
  std::optional<Point> mark;  // the parameter that f found, marked over the views of the parameter plane
  std::string message;        // on the status line, until the next action
};

// The state at the start: the view, on the screen's grid, its only step.
Explorer explorer_of(const View& start);

// The view under the pointer, which the actions act on, and its view of
// now.
Pane& pane(Explorer& state);
const Pane& pane(const Explorer& state);
const View& current(const Explorer& state);

// The pixel that j, the wheel and the orbit take: the pointer's, else the
// centre of the view under it.
Pixel pointed_pixel(const Explorer& state);

// Which of two views side by side a screen's grid of width gives a view
// and where: the left width / 2 columns, the right the rest.
inline int left_width(int width) { return width / 2; }

// What the loop must do after an action, in this order.
struct Effect {
  std::optional<PixelBox> unbox = std::nullopt;  // take the outline of this box away
  bool grid = false;     // the views are laid out anew (a new grid, or l): each drawn anew, nothing over it
  bool start = false;    // start the workers on the view of now (of the view under the pointer)
  bool retrace = false;  // draw the orbit anew over the view of now (take it away where it is off)
  bool remark = false;   // draw the mark anew (take it away where there is none)
  bool follow = false;   // the view beside follows the left: start the workers on it, draw its orbit anew
  bool write = false;    // write the view into its file, where it is drawn whole
  bool status = false;   // make the status line again
  bool end = false;
};

// An event as the actions take it: a key (its code, or 0 and its scan), a
// mouse action of a button over a pixel of the picture or off it, or the
// end of the input.
struct Event {
  enum class Kind { key, mouse, ended } kind = Kind::key;
  platform::Key key{};
  platform::MouseEvent::Action action = platform::MouseEvent::Action::press;
  int button = 0;     // as platform::MouseEvent has it
  bool over = false;  // over the picture, at this pixel
  Pixel pixel{};
};

// The actions of the event, each carried out before the next: for the
// mouse first where it is (off the picture the box's outline goes, and a
// release or a move without the button cancels the box; over it the pointer
// moves there), then, over the picture, what its button does; for a key
// what the table gives it. The end of the input ends as q does.
//   q Esc            end
//   + -              zoom in, out about the centre
//   u r              back, forward
//   m n N            the mode; NMAX twice, half
//   c                the colouring: classic, period, multiplier, smooth, classic
//   j                the dynamic plane of the pointed pixel, and back
//   o                the orbit of the pointed pixel drawn over the view, or taken away
//   f F              the root of the component of the pointed pixel found and
//                    marked (its period that of the pixel's cycle), the mark removed
//   l                two views side by side, and back to one
//   w                write the view
//   arrows           pan by a quarter
//   wheel up, down   zoom in, out about the pointer
//   left button      press, drag and release a box to zoom to
// Each step whose outcome is refused leaves the view, the message saying
// why; a step that gives the view of now is none. Each acts on the view
// under the pointer (where the pointer has been over none, the left), with
// its own history. With two views, after each event where the left is the
// view under the pointer, the right follows it: where the dynamic plane of
// the parameter under the pointer (the pointed pixel's) is not the first
// step of the right's history, the right's history begins anew with it.
void dispatch(Explorer& state, const Event& event, const std::function<void(const Effect&)>& carry_out);

// The screen's grid is to become another of width x height: each view of
// now resized to its place on it (two views keep two halves), in the order
// of the views.
std::vector<Move> regrid_moves(const Explorer& state, int width, int height);

// Those moves, held where none was refused and there was room for them
// (their colours and the screen's). Held, each is a step of its own view,
// drawn on the new grid in any case, with no pointer and no box; else the
// grid stays and the message says why.
Effect regrid(Explorer& state, const std::vector<Move>& moves, bool held);

// The orbit had no room for its pixels: it is no longer drawn, and the
// message says why.
void no_orbit(Explorer& state);

// The colours of the view of now of view i had no room (for the view's
// colours, or for the screen's pixels in 24-bit colour): the view drawn
// before (drawn) is its view of now again (the step before or after, where
// it is that, else a new step), and the message says why.
void no_colours(Explorer& state, size_t i, const View& drawn);

// The lines printed after the command line at the end: "found c X Y" for
// the mark, where there is one.
std::string found_lines(const Explorer& state);

// The status line of the state, fitted to width cells (0: no limit): that
// of the view under the pointer, after "left | " or "right | " where there
// are two.
std::string status_text(const Explorer& state, int width);

// The command lines of the views, the left first.
std::vector<std::string> command_lines(const Explorer& state);

}  // namespace explore
