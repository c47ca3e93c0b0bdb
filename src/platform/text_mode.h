#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/file_system.h"

namespace glimvor::platform {

// The end-of-file mark of DOS text files.
inline constexpr char kEndOfFileMark = '\x1A';

// DOS text-mode reading, one piece of raw bytes at a time: appends `raw` to
// `text` with every carriage return dropped, stopping at the first end-of-file
// mark or once `text` holds `limit` characters. Returns false when no further
// byte can matter (the mark was met or the limit reached).
bool appendTextMode(std::string& text, std::string_view raw, std::size_t limit);

// Reads `file` from where it stands in DOS text mode, at most `limit`
// characters of text; a read error ends it and is returned.
std::error_code readTextMode(InputFile& file, std::size_t limit, std::string& text);

}  // namespace glimvor::platform
