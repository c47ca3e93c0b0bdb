#pragma once

#include <string_view>

#include "bulletin/line_pair.h"

namespace glimvor::bulletin {

// The bulletin's first line: the program's name spelled out in a red frame
// with yellow letters, from column 17 on.
LinePair titleBanner();

// The BBS's name spelled out in the title's style, in a blue frame with cyan
// letters, centred on column 31; a banner too wide for that starts in column 2.
// Letters "a" to "z" show as capitals, every other character as it is. A name
// whose banner would outgrow either form's bound loses characters from its end
// until both forms fit.
LinePair nameBanner(std::string_view bbsName);

}  // namespace glimvor::bulletin
