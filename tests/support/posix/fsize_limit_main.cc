// Runs a program under a file-size limit, which the shell's ulimit can set
// only in whole blocks.
//   fsize_limit BYTES PROGRAM [ARGS...]
// Sets RLIMIT_FSIZE (soft and hard) to BYTES and execs PROGRAM with the
// environment it was given. Exits 125 when the limit cannot be set and 127
// when PROGRAM cannot be started.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: fsize_limit BYTES PROGRAM [ARGS...]\n");
    return 2;
  }
  const auto bytes = static_cast<rlim_t>(std::strtoull(argv[1], nullptr, 10));
  const rlimit limit{bytes, bytes};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
    std::perror("fsize_limit");
    return 125;
  }
  execv(argv[2], argv + 2);
  std::perror("fsize_limit: exec");
  return 127;
}
