// The one keyboard queue: every key typed on the terminal or in a window,
// in the order typed, whole, and the bytes of the input that the line reads
// take instead. All key state lives here, so that a key is never half
// taken: the second code of a function key, the bytes of the terminal not
// yet taken, the keys of a window, and whether a key is waiting.
//
// Which bytes are keys and which are lines follows from the bytes alone,
// however they were split into reads and whenever they came. A line read
// that needs input takes the bytes from the front up to and including the
// next line end (LF, CR, or CR LF); once it has begun a line, the whole
// line to its end is the line reads', even what comes later. Every other
// byte is part of a key.
//
// Some bytes are neither: a terminal's answer to a question (that came
// after the question was given up on), a sequence of no key of ours and a
// paste (where the terminal marks them) are dropped whole as soon as they
// are whole, and a report of the mouse is a mouse event, kept in its place
// among the keys. Neither is ever a key nor part of a line: the program's
// own reads (a key taken, the poll, the line reads) drop the mouse events
// that stand before them, and take_mouse gives them to whoever wants them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

#include "platform/keys/keys.h"

namespace platform {

struct Key {
  int16_t code;  // 0 for a function or cursor key
  int16_t scan;  // its scan code, after the 0; else 0
};

class KeyQueue {
 public:
  // waiting, where given, is the flag of the keyboard poll's fast path:
  // the queue lowers it as soon as no key is left, and when the line reads
  // go on; only refresh raises it, from the poll that asks the open screen
  // whether it takes keys at all.
  explicit KeyQueue(bool* waiting = nullptr) : waiting_(waiting) {}

  // Whether the bytes of the input are UTF-8, each character one key.
  void set_utf8(bool utf8) { utf8_ = utf8; }

  // -- what comes in -----------------------------------------------------

  // Bytes read from the input, after all that came before.
  void add_bytes(std::span<const uint8_t> bytes);
  // A whole key typed on another keyboard.
  void add_key(Key key);
  // The mouse of another screen (a window), after all that came before.
  void add_mouse(const MouseEvent& mouse);
  // No more bytes will come: a key cut off at the end is whole as it is.
  void end_input();
  // No more lines will come (the end of the input, or Ctrl-D on a
  // terminal): the line begun is over, and what follows is keys.
  void end_lines();

  // Bytes have come that may be the start of a key, an answer or a mouse
  // report, and what they are is not known until more come; or a paste
  // has begun and not ended.
  bool held() const { return !held_.empty() || pasting_; }
  // How long, on a terminal, the bytes held wait for their rest after the
  // last bytes came; 0 where none are held. A lone Escape waits a short
  // while: the rest of a key comes at once, and without it the Escape is
  // the Escape key. Once a sequence has begun (ESC [, ESC O, ESC ], ESC P,
  // ESC _), or a character, or a paste, its rest is awaited far longer, as
  // a slow line may split it.
  static constexpr int key_wait_ms = 50;
  static constexpr int sequence_wait_ms = 1500;
  int rest_wait_ms() const;
  // Nothing more has come for waited_ms since the last bytes: the bytes held
  // that wait no longer than that are whatever they are so far, and a paste
  // is over.
  void settle(int waited_ms);

  bool ended() const { return ended_; }

  // A report that the terminal has the focus again (ESC [ I) was among the
  // answers dropped since the last call.
  bool take_focus_in() {
    bool f = focus_in_;
    focus_in_ = false;
    return f;
  }
  bool lines_ended() const { return lines_ended_; }

  // -- keys --------------------------------------------------------------

  // A code is there for the next take, or will be once its key is whole.
  bool has_key() const { return second_ >= 0 || first_key() < items_.size(); }
  // The next code would come from bytes of the input: where take_code gave
  // none, they are a key begun and not yet whole.
  bool front_incomplete() const;
  // The next code: the second code of the key taken last, else the first
  // code of the next key. None while the key at the front may still go on;
  // with complete set, nothing more is coming soon and it is whole as it is.
  std::optional<int16_t> take_code(bool complete);
  // The next code would be the first of a key with this code (and no
  // second): a key of another keyboard, or a byte where bytes count.
  bool next_is(int16_t code, bool bytes_count) const;
  // Sets the flag: a key waits and keys are taken now. The mouse events
  // before the next key are dropped.
  void refresh(bool taking);

  // -- mouse -------------------------------------------------------------

  // The mouse event at the front, taken; none where a key (or nothing)
  // comes first.
  std::optional<MouseEvent> take_mouse();

  // -- lines -------------------------------------------------------------

  // The next byte of the line reads, or -1 when they need more input (or,
  // once the lines have ended, when nothing is left of the last). A line
  // read drops what is left of the key taken last (its second code).
  int line_peek();
  void line_take();

 private:
  struct Item {
    enum class Kind : uint8_t {
      byte,   // a byte of the input, its value as the key's code
      key,    // a whole key of another keyboard
      mouse,  // a mouse event
      gap,    // where bytes were taken out, or a key was settled: keys on either side stand apart
    } kind;
    Key key{};
    MouseEvent mouse{};
  };
  static constexpr size_t longest_key = 64;  // bytes; a longer sequence is cut

  // How far the bytes held are taken as whatever they are so far: none;
  // those that wait a short while; all, as when no more will come.
  enum class Settle : uint8_t { none, keys, all };
  // Moves the bytes held into the items: answers, sequences of no key and
  // pastes dropped, mouse reports as events, the bytes of every key as they
  // are. Bytes that are not yet whole stay held, as far as not settled.
  void sort(Settle settle);
  bool skip_paste(Settle settle);  // false while the paste goes on in what is held
  void absorb();  // moves what belongs to the line begun into the line
  void drop_events();  // the mouse events and gaps at the front
  size_t first_key() const;  // the index of the first item that is a byte or a key
  void lower_if_empty();

  bool* waiting_;
  bool utf8_ = true;
  bool ended_ = false;
  bool lines_ended_ = false;
  bool focus_in_ = false;
  std::deque<uint8_t> held_;  // bytes read, not yet sorted: the start of a key or a sequence, or of a paste's end
  bool held_sequence_ = false;  // they are a sequence begun, awaited long
  bool pasting_ = false;        // within a paste: every byte to its end is dropped
  std::deque<Item> items_;
  int16_t second_ = -1;
  std::deque<uint8_t> line_;  // taken by the line reads, not yet read
  bool line_open_ = false;    // the line begun has not ended yet
  bool after_cr_ = false;     // it ended at a CR: an LF right after is part of its end
};

}  // namespace platform
