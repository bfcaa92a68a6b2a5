#include "platform/keys/key_queue.h"

#include <array>

#include "platform/keys/keys.h"

namespace platform {

void KeyQueue::add_bytes(std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) items_.push_back({false, {b, 0}});
  absorb();
  drop_replies();
}

void KeyQueue::add_key(Key key) { items_.push_back({true, key}); }

void KeyQueue::end_input() {
  ended_ = true;
  end_lines();
}

void KeyQueue::end_lines() {
  lines_ended_ = true;
  line_open_ = false;
  after_cr_ = false;
}

bool KeyQueue::front_incomplete() const {
  return second_ < 0 && !items_.empty() && !items_.front().whole;
}

std::optional<int16_t> KeyQueue::take_code(bool complete) {
  if (second_ >= 0) {
    int16_t code = second_;
    second_ = -1;
    lower_if_empty();
    return code;
  }
  if (items_.empty()) return std::nullopt;
  Key key = items_.front().key;
  size_t length = 1;
  if (!items_.front().whole) {
    // The bytes at the front, as far as they can belong to one key.
    std::array<uint8_t, longest_key> bytes;
    size_t n = 0;
    while (n < bytes.size() && n < items_.size() && !items_[n].whole)
      bytes[n] = static_cast<uint8_t>(items_[n].key.code), n++;
    // Bytes followed by a key of another keyboard cannot go on.
    bool whole = complete || ended_ || n == bytes.size() || n < items_.size();
    DecodedKey k = decode_terminal_key({bytes.data(), n}, whole, utf8_);
    if (k.status == DecodedKey::Status::reply) {
      items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(k.length));
      lower_if_empty();
      return take_code(complete);
    }
    if (k.status != DecodedKey::Status::key) return std::nullopt;
    key = {k.code, k.scan};
    length = k.length;
  }
  items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(length));
  if (key.code == 0 && key.scan != 0) second_ = key.scan;
  lower_if_empty();
  return static_cast<int16_t>(key.code & 0xff);
}

bool KeyQueue::next_is(int16_t code, bool bytes_count) const {
  if (second_ >= 0 || items_.empty()) return false;
  const Item& front = items_.front();
  if (front.whole) return front.key.code == code && front.key.scan == 0;
  return bytes_count && front.key.code == code;
}

void KeyQueue::refresh(bool taking) {
  if (waiting_) *waiting_ = taking && has_key();
}

int KeyQueue::line_peek() {
  // The key taken last is over once the line reads go on, and no key is
  // polled for until the next poll looks again.
  second_ = -1;
  if (waiting_) *waiting_ = false;
  if (line_.empty()) {
    if (lines_ended_) return -1;
    // A new line. Keys of another keyboard are no input for lines.
    while (!items_.empty() && items_.front().whole) items_.pop_front();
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
  while ((line_open_ || after_cr_) && !items_.empty() && !items_.front().whole) {
    auto c = static_cast<uint8_t>(items_.front().key.code);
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

// A terminal's answer that comes late (after its question was given up on)
// is no key: it goes as soon as it is whole, wherever it stands among the
// keys, so that no poll takes it for one.
void KeyQueue::drop_replies() {
  size_t at = 0;
  while (at < items_.size()) {
    if (items_[at].whole) {
      at++;
      continue;
    }
    std::array<uint8_t, longest_key> bytes;
    size_t n = 0;
    while (n < bytes.size() && at + n < items_.size() && !items_[at + n].whole)
      bytes[n] = static_cast<uint8_t>(items_[at + n].key.code), n++;
    DecodedKey k = decode_terminal_key({bytes.data(), n}, false, utf8_);
    if (k.status == DecodedKey::Status::need_more) break;
    auto first = items_.begin() + static_cast<std::ptrdiff_t>(at);
    if (k.status == DecodedKey::Status::reply)
      items_.erase(first, first + static_cast<std::ptrdiff_t>(k.length));
    else
      at += k.length;
  }
  lower_if_empty();
}

void KeyQueue::lower_if_empty() {
  if (waiting_ && !has_key()) *waiting_ = false;
}

}  // namespace platform
