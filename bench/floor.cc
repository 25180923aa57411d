// The least a run can do. For every ECHOAREA line of squish.cfg, with the
// base path already in its on-disk spelling, a reset reads the stored limits
// (open, read, close the .sqd), then opens .sqd and .sqi, reads the header,
// locks byte 0, checks that the data file still has a name (fstat), reads
// the header again, writes it with the configured limits, unlocks, closes
// both and writes the area's log lines out (one write). A report (--report)
// reads the stored limits and writes the area's log line out. No name
// lookup, no checks beyond what the calls need.
//
//   arlimat_bench_floor [--report] SQUISH_CFG BASES_DIR LOG
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "msgbase/header.h"

namespace {

constexpr size_t kChunk = 64 * 1024;

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "arlimat_bench_floor: %s: %s\n", what.c_str(),
               std::strerror(errno));
  std::exit(1);
}

int LockByte0(int fd, bool lock) {
  struct flock fl {};
  fl.l_type = lock ? F_WRLCK : F_UNLCK;
  fl.l_whence = SEEK_SET;
  fl.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &fl);
}

class Log {
 public:
  explicit Log(const std::string& path)
      : fd_(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                 0666)) {
    if (fd_ < 0) Die(path);
  }
  ~Log() {
    Flush();
    close(fd_);
  }
  void Line(const char* text, int n) {
    buf_.append(text, static_cast<size_t>(n));
    buf_ += "\r\n";
  }
  // Every area's lines reach the file before the next area is treated.
  void Flush() {
    if (!buf_.empty() && write(fd_, buf_.data(), buf_.size()) < 0) Die("log");
    buf_.clear();
  }

 private:
  int fd_;
  std::string buf_;
};

struct Area {
  std::string stem;
  uint32_t max = 0, skip = 0, days = 0;
};

struct Stored {
  uint32_t skip, max, days;
};

Stored ReadStored(const std::string& sqd) {
  uint8_t h[256];
  int fd = open(sqd.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || pread(fd, h, sizeof h, 0) != sizeof h) Die(sqd);
  close(fd);
  return {msgbase::GetLe32(h + msgbase::kOffSkipCount),
          msgbase::GetLe32(h + msgbase::kOffMsgLimit),
          msgbase::GetLe16(h + msgbase::kOffAgeLimit)};
}

void ReportArea(const Area& a, Log& log) {
  Stored was = ReadStored(a.stem + ".sqd");
  char line[256];
  int n = std::snprintf(line, sizeof line, "   %s %u/%u/%u", a.stem.c_str(),
                        was.skip, was.max, was.days);
  log.Line(line, n < static_cast<int>(sizeof line) ? n : 0);
  log.Flush();
}

void ResetArea(const Area& a, Log& log) {
  uint8_t h[256];
  std::string sqd = a.stem + ".sqd", sqi = a.stem + ".sqi";
  Stored was = ReadStored(sqd);

  int fd = open(sqd.c_str(), O_RDWR | O_CLOEXEC);
  int fi = open(sqi.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 || fi < 0) Die(a.stem);
  if (pread(fd, h, sizeof h, 0) != sizeof h) Die(sqd);
  if (LockByte0(fd, true) != 0) Die(sqd);
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_nlink == 0) Die(sqd);
  if (pread(fd, h, sizeof h, 0) != sizeof h) Die(sqd);
  msgbase::PutLe32(h + msgbase::kOffSkipCount, a.skip);
  msgbase::PutLe32(h + msgbase::kOffMsgLimit, a.max);
  msgbase::PutLe16(h + msgbase::kOffAgeLimit, static_cast<uint16_t>(a.days));
  if (pwrite(fd, h, sizeof h, 0) != sizeof h) Die(sqd);
  LockByte0(fd, false);
  close(fi);
  close(fd);

  char line[256];
  int n = std::snprintf(line, sizeof line, "   %s was %u/%u/%u now %u/%u/%u",
                        a.stem.c_str(), was.skip, was.max, was.days, a.skip,
                        a.max, a.days);
  log.Line(line, n < static_cast<int>(sizeof line) ? n : 0);
  log.Flush();
}

// "ECHOAREA TAG /PATH/NAME -$ -$M500 -$S10 -$D30": the base's own name in
// lower case goes after bases_dir, which is on-disk already.
bool ParseArea(std::string_view line, const std::string& bases_dir, Area* a) {
  if (line.substr(0, 9) != "ECHOAREA ") return false;
  size_t path = line.find(' ', 9);
  if (path == std::string_view::npos) return false;
  size_t end = line.find(' ', ++path);
  std::string_view p = line.substr(path, end - path);
  std::string_view name = p.substr(p.rfind('/') + 1);
  a->stem = bases_dir + "/";
  for (char c : name)
    a->stem += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  for (size_t f = line.find("-$", end); f != std::string_view::npos;
       f = line.find("-$", f + 2)) {
    uint32_t v = static_cast<uint32_t>(std::atoi(line.data() + f + 3));
    switch (line[f + 2]) {
      case 'M': a->max = v; break;
      case 'S': a->skip = v; break;
      case 'D': a->days = v; break;
      default: break;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool report = argc > 1 && std::strcmp(argv[1], "--report") == 0;
  if (report) {
    --argc;
    ++argv;
  }
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: arlimat_bench_floor [--report] SQUISH_CFG BASES_DIR "
                 "LOG\n");
    return 2;
  }
  int cfg = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (cfg < 0) Die(argv[1]);
  std::string bases_dir = argv[2];
  Log log(argv[3]);
  std::string pending;
  char chunk[kChunk];
  for (;;) {
    ssize_t got = read(cfg, chunk, sizeof chunk);
    if (got < 0) Die(argv[1]);
    if (got == 0) break;
    pending.append(chunk, static_cast<size_t>(got));
    size_t start = 0;
    for (size_t nl; (nl = pending.find('\n', start)) != std::string::npos;
         start = nl + 1) {
      Area a;
      if (ParseArea(std::string_view(pending).substr(start, nl - start),
                    bases_dir, &a)) {
        if (report)
          ReportArea(a, log);
        else
          ResetArea(a, log);
      }
    }
    pending.erase(0, start);
  }
  close(cfg);
  return 0;
}
