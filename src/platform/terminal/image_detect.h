// Which graphics a terminal shows, learnt by asking it: the kitty graphics
// query and the device attributes (whose attribute 4 is sixel), the size of
// its text area and of a cell in pixels. The answers come on standard input
// among whatever keys are typed meanwhile: they are read with a deadline,
// taken out, and the keys handed back to the keyboard in order.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct TerminalAnswers {
  bool attributes = false;  // the device attributes came: every answer is in
  bool kitty = false;       // the kitty graphics reply came before them
  bool sixel = false;       // they list attribute 4
  int text_width = 0, text_height = 0;  // the text area in pixels
  int cell_width = 0, cell_height = 0;  // one cell in pixels
  int sixel_width = 0, sixel_height = 0;  // the largest sixel image
};

// The questions, in the order their answers come: the device attributes last.
std::string_view terminal_queries();

// Takes the answers out of the bytes read from the terminal, in pieces as
// they come, and keeps everything else (keys typed meanwhile) in order.
class AnswerReader {
 public:
  void feed(std::span<const uint8_t> bytes);
  // No more bytes will be read: what was held back as the start of an
  // answer is given up, as keys where it may be keys.
  void finish();

  bool complete() const { return answers_.attributes; }
  // Bytes of an answer have come: the terminal answers.
  bool answering() const { return answering_; }
  const TerminalAnswers& answers() const { return answers_; }
  const std::vector<uint8_t>& typed() const { return typed_; }

 private:
  enum class Match { incomplete, answer, other };
  Match match(std::span<const uint8_t> b, size_t& length);
  void take_string(std::span<const uint8_t> body);
  void take_csi(std::span<const uint8_t> params, uint8_t final);

  std::vector<uint8_t> held_;
  std::vector<uint8_t> typed_;
  TerminalAnswers answers_;
  bool answering_ = false;
};

// Sends before (the picture's modes) and the questions to out_fd, then reads
// in_fd until every answer is in or the deadline has passed; a terminal
// that has begun to answer gets grace to finish. The keys typed meanwhile
// are left in typed.
TerminalAnswers ask_terminal(int in_fd, int out_fd, std::string_view before,
                             std::chrono::milliseconds deadline, std::chrono::milliseconds grace,
                             std::vector<uint8_t>& typed);

}  // namespace platform
