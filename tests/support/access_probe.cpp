// What the kernel grants the process it runs as, asked by trying: started by
// the kernel-model test under another identity (setpriv), it prints for each
// case N in its directory argument one line of five characters, 1 granted and
// 0 denied (E for any other error): searching the directory dN (a look at dN/x),
// listing it, making a directory in it, reading the file fN, writing it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

char outcome(bool ok) { return ok ? '1' : errno == EACCES || errno == EPERM ? '0' : 'E'; }

char opened(int directory, const std::string& name, int flags) {
  const int fd = ::openat(directory, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  const char result = outcome(fd >= 0);
  if (fd >= 0) ::close(fd);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int top = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) return 3;
  const long cases = std::strtol(argv[2], nullptr, 10);
  const std::string made = "made-" + std::to_string(::getuid()) + "-" + std::to_string(::getpid());
  for (long n = 0; n < cases; ++n) {
    const std::string directory = "d" + std::to_string(n);
    const std::string file = "f" + std::to_string(n);
    struct stat st {};
    std::string line;
    line += outcome(::fstatat(top, (directory + "/x").c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0);
    line += opened(top, directory, O_RDONLY | O_DIRECTORY);
    const std::string inside = directory + "/" + made;
    const bool madeIt = ::mkdirat(top, inside.c_str(), 0700) == 0;
    line += outcome(madeIt);
    if (madeIt && ::unlinkat(top, inside.c_str(), AT_REMOVEDIR) != 0) return 4;
    line += opened(top, file, O_RDONLY);
    line += opened(top, file, O_WRONLY);
    std::printf("%s\n", line.c_str());
  }
  return 0;
}
