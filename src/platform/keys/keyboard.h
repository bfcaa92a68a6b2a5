// The one keyboard queue (key_queue.h) behind getch and kbhit, fed by the
// terminal and by any screen with a keyboard of its own.
#pragma once

#include <cstdint>
#include <span>

#include "platform/keys/key_queue.h"

namespace platform {

// A key of another keyboard, as its code (0 to 255); noticed by the next
// poll of the keyboard.
void push_key(int16_t code);
// A function or cursor key: code 0, then its scan code.
void push_extended_key(int16_t scan_code);
// The mouse of a window, for the explorer: column and row its grid's pixel.
void push_mouse(const MouseEvent& mouse);

// Bytes that another reader of the terminal took from standard input (the
// detection of a graphics terminal) and that are not its answers: they are
// taken as typed, after the bytes read before them and before anything
// read after them.
void feed_terminal_bytes(std::span<const uint8_t> bytes);

// The next key or mouse event, for the explorer: waits at most timeout_ms
// (-1: as long as it takes) and services the open screen meanwhile. A
// break key (Ctrl-C typed) breaks the program, as the poll does. Where
// the input has ended and no screen has a keyboard of its own, nothing will
// ever come: the event is then ended.
struct InputEvent {
  enum class Kind { none, key, mouse, ended } kind = Kind::none;
  Key key{};
  MouseEvent mouse{};
};
InputEvent wait_input(int timeout_ms);

// Where the console reads keys and lines: standard input by default. The
// tests give it a pipe, or -1 for no input at all; this also forgets all
// keys waiting and the end of input.
void attach_console_input(int fd);

}  // namespace platform
