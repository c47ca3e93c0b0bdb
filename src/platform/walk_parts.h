#pragma once

#include <algorithm>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

// How a name is cut into the parts the walk takes one at a time, and how a
// part is matched without regard to case: A to Z only, as DOS knew it.

namespace glimvor::platform::resolution {

struct Part {
  std::string name;
  bool caseless;  // may be matched without regard to case
};

// `c` with A to Z made small; DOS names know no other case.
inline unsigned char asciiLower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Whether `a` and `b` differ at most in the case of A to Z.
inline bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return asciiLower(static_cast<unsigned char>(x)) == asciiLower(static_cast<unsigned char>(y));
  });
}

// The parts of `path` between any of `separators`, empty ones and "." dropped.
inline std::deque<Part> split(std::string_view path, std::string_view separators, bool caseless) {
  std::deque<Part> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of(separators, start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back({std::string(part), caseless});
    start = end + 1;
  }
  return parts;
}

// The entries of `names` that match `part` without regard to case, in byte order.
inline std::vector<std::string> caselessMatches(const std::vector<std::string>& names, std::string_view part) {
  std::vector<std::string> matches;
  for (const std::string& candidate : names) {
    if (sameIgnoringCase(candidate, part)) matches.push_back(candidate);
  }
  std::sort(matches.begin(), matches.end());
  return matches;
}

// `name` in the folder shown as `folder`, for messages.
inline std::string joined(const std::string& folder, std::string_view name) {
  if (folder.empty() || folder == ".") return std::string(name);
  return folder + (folder.back() == '/' ? "" : "/") + std::string(name);
}

}  // namespace glimvor::platform::resolution
