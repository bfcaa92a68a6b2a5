#include "platform/keys/key_queue.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace platform {
namespace {

constexpr uint8_t esc = 0x1b;
constexpr uint8_t paste_end[] = {esc, '[', '2', '0', '1', '~'};

}  // namespace

void KeyQueue::add_bytes(std::span<const uint8_t> bytes) {
  held_.insert(held_.end(), bytes.begin(), bytes.end());
  sort(Settle::none);
  absorb();
}

void KeyQueue::add_key(Key key) {
  // Bytes followed by a key of another keyboard cannot go on.
  sort(Settle::all);
  absorb();
  items_.push_back({Item::Kind::key, key});
}

void KeyQueue::add_mouse(const MouseEvent& mouse) {
  sort(Settle::all);
  absorb();
  items_.push_back({Item::Kind::mouse, {}, mouse});
}

void KeyQueue::end_input() {
  ended_ = true;
  end_lines();
}

void KeyQueue::end_lines() {
  sort(Settle::all);
  absorb();
  lines_ended_ = true;
  line_open_ = false;
  after_cr_ = false;
}

int KeyQueue::rest_wait_ms() const {
  if (pasting_ || held_sequence_) return sequence_wait_ms;
  return held_.empty() ? 0 : key_wait_ms;
}

void KeyQueue::settle(int waited_ms) {
  if (waited_ms >= sequence_wait_ms)
    sort(Settle::all);
  else if (waited_ms >= key_wait_ms)
    sort(Settle::keys);
  absorb();
}

// Only an Escape can begin an answer, a report or a sequence: every other
// byte goes at once, but for the first bytes of a character. From an
// Escape, the bytes are decoded as a key would be, to see where an answer,
// a report or a sequence ends, or where the key that it is instead ends (an
// answer never begins inside a key).
void KeyQueue::sort(Settle settle) {
  held_sequence_ = false;
  while (!held_.empty() || pasting_) {
    if (pasting_) {
      if (!skip_paste(settle)) return;
      continue;
    }
    uint8_t front = held_.front();
    if (front != esc && (front < 0x80 || !utf8_)) {
      items_.push_back({Item::Kind::byte, {front, 0}});
      held_.pop_front();
      continue;
    }
    std::array<uint8_t, longest_key> bytes;
    size_t n = std::min(held_.size(), bytes.size());
    std::copy_n(held_.begin(), n, bytes.begin());
    DecodedKey k = decode_terminal_key({bytes.data(), n}, false, utf8_);
    bool settled = false;
    if (k.status == DecodedKey::Status::need_more || k.status == DecodedKey::Status::pending) {
      bool waits = settle == Settle::none || (settle == Settle::keys && k.status == DecodedKey::Status::need_more);
      if (waits && n < bytes.size()) {
        held_sequence_ = k.status == DecodedKey::Status::need_more;
        return;
      }
      k = decode_terminal_key({bytes.data(), n}, true, utf8_);
      settled = true;
    }
    auto end = held_.begin() + static_cast<std::ptrdiff_t>(k.length);
    switch (k.status) {
      case DecodedKey::Status::reply:
        // A report that the terminal has the focus again (inside tmux: tmux
        // has painted the pane again) is kept as a flag.
        if (k.length == 3 && bytes[1] == '[' && bytes[2] == 'I') focus_in_ = true;
        items_.push_back({Item::Kind::gap});
        break;
      case DecodedKey::Status::unknown:
        items_.push_back({Item::Kind::gap});
        break;
      case DecodedKey::Status::paste:
        items_.push_back({Item::Kind::gap});
        pasting_ = true;
        break;
      case DecodedKey::Status::mouse:
        items_.push_back({Item::Kind::mouse, {}, k.mouse});
        break;
      default:
        for (auto i = held_.begin(); i != end; ++i) items_.push_back({Item::Kind::byte, {*i, 0}});
        // What it was taken for stays so, whatever comes after it.
        if (settled) items_.push_back({Item::Kind::gap});
        break;
    }
    held_.erase(held_.begin(), end);
  }
}

// A paste is no key and no line: every byte of it, to its end, is dropped.
// A paste whose end does not come is over once nothing more comes.
bool KeyQueue::skip_paste(Settle settle) {
  auto at = std::search(held_.begin(), held_.end(), std::begin(paste_end), std::end(paste_end));
  if (at == held_.end() && settle != Settle::all) {
    // What may be the start of its end stays held.
    size_t keep = std::min(held_.size(), std::size(paste_end) - 1);
    while (keep > 0 && !std::equal(held_.end() - static_cast<std::ptrdiff_t>(keep), held_.end(), paste_end)) keep--;
    held_.erase(held_.begin(), held_.end() - static_cast<std::ptrdiff_t>(keep));
    return false;
  }
  held_.erase(held_.begin(), at == held_.end() ? at : at + std::size(paste_end));
  pasting_ = false;
  items_.push_back({Item::Kind::gap});
  return true;
}

