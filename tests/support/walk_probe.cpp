// What an identity may do to each entry of a chain of directories, asked by
// trying: started by the walk's test against the kernel under another
// identity (setpriv), with O_PATH descriptors of the entries inherited from
// the test, it prints one line for each argument: for "d:FD", a directory, two
// characters, whether it may make an entry there (write and search) and
// whether it may search it; for "f:FD", a file, one, whether it may read it,
// reopened through /proc so that only the file's own rights decide. 1 is may,
// 0 may not, E any other error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

char outcome(bool ok) { return ok ? '1' : errno == EACCES || errno == EPERM ? '0' : 'E'; }

}  // namespace

int main(int argc, char** argv) {
  const std::string made = "made-" + std::to_string(::getuid()) + "-" + std::to_string(::getpid());
  for (int n = 1; n < argc; ++n) {
    const std::string argument = argv[n];
    if (argument.size() < 3 || argument[1] != ':') return 2;
    const int fd = std::atoi(argument.c_str() + 2);
    std::string line;
    if (argument[0] == 'd') {
      const bool madeIt = ::mkdirat(fd, made.c_str(), 0700) == 0;
      line += outcome(madeIt);
      if (madeIt && ::unlinkat(fd, made.c_str(), AT_REMOVEDIR) != 0) return 3;
      struct stat st {};
      line += outcome(::fstatat(fd, ".", &st, 0) == 0);
    } else {
      const int opened = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      line += outcome(opened >= 0);
      if (opened >= 0) ::close(opened);
    }
    std::printf("%s\n", line.c_str());
  }
  return 0;
}
