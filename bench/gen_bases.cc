// Writes a hub-sized benchmark: N Squish areas below DIR/bases (files in
// lower case) and DIR/squish.cfg naming them in capitals, with a LOGFILE
// line. The stored limits never equal either configured set, and the
// configured set alternates with VARIANT, so every reset run finds something
// to write. The bases lie in DIR/bases itself, or (--spread) in 1,000 leaf
// folders five levels below it, area i in folder (i - 1) mod 1,000, so that
// consecutive areas never share a folder; --folders F spreads them over F
// leaf folders the same way (--spread is --folders 1000), each level
// fanning out to as few folders as reach F leaves in five levels.
//
//   arlimat_bench_gen [--spread | --folders F] DIR N VARIANT   bases and config
//   arlimat_bench_gen [--spread | --folders F] --config DIR N VARIANT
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
// Four folders in each of five levels give 1,024 leaves, of which 1,000
// are used; 10,000 take seven in each level (16,807 leaves).
constexpr int kSpreadFolders = 1000, kSpreadDepth = 5;

struct Spread {
  int folders = 0;  // 0: every base in DIR/bases
  int fan_out = 1;
};

Spread SpreadOver(int folders) {
  Spread s{folders, 1};
  for (;;) {
    long leaves = 1;
    for (int level = 0; level < kSpreadDepth; ++level) leaves *= s.fan_out;
    if (leaves >= folders) return s;
    ++s.fan_out;
  }
}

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

// The folder below bases/ that holds area i, "" or "d0/d3/d1/d2/d0/".
std::string FolderOf(int i, const Spread& spread) {
  if (spread.folders == 0) return "";
  int f = (i - 1) % spread.folders;
  std::string path;
  for (int level = kSpreadDepth - 1; level >= 0; --level) {
    int digit = f;
    for (int k = 0; k < level; ++k) digit /= spread.fan_out;
    path += 'd';
    path += std::to_string(digit % spread.fan_out);
    path += '/';
  }
  return path;
}

void MakeDir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) Die(path);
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

void WriteConfig(const std::string& dir, int n, int variant,
                 const Spread& spread) {
  Limits l = Configured(variant);
  std::string text = "LOGFILE " + Upper(dir) + "/ARLIMAT.LOG\n";
  std::string bases = Upper(dir) + "/BASES/";
  char flags[64];
  std::snprintf(flags, sizeof flags, " -$ -$M%d -$S%d -$D%d\n", l.max, l.skip,
                l.days);
  for (int i = 1; i <= n; ++i) {
    std::string name = Upper(AreaName(i));
    text += "ECHOAREA " + name + " " + bases + Upper(FolderOf(i, spread)) +
            name + flags;
  }
  WriteWhole(dir + "/squish.cfg", text.data(), text.size());
}

}  // namespace

int main(int argc, char** argv) {
  bool config_only = false;
  Spread spread;
  for (; argc > 1 && std::strncmp(argv[1], "--", 2) == 0; --argc, ++argv) {
    if (std::strcmp(argv[1], "--config") == 0) {
      config_only = true;
    } else if (std::strcmp(argv[1], "--spread") == 0) {
      spread = SpreadOver(kSpreadFolders);
    } else if (std::strcmp(argv[1], "--folders") == 0 && argc > 2 &&
               std::atoi(argv[2]) > 0) {
      spread = SpreadOver(std::atoi(argv[2]));
      --argc, ++argv;
    } else {
      argc = 0;
    }
  }
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: arlimat_bench_gen [--spread | --folders F] [--config] "
                 "DIR N VARIANT\n");
    return 2;
  }
  std::string dir = argv[1];
  int n = std::atoi(argv[2]);
  int variant = std::atoi(argv[3]);
  if (!config_only) {
    MakeDir(dir);
    std::string bases = dir + "/bases/";
    MakeDir(bases);
    for (int i = 1; i <= spread.folders; ++i) {
      std::string folder = FolderOf(i, spread);
      for (size_t slash = 0;
           (slash = folder.find('/', slash + 1)) != std::string::npos;)
        MakeDir(bases + folder.substr(0, slash));
    }
    for (int i = 1; i <= n; ++i) {
      std::string name = AreaName(i);
      WriteBase(bases + FolderOf(i, spread) + name, name);
    }
  }
  WriteConfig(dir, n, variant, spread);
  return 0;
}
