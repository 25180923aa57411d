// The POSIX lock kinds, named once for the tests and the helper programs.
#include "support/lock_kinds.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string_view>

#include "support/byte0_lock.h"

namespace testing_support {
namespace {

struct NamedKind {
  const char* name;
  LockKind kind;
};

constexpr NamedKind kNamedKinds[] = {
    {"classic", LockKind::kClassic},
    {"ofd", LockKind::kOfd},
};

}  // namespace

const std::vector<const char*>& LockKinds() {
  // Built once, on the first call, so the returned reference stays valid for later callers.
  static const std::vector<const char*> names = [] {
    std::vector<const char*> all;
    for (const NamedKind& k : kNamedKinds) all.push_back(k.name);
    return all;
  }();
  return names;
}

std::optional<LockKind> ParseLockKind(const char* name) {
  // Compares the characters, not the pointers, and exactly: "ofd" is found, "OFD" gives nullopt.
  // The name must not be null.
  for (const NamedKind& k : kNamedKinds)
    if (std::string_view(name) == k.name) return k.kind;
  return std::nullopt;
}

void OverwriteHeldHeader(Child&, const std::string& path,
                         const std::string& bytes) {
  // Opened without truncation, so data after the written bytes stays. Closing this descriptor
  // would also drop classic locks that the test process itself holds on the file.
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0) << path;
  EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0),
            static_cast<ssize_t>(bytes.size()));
  close(fd);
}

}  // namespace testing_support
