// Text from outside (a value, a file name, a chunk of a file) made fit for
// a one-line message: control characters, the backslash and bytes beyond
// ASCII as \xNN.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace platform {

inline std::string printable(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", c);
      out.append(code);
    }
  }
  return out;
}

// The same in single quotes, as a message quotes a word it refuses.
inline std::string quoted(std::string_view text) {
  std::string q;
  q.push_back('\'');
  q.append(printable(text));
  q.push_back('\'');
  return q;
}

// The name of the file of -o as the user gave it, for messages ("-" is
// standard output).
inline std::string target_name(const std::string& path) {
  return path == "-" ? "- (standard output)" : printable(path);
}

}  // namespace platform
