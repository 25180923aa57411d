// Writes a hub-sized benchmark: N Squish areas in DIR/bases (files in lower
// case) and DIR/squish.cfg naming them in capitals, with a LOGFILE line.
// The stored limits never equal either configured set, and the configured set
// alternates with VARIANT, so every reset run finds something to write.
//
//   arlimat_bench_gen DIR N VARIANT           bases and config
//   arlimat_bench_gen --config DIR N VARIANT  config only
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "msgbase/header.h"

namespace {

constexpr uint32_t kStoredMax = 100, kStoredSkip = 5;
constexpr uint16_t kStoredDays = 10;

struct Limits {
  int max, skip, days;
};

Limits Configured(int variant) {
  return variant % 2 == 0 ? Limits{500, 10, 30} : Limits{600, 20, 40};
}

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "arlimat_bench_gen: %s: %s\n", what.c_str(),
               std::strerror(errno));
  std::exit(1);
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

std::string AreaName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "area%06d", i);
  return name;
}

void WriteWhole(const std::string& path, const void* data, size_t n) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) Die(path);
  if (n > 0 && write(fd, data, n) != static_cast<ssize_t>(n)) Die(path);
  if (close(fd) != 0) Die(path);
}

void WriteBase(const std::string& stem, const std::string& name) {
  msgbase::BaseHeader header;
  header.cbHeader = 256;
  header.dwNextId = 1;  // past an empty base's count
  std::memcpy(header.achBaseName.data(), name.data(),
              name.size() < 79 ? name.size() : 79);
  header.dwSkipCount = kStoredSkip;
  header.foEndOfFile = 256;
  header.dwMsgLimit = kStoredMax;
  header.wAgeLimit = kStoredDays;
  header.cbFrameHeader = 28;
  uint8_t h[msgbase::kHeaderSize] = {};
  msgbase::EncodeHeader(header, h);
  WriteWhole(stem + ".sqd", h, sizeof h);
  WriteWhole(stem + ".sqi", nullptr, 0);
}

void WriteConfig(const std::string& dir, int n, int variant) {
  Limits l = Configured(variant);
  std::string text = "LOGFILE " + Upper(dir) + "/ARLIMAT.LOG\n";
  std::string bases = Upper(dir) + "/BASES/";
  char flags[64];
  std::snprintf(flags, sizeof flags, " -$ -$M%d -$S%d -$D%d\n", l.max, l.skip,
                l.days);
  for (int i = 1; i <= n; ++i) {
    std::string name = Upper(AreaName(i));
    text += "ECHOAREA " + name + " " + bases + name + flags;
  }
  WriteWhole(dir + "/squish.cfg", text.data(), text.size());
}

}  // namespace

int main(int argc, char** argv) {
  bool config_only = argc > 1 && std::strcmp(argv[1], "--config") == 0;
  if (config_only) {
    --argc;
    ++argv;
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: arlimat_bench_gen [--config] DIR N VARIANT\n");
    return 2;
  }
  std::string dir = argv[1];
  int n = std::atoi(argv[2]);
  int variant = std::atoi(argv[3]);
  if (!config_only) {
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) Die(dir);
    std::string bases = dir + "/bases";
    if (mkdir(bases.c_str(), 0755) != 0 && errno != EEXIST) Die(bases);
    for (int i = 1; i <= n; ++i) {
      std::string name = AreaName(i);
      WriteBase(bases + "/" + name, name);
    }
  }
  WriteConfig(dir, n, variant);
  return 0;
}
