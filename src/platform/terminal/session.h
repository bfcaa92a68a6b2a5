// The terminal while a picture is on it, for both terminal screens (the
// half blocks and the images): set up for the picture when a screen opens
// and given back as it was found when it closes; stops held off while a
// frame is written; what the signal handlers tell (a continue after a stop,
// a resize) acted on at the next frame; the frames paced. A screen
// assembles each frame in the session's buffer, and the session sends it
// in one write.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/terminal/terminal.h"

namespace platform {

// The picture's terminal: the alternate screen, the cursor hidden,
// autowrap off; and back.
inline constexpr std::string_view enter_codes = "\x1b[?1049h\x1b[?25l\x1b[?7l";
inline constexpr std::string_view leave_codes = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// The explorer's terminal: the same with the mouse reported, presses,
// releases and every move of the pointer, with a button held or none
// (1000, 1003), in the SGR form (1006), so that the status line follows
// the pointer; switched off again before anything else is given back.
inline constexpr std::string_view mouse_on_codes = "\x1b[?1000h\x1b[?1003h\x1b[?1006h";
inline constexpr std::string_view explore_enter_codes = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[?1000h\x1b[?1003h\x1b[?1006h";
inline constexpr std::string_view explore_leave_codes =
    "\x1b[?1006l\x1b[?1003l\x1b[?1000l\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// What the terminal kept of the picture (reflowed or cut by a resize, or
// the text shown while the program was stopped) cleared, before it is
// painted again.
inline constexpr std::string_view clear_codes = "\x1b[0m\x1b[2J";

// The input as the picture needs it (one key at a time, no echo: keys typed
// on the picture must not echo onto it), and what a signal's restore writes
// on the picture's terminal meanwhile.
void take_terminal_for_picture(std::string_view restore);

class TerminalSession {
 public:
  struct Codes {
    std::string_view enter = enter_codes;  // sets the terminal up for the picture
    std::string_view leave = leave_codes;  // and undoes it, at the close
    std::string restore{leave_codes};      // what a signal writes instead
    std::string_view clear = clear_codes;  // clears what the terminal kept (inside tmux: nothing)
  };

  // Opens on fd, a terminal of columns x rows cells (the size it has at
  // the open, where it tells it). The modes, the signals and the size are
  // looked after only where fd is the picture's terminal (else it stands
  // in for the terminal, in the tests). With entered, the
  // enter codes were written already (by the questions to the terminal);
  // else they begin the first frame.
  TerminalSession(int fd, Codes codes, int columns, int rows, bool entered);
  // Sends what is left in the buffer and the leave codes, and gives the
  // input back as it was found.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // The cells of the terminal now.
  int columns() const { return columns_; }
  int rows() const { return rows_; }

  // The frame being assembled.
  std::string& out() { return out_; }

  // For the screen's service: a frame is due, since the signal handlers
  // told something or the frame interval has passed.
  bool frame_due();

  // One frame. While it lives, a stop waits, so that none of the frame
  // reaches the terminal once the stop has given it back. It first takes
  // what the signal handlers told (repaint() is then true: the terminal
  // was cleared, and everything is to be painted again for its size now),
  // and at its end sends what the screen appended to out(). Like the hold
  // of the stops it keeps, it is never copied.
  class Frame {
   public:
    explicit Frame(TerminalSession& session);
    ~Frame();
    bool repaint() const { return repaint_; }

   private:
    HeldStops hold_;
    TerminalSession& session_;
    bool repaint_;
  };

  // The terminal now has columns x rows cells: what it kept is cleared,
  // for the screen to paint everything again. With reenter, the terminal is
  // first set up for the picture again, as after a stop.
  void resize(int columns, int rows, bool reenter);

  // Writes the buffer and empties it.
  void send();

 private:
  bool take_events();
  // The columns and rows the terminal has now, where it tells them.
  std::optional<std::pair<int, int>> terminal_size() const;

  int fd_;
  Codes codes_;
  int columns_, rows_;
  std::string out_;
  unsigned events_ = 0;  // taken from the signal handlers, not yet acted on
  std::chrono::steady_clock::time_point last_frame_;
};

}  // namespace platform
