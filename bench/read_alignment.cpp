// Reads FILE to its end in reads of 512 user records, into a buffer that
// starts 0, 16, 32 or 64 bytes past a page boundary, ROUNDS times each in
// turn, and prints the best time for each offset. The heap puts a block of
// this size 16 bytes past a page boundary; the scan's buffer is page-aligned
// because of what this shows.
//
//   read_alignment FILE [ROUNDS]
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

constexpr std::size_t kReadSize = 393 * 512;
constexpr std::size_t kPage = 4096;
constexpr std::array<std::size_t, 4> kOffsets = {0, 16, 32, 64};

double nowMilliseconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The time to read the whole file once into `buffer`.
double readOnce(int fd, unsigned char* buffer) {
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    std::perror("read_alignment: lseek");
    std::exit(1);
  }
  const double start = nowMilliseconds();
  for (;;) {
    const ssize_t n = ::read(fd, buffer, kReadSize);
    if (n < 0) {
      std::perror("read_alignment: read");
      std::exit(1);
    }
    if (static_cast<std::size_t>(n) < kReadSize) break;
  }
  return nowMilliseconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: read_alignment FILE [ROUNDS]\n");
    return 2;
  }
  const int rounds = argc == 3 ? std::atoi(argv[2]) : 200;
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0 || rounds < 1) {
    std::perror("read_alignment: open");
    return 1;
  }
  // One mapping, so that every offset reads into pages already touched.
  void* mapped = ::mmap(nullptr, kReadSize + kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    std::perror("read_alignment: mmap");
    return 1;
  }
  auto* const base = static_cast<unsigned char*>(mapped);
  std::array<double, kOffsets.size()> best{};
  best.fill(1e9);
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < kOffsets.size(); ++k) best[k] = std::min(best[k], readOnce(fd, base + kOffsets[k]));
  }
  for (std::size_t k = 0; k < kOffsets.size(); ++k) {
    std::printf("buffer %2zu bytes past a page boundary: best %.3f ms\n", kOffsets[k], best[k]);
  }
  ::munmap(mapped, kReadSize + kPage);
  ::close(fd);
  return 0;
}
