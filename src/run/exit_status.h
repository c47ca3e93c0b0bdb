#pragma once

namespace glimvor::run {

// The program's exit statuses, as --help, the README and the man page tell them.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;  // a bulletin, an input, the directory or the rights failed
inline constexpr int kExitUsage = 2;   // the command line could not be understood

}  // namespace glimvor::run
