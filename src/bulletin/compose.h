#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "bulletin/line_pair.h"
#include "census/settings.h"
#include "census/user_file.h"

namespace glimvor::bulletin {

inline constexpr std::size_t kBulletinLineCount = 20;
// What the hidden last line says: the program that wrote the bulletin.
inline constexpr std::string_view kSignatureText = "Glimvor age bulletin";

// The closing line: invisible black text on the ANSI side, one space on the plain side.
LinePair signatureLine();

// What ends every line of both bulletins, as DOS ends a text line.
inline constexpr std::string_view kLineBreak = "\r\n";

// The two bulletins' texts, built line for line; every line ends in kLineBreak.
class BulletinPair {
 public:
  // Adds the ANSI form of `pair` to the ANSI text and the plain form to the plain one.
  void writeLine(const LinePair& pair);
  // The ANSI bulletin's bytes so far.
  const std::string& ansi() const { return ansi_; }
  // The plain bulletin's bytes so far.
  const std::string& plain() const { return plain_; }

 private:
  std::string ansi_;
  std::string plain_;
};

// All twenty lines: title banner, empty line, name banner, age table, signature.
BulletinPair composeBulletins(const census::Settings& settings, const census::AgeCensus& census);

}  // namespace glimvor::bulletin
