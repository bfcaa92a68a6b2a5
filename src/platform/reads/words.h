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

// The words of text, one blank between each two.
inline std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

}  // namespace platform
