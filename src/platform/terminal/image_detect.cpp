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

std::string_view terminal_queries() {
  // kitty graphics query (a 1 x 1 image, only checked), text area in pixels,
  // cell in pixels, largest sixel image, device attributes.
  return "\x1b_Gi=4578,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
         "\x1b[14t"
         "\x1b[16t"
         "\x1b[?2;1;0S"
         "\x1b[c";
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
        return Match::answer;
      }
      if (b[i] == esc) {
        if (i + 1 >= b.size()) return Match::incomplete;
        if (b[i + 1] != '\\') return Match::other;  // broken: leave it to the keyboard
        length = i + 2;
        answering_ = true;
        if (kind == '_') take_string(b.subspan(2, i - 2));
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
  bool marked = !params.empty() && (params[0] == '?' || params[0] == '>' || params[0] == '=');
  // A key is CSI with plain numbers and one of a few finals; everything
  // else (a private marker, another final) is a reply of some kind.
  static constexpr std::string_view key_finals = "ABCDEFGHPQRSZ~u";
  bool key = !marked && key_finals.find(static_cast<char>(final)) != std::string_view::npos;
  if (key) return Match::other;
  length = i + 1;
  take_csi(params, final);
  return Match::answer;
}

void AnswerReader::take_string(std::span<const uint8_t> body) {
  std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  if (answers_.attributes || text.empty() || text[0] != 'G') return;
  // "G" keys ";" message: ours says OK.
  size_t semicolon = text.find(';');
  if (semicolon == std::string_view::npos) return;
  std::string_view keys = text.substr(1, semicolon - 1);
  bool ours = false;
  while (!keys.empty()) {
    size_t comma = keys.find(',');
    ours = ours || keys.substr(0, comma) == kitty_query_id;
    keys.remove_prefix(comma == std::string_view::npos ? keys.size() : comma + 1);
  }
  if (ours && text.substr(semicolon + 1) == "OK") answers_.kitty = true;
}

void AnswerReader::take_csi(std::span<const uint8_t> params, uint8_t final) {
  answering_ = true;
  bool question = !params.empty() && params[0] == '?';
  std::vector<int> n = numbers(question ? params.subspan(1) : params);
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

TerminalAnswers ask_terminal(int in_fd, int out_fd, std::string_view before,
                             std::chrono::milliseconds deadline, std::chrono::milliseconds grace,
                             std::vector<uint8_t>& typed) {
  using Clock = std::chrono::steady_clock;
  std::string out(before);
  out += terminal_queries();
  write_all(out_fd, out);
  AnswerReader reader;
  auto start = Clock::now();
  for (;;) {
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

}  // namespace platform
