// The one keyboard queue (key_queue.h) behind getch and kbhit, fed by the
// terminal and by any screen with a keyboard of its own.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

// A key of another keyboard, as its code (0 to 255); noticed by the next
// poll of the keyboard.
void push_key(int16_t code);
// A function or cursor key: code 0, then its scan code.
void push_extended_key(int16_t scan_code);

// Bytes that another reader of the terminal took from standard input (the
// detection of a graphics terminal) and that are not its answers: they are
// taken as typed, after the bytes read before them and before anything
// read after them.
void feed_terminal_bytes(std::span<const uint8_t> bytes);

// Where the console reads keys and lines: standard input by default. The
// tests give it a pipe, or -1 for no input at all; this also forgets all
// keys waiting and the end of input.
void attach_console_input(int fd);

}  // namespace platform