size_t KeyQueue::first_key() const {
  size_t i = 0;
  while (i < items_.size() && items_[i].kind != Item::Kind::byte && items_[i].kind != Item::Kind::key) i++;
  return i;
}

void KeyQueue::drop_events() {
  while (!items_.empty() && items_.front().kind != Item::Kind::byte && items_.front().kind != Item::Kind::key)
    items_.pop_front();
}

bool KeyQueue::front_incomplete() const {
  if (second_ >= 0) return false;
  size_t i = first_key();
  if (i < items_.size()) return items_[i].kind == Item::Kind::byte;
  return held();
}

std::optional<int16_t> KeyQueue::take_code(bool complete) {
  if (second_ >= 0) {
    int16_t code = second_;
    second_ = -1;
    lower_if_empty();
    return code;
  }
  if (complete || ended_) sort(Settle::all);
  drop_events();
  if (items_.empty()) return std::nullopt;
  Key key = items_.front().key;
  size_t length = 1;
  if (items_.front().kind == Item::Kind::byte) {
    // The bytes at the front, as far as they can belong to one key.
    std::array<uint8_t, longest_key> bytes;
    size_t n = 0;
    while (n < bytes.size() && n < items_.size() && items_[n].kind == Item::Kind::byte)
      bytes[n] = static_cast<uint8_t>(items_[n].key.code), n++;
    // Bytes followed by anything else cannot go on.
    bool whole = complete || ended_ || n == bytes.size() || n < items_.size() || !held_.empty();
    DecodedKey k = decode_terminal_key({bytes.data(), n}, whole, utf8_);
    if (k.status == DecodedKey::Status::need_more || k.status == DecodedKey::Status::pending) return std::nullopt;
    if (k.status != DecodedKey::Status::key) {
      // Sorted out as they came, so not met here; dropped all the same.
      items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(k.length));
      lower_if_empty();
      return take_code(complete);
    }
    key = {k.code, k.scan};
    length = k.length;
  }
  items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(length));
  if (key.code == 0 && key.scan != 0) second_ = key.scan;
  lower_if_empty();
  return static_cast<int16_t>(key.code & 0xff);
}

bool KeyQueue::next_is(int16_t code, bool bytes_count) const {
  if (second_ >= 0) return false;
  size_t i = first_key();
  if (i >= items_.size()) return false;
  const Item& front = items_[i];
  if (front.kind == Item::Kind::key) return front.key.code == code && front.key.scan == 0;
  return bytes_count && front.key.code == code;
}

void KeyQueue::refresh(bool taking) {
  if (second_ < 0) drop_events();
  if (waiting_) *waiting_ = taking && has_key();
}

std::optional<MouseEvent> KeyQueue::take_mouse() {
  while (!items_.empty() && items_.front().kind == Item::Kind::gap) items_.pop_front();
  if (second_ >= 0 || items_.empty() || items_.front().kind != Item::Kind::mouse) return std::nullopt;
  MouseEvent m = items_.front().mouse;
  items_.pop_front();
  return m;
}

int KeyQueue::line_peek() {
  // The key taken last is over once the line reads go on, and no key is
  // polled for until the next poll looks again.
  second_ = -1;
  if (waiting_) *waiting_ = false;
  if (line_.empty()) {
    if (lines_ended_) return -1;
    // A new line. Keys of another keyboard are no input for lines.
    while (!items_.empty() && items_.front().kind != Item::Kind::byte) items_.pop_front();
    line_open_ = true;
    after_cr_ = false;
    absorb();
    lower_if_empty();
    if (line_.empty()) return -1;
  }
  return line_.front();
}

void KeyQueue::line_take() {
  if (!line_.empty()) line_.pop_front();
}

void KeyQueue::absorb() {
  while ((line_open_ || after_cr_) && !items_.empty()) {
    const Item& front = items_.front();
    if (front.kind == Item::Kind::key) break;
    if (front.kind != Item::Kind::byte) {
      // A mouse event or a gap among the bytes of a line is not part of it.
      items_.pop_front();
      continue;
    }
    auto c = static_cast<uint8_t>(front.key.code);
    if (after_cr_) {
      after_cr_ = false;
      if (c != '\n') break;
    } else if (c == '\n') {
      line_open_ = false;
    } else if (c == '\r') {
      line_open_ = false;
      after_cr_ = true;
    }
    line_.push_back(c);
    items_.pop_front();
  }
}

void KeyQueue::lower_if_empty() {
  if (waiting_ && !has_key()) *waiting_ = false;
}

}  // namespace platform
