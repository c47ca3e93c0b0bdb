// The attacker of the end-to-end tests, run with another account's rights:
// watches a directory with inotify and keeps listing it, and tries to open, for
// reading and for writing, every entry whose name starts with a prefix, until
// a stop file appears. Prints "seen NAME" for each such name an event or a
// listing showed, and "opened NAME" for each it could open.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

struct Watch {
  std::string directory;
  std::string prefix;
  std::set<std::string> seen;
  std::set<std::string> opened;

  void attempt(const std::string& name) {
    if (name.rfind(prefix, 0) != 0) return;
    seen.insert(name);
    for (const int flags : {O_RDONLY, O_WRONLY}) {
      const int fd = ::open((directory + "/" + name).c_str(), flags | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) continue;
      opened.insert(name);
      ::close(fd);
    }
  }

  void list() {
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) attempt(entry->d_name);
    ::closedir(listing);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: watch_and_open DIRECTORY PREFIX STOPFILE\n");
    return 2;
  }
  Watch watch{argv[1], argv[2], {}, {}};
  const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (events < 0 || ::inotify_add_watch(events, argv[1], IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_MODIFY | IN_OPEN) < 0) {
    std::perror("inotify");
    return 1;
  }
  std::printf("watching\n");
  std::fflush(stdout);
  alignas(inotify_event) char buffer[65536];
  while (::access(argv[3], F_OK) != 0) {
    watch.list();
    pollfd ready{events, POLLIN, 0};
    if (::poll(&ready, 1, 1) <= 0) continue;
    const ssize_t got = ::read(events, buffer, sizeof buffer);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0) watch.attempt(event->name);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  for (const std::string& name : watch.seen) std::printf("seen %s\n", name.c_str());
  for (const std::string& name : watch.opened) std::printf("opened %s\n", name.c_str());
  return 0;
}
