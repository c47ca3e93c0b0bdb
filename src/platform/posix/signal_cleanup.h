#pragma once

#include <string_view>

namespace glimvor::platform {

// Every signal that would end a run early and can be caught (Ctrl-C, a
// timeout's SIGTERM, a closed session's SIGHUP, SIGALRM, a CPU-time limit's
// SIGXCPU, SIGUSR1 and the like) removes every temporary file still pending and
// then ends the process by that same signal, so its caller sees why; one
// ignored at the start stays ignored. A broken pipe and an exceeded file-size
// limit become ordinary write errors. Set up once, at the start of the program.
void installSignalHandling();

// Enters a temporary that a signal must remove: `name` in the folder open as
// `folder`, which must stay open until the temporary is dropped. Done before
// the file is created, so no moment exists in which it could be left behind.
// Returns a slot for dropTemporary, or -1 when the name cannot be held.
int holdTemporary(int folder, std::string_view name);

// The temporary of `slot` is gone or published; a signal leaves it alone.
void dropTemporary(int slot);

// From now on an ending signal, once the temporaries are removed, writes one
// line to standard error: `before`, the signal's name ("SIGTERM"), `after`,
// each cut to what the handler holds (a few hundred bytes). On a terminal the
// line starts on a line of its own, after the ^C the terminal echoes.
void setStopLine(std::string_view before, std::string_view after);

}  // namespace glimvor::platform
