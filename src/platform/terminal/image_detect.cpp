#include "platform/terminal/image_detect.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/terminal/terminal.h"

namespace platform {
namespace {

constexpr uint8_t esc = 0x1b;

// The kitty query names an image of its own that it never keeps.
constexpr std::string_view kitty_query_id = "i=4578";

// A string (APC, DCS, OSC) longer than this is no answer we wait for.
constexpr size_t longest_string = 4096;

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// The numbers of a CSI's parameters, empty ones as 0.
std::vector<int> numbers(std::span<const uint8_t> params) {
  std::vector<int> out{0};
  for (uint8_t c : params) {
    if (c == ';') {
      out.push_back(0);
    } else if (is_digit(c)) {
      if (out.back() < 100000) out.back() = out.back() * 10 + (c - '0');
    }
  }
  return out;
}

}  // namespace

bool TerminalAnswers::iterm2() const { return name.starts_with("iTerm2") || name.starts_with("WezTerm"); }

bool TerminalAnswers::pane_origin(int& row, int& column) const {
  if (pane_row <= 0 || pane_column <= 0 || outer_row < pane_row || outer_column < pane_column) return false;
  row = outer_row - pane_row;
  column = outer_column - pane_column;
  return true;
}

void append_passthrough(std::string& out, std::string_view data) {
  out += "\x1bPtmux;";
  for (char c : data) {
    if (c == '\x1b') out += '\x1b';
    out += c;
  }
  out += "\x1b\\";
}

Questions terminal_queries(bool passthrough) {
  // kitty graphics query (a 1 x 1 image, only checked), the name, text area
  // in pixels, cell in pixels, largest sixel image, device attributes.
  constexpr std::string_view kitty = "\x1b_Gi=4578,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
  constexpr std::string_view name = "\x1b[>0q";
  Questions q;
  if (!passthrough) {
    q.first = kitty;
    q.first += name;
    q.first += "\x1b[14t\x1b[16t\x1b[?2;1;0S\x1b[c";
    return q;
  }
  // Inside tmux the text area outside is not the pane's: not asked for.
  q.first = "\x1b[6n";
  q.first += name;
  std::string outside = "\x1b[?6n";
  outside += kitty;
  outside += name;
  outside += "\x1b[16t\x1b[?2;1;0S\x1b[c";
  append_passthrough(q.then, outside);
  return q;
}

Questions origin_queries() {
  Questions q;
  q.first = "\x1b[6n";
  append_passthrough(q.then, "\x1b[?6n");
  return q;
}

bool AnswerReader::complete() const {
  if (origin_only_) return answers_.pane_row > 0 && answers_.outer_row > 0;
  return answers_.attributes;
}

// ESC at the start of b: an answer (its length), something else (a key, to
// be decoded by the keyboard), or not yet known.
AnswerReader::Match AnswerReader::match(std::span<const uint8_t> b, size_t& length) {
  if (b.size() < 2) return Match::incomplete;
  uint8_t kind = b[1];
  if (kind == '_' || kind == 'P' || kind == ']') {
    // A string up to ST (or BEL after OSC): never typed, always taken.
    for (size_t i = 2; i < b.size(); i++) {
      if (b[i] == 0x07 && kind == ']') {
        length = i + 1;
        answering_ = true;
        answers_.replies.emplace_back(reinterpret_cast<const char*>(b.data()), length);
        return Match::answer;
      }
      if (b[i] == esc) {
        if (i + 1 >= b.size()) return Match::incomplete;
        if (b[i + 1] != '\\') return Match::other;  // broken: leave it to the keyboard
        length = i + 2;
        take_string(kind, {reinterpret_cast<const char*>(b.data()) + 2, i - 2});
        return Match::answer;
      }
      if (i > longest_string) return Match::other;
    }
    return Match::incomplete;
  }
  if (kind != '[') return Match::other;
  // CSI: parameters 0x30-0x3f, intermediates 0x20-0x2f, a final 0x40-0x7e.
  size_t i = 2;
  while (i < b.size() && b[i] >= 0x30 && b[i] <= 0x3f) i++;
  size_t params_end = i;
  while (i < b.size() && b[i] >= 0x20 && b[i] <= 0x2f) i++;
  if (i >= b.size()) return i > 64 ? Match::other : Match::incomplete;
  uint8_t final = b[i];
  if (final < 0x40 || final > 0x7e) return Match::other;
  auto params = b.subspan(2, params_end - 2);
  // A mouse report (ESC [ < ... M or m, or ESC [ M and three bytes) is the
  // keyboard's: an event among the keys.
  if (final == 'M' && params_end == 2 && i == 2) return Match::other;
  if (!params.empty() && params[0] == '<' && (final == 'M' || final == 'm')) return Match::other;
  bool marked = !params.empty() && (params[0] == '?' || params[0] == '>' || params[0] == '=');
  // A key is CSI with plain numbers and one of a few finals; everything
  // else (a private marker, another final) is a reply of some kind. Inside
  // tmux the first cursor position report is tmux's answer: it comes at
  // once, before any key could be told from it.
  static constexpr std::string_view key_finals = "ABCDEFGHPQRSZ~u";
  bool key = !marked && key_finals.find(static_cast<char>(final)) != std::string_view::npos;
  bool tmux_cursor = passthrough_ && !marked && final == 'R' && answers_.pane_row == 0 &&
                     numbers(params).size() == 2;
  if (key && !tmux_cursor) return Match::other;
  length = i + 1;
  answers_.replies.emplace_back(reinterpret_cast<const char*>(b.data()), length);
  take_csi(params, final);
  return Match::answer;
}

void AnswerReader::take_string(uint8_t kind, std::string_view body) {
  answers_.replies.push_back(std::string("\x1b") + static_cast<char>(kind) + std::string(body) + "\x1b\\");
  if (kind == 'P' && body.starts_with(">|")) {
    // XTVERSION: the name and version. Inside tmux, tmux's own comes first;
    // tmux answering is no sign that the terminal outside does.
    std::string text(body.substr(2, 200));
    if (passthrough_ && answers_.multiplexer.empty() && text.starts_with("tmux")) {
      answers_.multiplexer = text;
      return;
    }
    answering_ = true;
    if (answers_.name.empty() && !answers_.attributes) answers_.name = text;
    return;
  }
  answering_ = true;
  if (answers_.attributes || body.empty()) return;
  if (kind != '_' || body[0] != 'G') return;
  // "G" keys ";" message: ours says OK.
  size_t semicolon = body.find(';');
  if (semicolon == std::string_view::npos) return;
  std::string_view keys = body.substr(1, semicolon - 1);
  bool ours = false;
  while (!keys.empty()) {
    size_t comma = keys.find(',');
    ours = ours || keys.substr(0, comma) == kitty_query_id;
    keys.remove_prefix(comma == std::string_view::npos ? keys.size() : comma + 1);
  }
  if (ours && body.substr(semicolon + 1) == "OK") answers_.kitty = true;
}

void AnswerReader::take_csi(std::span<const uint8_t> params, uint8_t final) {
  bool question = !params.empty() && params[0] == '?';
  std::vector<int> n = numbers(question ? params.subspan(1) : params);
  // tmux's cursor is tmux's answer, not the terminal's
  answering_ = answering_ || !(passthrough_ && final == 'R' && !question);
  if (final == 'c' && question) {
    if (answers_.attributes) return;
    answers_.attributes = true;
    for (size_t i = 1; i < n.size(); i++)
      if (n[i] == 4) answers_.sixel = true;
  } else if (final == 't' && !question && n.size() >= 3) {
    if (n[0] == 4) answers_.text_height = n[1], answers_.text_width = n[2];
    if (n[0] == 6) answers_.cell_height = n[1], answers_.cell_width = n[2];
  } else if (final == 'S' && question && n.size() >= 4 && n[0] == 2 && n[1] == 0) {
    answers_.sixel_width = n[2];
    answers_.sixel_height = n[3];
  } else if (final == 'R' && n.size() >= 2) {
    if (question && answers_.outer_row == 0) answers_.outer_row = n[0], answers_.outer_column = n[1];
    if (!question && answers_.pane_row == 0) answers_.pane_row = n[0], answers_.pane_column = n[1];
  }
}

void AnswerReader::feed(std::span<const uint8_t> bytes) {
  held_.insert(held_.end(), bytes.begin(), bytes.end());
  std::span<const uint8_t> b(held_);
  size_t i = 0;
  while (i < b.size()) {
    if (b[i] != esc) {
      typed_.push_back(b[i++]);
      continue;
    }
    size_t length = 0;
    Match m = match(b.subspan(i), length);
    if (m == Match::incomplete) break;
    if (m == Match::answer) {
      i += length;
    } else {
      typed_.push_back(b[i++]);  // the keyboard decodes the rest
    }
  }
  held_.erase(held_.begin(), held_.begin() + static_cast<long>(i));
}

void AnswerReader::finish() {
  // The start of a reply that never ended is no key; anything else is.
  bool reply = held_.size() >= 3 && (held_[1] == '_' || held_[1] == 'P' || held_[1] == ']' ||
                                     (held_[1] == '[' && (held_[2] == '?' || held_[2] == '>')));
  if (!reply) typed_.insert(typed_.end(), held_.begin(), held_.end());
  held_.clear();
}

TerminalAnswers ask_terminal(int in_fd, int out_fd, const Questions& questions, AnswerReader& reader,
                             std::chrono::milliseconds deadline, std::chrono::milliseconds grace,
                             std::vector<uint8_t>& typed) {
  using Clock = std::chrono::steady_clock;
  write_all(out_fd, questions.first);
  bool then_sent = questions.then.empty();
  auto start = Clock::now();
  for (;;) {
    if (!then_sent && reader.answers().pane_row > 0) {
      write_all(out_fd, questions.then);
      then_sent = true;
    }
    auto limit = deadline + (reader.answering() ? grace : std::chrono::milliseconds(0));
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(limit - (Clock::now() - start));
    if (reader.complete() || left.count() <= 0) break;
    pollfd p{in_fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || !(p.revents & POLLIN)) {
      if (r > 0) break;  // hung up or closed
      continue;
    }
    uint8_t chunk[1024];
    ssize_t n = ::read(in_fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    reader.feed({chunk, static_cast<size_t>(n)});
  }
  reader.finish();
  typed = reader.typed();
  return reader.answers();
}

TerminalAnswers ask_terminal(int in_fd, int out_fd, std::string_view before,
                             std::chrono::milliseconds deadline, std::chrono::milliseconds grace,
                             std::vector<uint8_t>& typed) {
  Questions questions = terminal_queries(false);
  questions.first.insert(0, before);
  AnswerReader reader;
  return ask_terminal(in_fd, out_fd, questions, reader, deadline, grace, typed);
}

}  // namespace platform
