// The terminal's room: the controlling terminal's modes, its signals and
// their restore (this header), the signal masks of the threads
// (signals.h), the terminal while a picture is on it, for both terminal
// screens (session.h), the one description of the terminal, from its
// environment and its answers, and --graphics probe (description.h), the
// questions that learn what it can show and the reading of its answers
// (image_detect.h), and the progress line fitted to its width (progress.h).
// It includes no other room but the keys', which takes the keys typed while
// the terminal answers.
//
// The controlling terminal as the program found it, and the ways it is
// changed while the program runs: input modes and, while a picture is on
// it, the screen state. Everything changed here is restored at every exit
// and before the program ends by a signal.
#pragma once

#include <string_view>

namespace platform {

enum class InputMode {
  original,  // as found
  line,      // canonical, with the terminal's echo and editing; Ctrl-C breaks
  key,       // one key at a time, no echo, every byte a key (Ctrl-C gives 3)
             // but the suspend key: Ctrl-Z stops the program
};

// True when standard input is a terminal whose modes the program manages.
bool input_is_terminal();
void set_input_mode(InputMode mode);

// The terminal that the terminal screens draw on: standard output where it
// is a terminal; else, with controlling (the explorer, whose standard
// output keeps the command line it prints wherever it goes), the
// controlling terminal: standard input's where that is a terminal, else
// /dev/tty, opened once and kept for the rest of the run. -1 where there is
// none.
int open_picture_terminal(bool controlling);
// The one the last open_picture_terminal found (standard output before).
int picture_terminal();

// The bytes that undo what an open screen changed on the terminal fd (the
// picture's terminal). They are written there, together with the input
// modes, by every restore.
void set_screen_restore(int fd, std::string_view bytes);
void clear_screen_restore();

// A line of standard error is being written over in place (the progress
// without a screen): every restore ends it first, so that what comes after
// it (an error, the shell's prompt) starts on a line of its own.
void set_error_line_open(bool open);

// Writes all of data unless the file fails, waiting where a file in
// non-blocking mode is full; safe in a signal handler.
void write_all(int fd, std::string_view data);

// While one lives, a stop from outside (SIGTSTP) waits, and takes effect
// when the last one ends: what is written meanwhile (a frame of the
// picture) is written whole, before the terminal is given back.
class HeldStops {
 public:
  HeldStops();
  ~HeldStops();
  HeldStops(const HeldStops&) = delete;
  HeldStops& operator=(const HeldStops&) = delete;
};

// What the signal handlers tell the open screen: the program was continued
// after a stop (the terminal was given back meanwhile), or the terminal
// changed its size. Taken once: each call returns what came since the last.
inline constexpr unsigned terminal_resumed = 1;
inline constexpr unsigned terminal_resized = 2;
// The terminal painted over the picture (inside tmux: its window shown
// again, as the terminal's report of focus tells).
inline constexpr unsigned terminal_exposed = 4;
unsigned take_terminal_events();
// Tells the open screen of an event found outside the signal handlers.
void notify_terminal_event(unsigned event);

// Readable once an event has come, so that a wait for input that polls it
// too ends on the event; -1 where it could not be had. Emptied by drain.
int terminal_event_fd();
void drain_terminal_event_fd();

// Restores everything; harmless when nothing is changed.
void restore_terminal();

// Ends the program as a break key does: terminal restored, then SIGINT.
[[noreturn]] void break_program();

// Ends the program at once, from any thread, with the terminal restored and
// no destructor run: for a failure that leaves nothing to go on with.
[[noreturn]] void end_program_now(int status, std::string_view message = {});

// A file that a signal ending the program removes first (a temporary file
// being written), or null for none. The path is copied.
void remove_on_signal(const char* path);

// Installs the signal handling once; called when the console is first used.
void install_terminal_guard();

}  // namespace platform
