// Runs a program as another user, so that tests running as root still meet
// permission bits.
//   run_as UID GID PROGRAM [ARGS...]
// Drops the supplementary groups, then the group and the user, and execs
// PROGRAM with the environment it was given. Exits 125 when the identity
// cannot be changed and 127 when PROGRAM cannot be started.
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: run_as UID GID PROGRAM [ARGS...]\n");
    return 2;
  }
  uid_t uid = static_cast<uid_t>(std::strtoul(argv[1], nullptr, 10));
  gid_t gid = static_cast<gid_t>(std::strtoul(argv[2], nullptr, 10));
  // The group goes first: once the user is dropped it can no longer change.
  if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
    std::perror("run_as");
    return 125;
  }
  execv(argv[3], argv + 3);
  std::perror("run_as: exec");
  return 127;
}
