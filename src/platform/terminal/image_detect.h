// Which graphics a terminal shows, learnt by asking it: the kitty graphics
// query, its name and version (XTVERSION), the device attributes (whose
// attribute 4 is sixel), the size of its text area and of a cell in pixels.
// The answers come on standard input among whatever keys are typed
// meanwhile: they are read with a deadline, taken out, and the keys handed
// back to the keyboard in order.
//
// Inside tmux the questions for the terminal go through tmux's passthrough
// (each wrapped in tmux's own DCS), where tmux lets them: tmux answers the
// plain ones itself, the terminal outside the wrapped ones. Where tmux lets
// nothing through, nothing of the terminal outside answers.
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
  std::string name;         // the terminal's name and version, as it says
  std::string multiplexer;  // tmux's own, inside tmux
  int text_width = 0, text_height = 0;  // the text area in pixels
  int cell_width = 0, cell_height = 0;  // one cell in pixels
  int sixel_width = 0, sixel_height = 0;  // the largest sixel image
  // Inside tmux: where tmux's cursor stood (from tmux) and where the
  // terminal outside had it then, both counted from 1 (0: not known).
  int pane_row = 0, pane_column = 0;
  int outer_row = 0, outer_column = 0;
  std::vector<std::string> replies;  // each answer as it came

  // iTerm2 or WezTerm, by the name they answer with.
  bool iterm2() const;
  // Inside tmux: where the pane's first cell stands on the terminal
  // outside, counted from 0; false where that is not known.
  bool pane_origin(int& row, int& column) const;
};

// How long the answers are awaited: a terminal that has begun to answer
// gets the grace besides to finish.
inline constexpr auto answer_deadline = std::chrono::milliseconds(200);
inline constexpr auto answer_grace = std::chrono::milliseconds(300);

// The questions, in the order their answers come: the device attributes
// last. Inside tmux in two rounds: first tmux's cursor and name, of tmux;
// then, once tmux has answered, and so has drawn all that came before and
// put the cursor of the terminal outside where its own stands, the
// questions for the terminal outside, wrapped: its cursor first, before
// anything can move it.
struct Questions {
  std::string first;
  std::string then;  // sent once tmux's cursor is known; empty outside tmux
};
Questions terminal_queries(bool passthrough);

// The questions that learn where the pane stands again, inside tmux.
Questions origin_queries();

// Wraps data in tmux's passthrough: each ESC doubled, inside ESC P tmux ;
// and ESC \.
void append_passthrough(std::string& out, std::string_view data);

// Takes the answers out of the bytes read from the terminal, in pieces as
// they come, and keeps everything else (keys typed meanwhile) in order.
class AnswerReader {
 public:
  // With passthrough, the first cursor position report is tmux's answer
  // (no key looks like it then), and the device attributes may be awaited
  // for nothing; with origin_only, the answers are complete once both
  // cursors are in.
  explicit AnswerReader(bool passthrough = false, bool origin_only = false)
      : passthrough_(passthrough), origin_only_(origin_only) {}

  void feed(std::span<const uint8_t> bytes);
  // No more bytes will be read: what was held back as the start of an
  // answer is given up, as keys where it may be keys.
  void finish();

  bool complete() const;
  // Bytes of an answer have come: the terminal answers (inside tmux, the
  // terminal outside: tmux's own answers are no sign of it).
  bool answering() const { return answering_; }
  const TerminalAnswers& answers() const { return answers_; }
  const std::vector<uint8_t>& typed() const { return typed_; }

 private:
  enum class Match { incomplete, answer, other };
  Match match(std::span<const uint8_t> b, size_t& length);
  void take_string(uint8_t kind, std::string_view body);
  void take_csi(std::span<const uint8_t> params, uint8_t final);

  bool passthrough_, origin_only_;
  std::vector<uint8_t> held_;
  std::vector<uint8_t> typed_;
  TerminalAnswers answers_;
  bool answering_ = false;
};

// Sends questions to out_fd (the second round once the first is answered),
// then reads in_fd into reader until its answers are complete or the
// deadline has passed; a terminal that has begun to answer gets grace to
// finish. The keys typed meanwhile are left in typed.
TerminalAnswers ask_terminal(int in_fd, int out_fd, const Questions& questions, AnswerReader& reader,
                             std::chrono::milliseconds deadline, std::chrono::milliseconds grace,
                             std::vector<uint8_t>& typed);

// As above with the questions of terminal_queries(false), after before
// (the picture's modes).
TerminalAnswers ask_terminal(int in_fd, int out_fd, std::string_view before,
                             std::chrono::milliseconds deadline, std::chrono::milliseconds grace,
                             std::vector<uint8_t>& typed);

}  // namespace platform
