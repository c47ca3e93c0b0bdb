#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace glimvor::census {

// A UTF-8 character takes at most this many bytes and gives one code page 437
// character, so this many times the bytes of a text of n characters is enough.
inline constexpr std::size_t kMaxUtf8Bytes = 4;

struct ConfigurationText {
  std::string text;    // code page 437
  bool utf16 = false;  // the bytes are UTF-16, of which nothing is read
};

// The text of a configuration, given its bytes as read in text mode (the
// first of them; `cutShort` when more followed). A leading UTF-8 byte-order
// mark is dropped. Bytes that are valid UTF-8 and hold at least one
// multi-byte sequence are read as UTF-8, each character turned into its code
// page 437 byte, or '?' where there is none; any other bytes are code page
// 437 already. A UTF-16 byte-order mark, or a NUL byte in the first line,
// marks UTF-16.
ConfigurationText configurationText(std::string_view bytes, bool cutShort);

}  // namespace glimvor::census
