#include "platform/posix/signal_cleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <array>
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

void removePendingTemporaries(int signal) {
  const pid_t self = ::getpid();
  for (PendingTemporary& entry : pending) {
    if (entry.active != 0 && entry.owner == self) ::unlinkat(entry.folder, entry.name, 0);
  }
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

}  // namespace glimvor::platform
