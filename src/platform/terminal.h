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
};

// True when standard input is a terminal whose modes the program manages.
bool input_is_terminal();
void set_input_mode(InputMode mode);

// The bytes that undo what an open screen changed on standard output.
// They are written, together with the input modes, by every restore.
void set_screen_restore(std::string_view bytes);
void clear_screen_restore();

// Writes all of data unless the file fails; safe in a signal handler.
void write_all(int fd, std::string_view data);

// Restores everything; harmless when nothing is changed.
void restore_terminal();

// Ends the program as a break key does: terminal restored, then SIGINT.
[[noreturn]] void break_program();

// Installs the signal handling once; called when the console is first used.
void install_terminal_guard();

}  // namespace platform
