// The plain words of the command line and of a picture's text record: a
// count, a pair of counts, the words of a line.
#pragma once

#include <string_view>
#include <vector>

namespace platform {

// A decimal number of at most six digits, nothing else.
inline bool parse_count(std::string_view text, int& value) {
  if (text.empty() || text.size() > 6) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  return true;
}

// Two counts with the separator between them ("640x480", "3:17").
inline bool parse_pair(std::string_view text, char separator, int& a, int& b) {
  size_t at = text.find(separator);
  return at != std::string_view::npos && parse_count(text.substr(0, at), a) &&
         parse_count(text.substr(at + 1), b);
}

// The words of a line as a picture's record keeps the arguments of the
// command line: one blank after each but the last. So a blank more, at the
// end as anywhere, is an empty word, refused as an empty argument is.
inline std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  for (size_t at = 0;;) {
    size_t end = text.find(' ', at);
    words.push_back(text.substr(at, end == std::string_view::npos ? end : end - at));
    if (end == std::string_view::npos) return words;
    at = end + 1;
  }
}

}  // namespace platform
