#include "platform/posix/signal_cleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace glimvor::platform {
namespace {

// Every signal that a handler can catch and whose default action ends the
// process, but for the faults of the program itself (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT, SIGTRAP): after those nothing it holds can be trusted, and
// the next run removes what they leave. SIGPIPE and SIGXFSZ are ignored below.
constexpr std::array kEndingSignals = {
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGSYS,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Calls `use` for each ending signal, the real-time ones included (ending by
// default too; their range is known only at run time).
template <typename Use>
void forEachEndingSignal(Use use) {
  for (const int signal : kEndingSignals) use(signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) use(signal);
}

sigset_t endingSignalSet() {
  sigset_t set;
  ::sigemptyset(&set);
  forEachEndingSignal([&](int signal) { ::sigaddset(&set, signal); });
  return set;
}

// The handler may only read what is whole: an entry counts once `active` is
// set, and the table changes only with the ending signals blocked.
struct PendingTemporary {
  volatile sig_atomic_t active = 0;
  int folder = -1;
  pid_t owner = 0;  // a forked child must not remove its parent's files
  char name[NAME_MAX + 1] = {};
};

// Two bulletins are written one after the other; room for a few more.
std::array<PendingTemporary, 4> pending;

// The line an ending signal writes, read by the handler only while `active`
// is set; it changes only with the ending signals blocked.
struct StopLine {
  volatile sig_atomic_t active = 0;
  pid_t owner = 0;
  std::size_t beforeSize = 0;
  std::size_t afterSize = 0;
  char before[128] = {};
  char after[896] = {};
};
StopLine stopLine;

// Each signal's name ("SIGTERM", "SIGRTMIN+3"), made before any handler is
// set, since the handler may not format; and whether standard error is a
// terminal, where the line must not start after the counter or the ^C.
constexpr int kNamedSignals = 65;
std::array<std::array<char, 24>, kNamedSignals> signalNames{};
bool stopOnTerminal = false;

void nameSignal(int signal) {
  if (signal < 0 || signal >= kNamedSignals) return;
  char* name = signalNames[static_cast<std::size_t>(signal)].data();
  const std::size_t room = signalNames[0].size();
  if (const char* abbreviation = ::sigabbrev_np(signal)) {
    std::snprintf(name, room, "SIG%s", abbreviation);
  } else if (signal == SIGRTMIN) {
    std::snprintf(name, room, "SIGRTMIN");
  } else {
    std::snprintf(name, room, "SIGRTMIN+%d", signal - SIGRTMIN);
  }
}

// `size` bytes of `text` onto `line` at `used`, as far as `room` allows.
void append(char* line, std::size_t& used, std::size_t room, const char* text, std::size_t size) {
  const std::size_t taken = size < room - used ? size : room - used;
  std::memcpy(line + used, text, taken);
  used += taken;
}

// Async-signal-safe: one write(2) of what was set up before.
void tellStop(int signal, pid_t self) {
  if (stopLine.active == 0 || stopLine.owner != self) return;
  char line[sizeof stopLine.before + sizeof stopLine.after + 24];
  std::size_t used = 0;
  if (stopOnTerminal) append(line, used, sizeof line, "\r\n", 2);
  append(line, used, sizeof line, stopLine.before, stopLine.beforeSize);
  if (signal >= 0 && signal < kNamedSignals) {
    const char* name = signalNames[static_cast<std::size_t>(signal)].data();
    append(line, used, sizeof line, name, std::strlen(name));
  }
  append(line, used, sizeof line, stopLine.after, stopLine.afterSize);
  append(line, used, sizeof line, "\n", 1);
  (void)!::write(STDERR_FILENO, line, used);
}

void removePendingTemporaries(int signal) {
  const pid_t self = ::getpid();
  for (PendingTemporary& entry : pending) {
    if (entry.active != 0 && entry.owner == self) ::unlinkat(entry.folder, entry.name, 0);
  }
  // Told once what it says is true: the temporaries are gone.
  tellStop(signal, self);
  // SA_RESETHAND has put the default action back; the signal raised here
  // waits until the handler returns and then ends the process.
  ::raise(signal);
}

// Blocks the ending signals for as long as it lives.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    const sigset_t set = endingSignalSet();
    ::sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~SignalsBlocked() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

void installSignalHandling() {
  forEachEndingSignal(nameSignal);
  stopOnTerminal = ::isatty(STDERR_FILENO) == 1;
  struct sigaction action {};
  action.sa_handler = removePendingTemporaries;
  action.sa_flags = SA_RESETHAND;
  action.sa_mask = endingSignalSet();
  forEachEndingSignal([&](int signal) {
    // One ignored from the start (nohup's SIGHUP) ends nothing, and stays so.
    struct sigaction previous {};
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return;
    ::sigaction(signal, &action, nullptr);
  });
  // The screen output is only a courtesy: a reader of it that goes away must
  // not end the run before the bulletins are written.
  ::signal(SIGPIPE, SIG_IGN);
  // Past `ulimit -f` a write then fails with EFBIG, like any full disk.
  ::signal(SIGXFSZ, SIG_IGN);
}

int holdTemporary(int folder, std::string_view name) {
  if (name.size() >= sizeof PendingTemporary::name) return -1;
  const SignalsBlocked blocked;
  for (std::size_t slot = 0; slot < pending.size(); ++slot) {
    PendingTemporary& entry = pending[slot];
    if (entry.active != 0) continue;
    std::memcpy(entry.name, name.data(), name.size());
    entry.name[name.size()] = '\0';
    entry.folder = folder;
    entry.owner = ::getpid();
    entry.active = 1;
    return static_cast<int>(slot);
  }
  return -1;
}

void dropTemporary(int slot) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= pending.size()) return;
  const SignalsBlocked blocked;
  pending[static_cast<std::size_t>(slot)].active = 0;
}

void setStopLine(std::string_view before, std::string_view after) {
  const SignalsBlocked blocked;
  stopLine.active = 0;
  stopLine.beforeSize = std::min(before.size(), sizeof stopLine.before);
  stopLine.afterSize = std::min(after.size(), sizeof stopLine.after);
  std::memcpy(stopLine.before, before.data(), stopLine.beforeSize);
  std::memcpy(stopLine.after, after.data(), stopLine.afterSize);
  stopLine.owner = ::getpid();
  stopLine.active = 1;
}

}  // namespace glimvor::platform
