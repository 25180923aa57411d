// Writes the example message bases into a directory: for each area of the
// example squish.cfg an empty Squish base (a 256-byte header and an empty
// index) whose stored limits differ from the configured ones, so that a
// report shows the old values and a reset visibly changes them.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

// The base header, little-endian:
//   offset size field
//        0    2 cbHeader        256
//        4    4 dwMsgCount      0, an empty base
//        8    4 dwHighMsg       equal to dwMsgCount
//       12    4 dwSkipCount
//       16    4 dwWaterMark     0
//       20    4 dwNextId        dwMsgCount + 1
//       24   80 achBaseName     NUL-terminated
//      104   16 four frame offsets, 0: there are no frames
//      120    4 foEndOfFile     256, the end of the header
//      124    4 dwMsgLimit
//      128    2 wAgeLimit
//      130    2 cbFrameHeader   28
//      132  124 reserved, 0
constexpr std::size_t kHeaderSize = 256;
constexpr std::size_t kMsgCountOffset = 4;
constexpr std::size_t kHighMsgOffset = 8;
constexpr std::size_t kSkipCountOffset = 12;
constexpr std::size_t kNextIdOffset = 20;
constexpr std::size_t kBaseNameOffset = 24;
constexpr std::size_t kBaseNameSize = 80;
constexpr std::size_t kEndOfFileOffset = 120;
constexpr std::size_t kMsgLimitOffset = 124;
constexpr std::size_t kAgeLimitOffset = 128;
constexpr std::size_t kFrameHeaderOffset = 130;
constexpr std::uint16_t kFrameHeaderSize = 28;
static_assert(kBaseNameOffset + kBaseNameSize == 104,
              "the frame offsets follow the base name");
static_assert(kFrameHeaderOffset + 2 <= kHeaderSize,
              "every field lies inside the header");

struct ExampleBase {
  const char* file;  // without extension, relative to the target directory
  std::uint32_t msg_limit;
  std::uint32_t skip_count;
  std::uint16_t age_limit;
};

// Lower-case names on disk; squish.cfg spells them in capitals.
constexpr ExampleBase kBases[] = {
    {"bases/netmail", 0, 0, 0},     {"bases/bad", 1000, 0, 90},
    {"bases/dupes", 20, 0, 365},    {"bases/sysop", 250, 2, 0},
    {"bases/fidochat", 5000, 0, 0}, {"bases/transit", 100, 0, 5},
};

void PutLe16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void EncodeHeader(const ExampleBase& base, std::uint8_t (&h)[kHeaderSize]) {
  const std::uint32_t count = 0;
  for (std::uint8_t& b : h) b = 0;
  PutLe16(h, kHeaderSize);
  PutLe32(h + kMsgCountOffset, count);
  PutLe32(h + kHighMsgOffset, count);
  PutLe32(h + kSkipCountOffset, base.skip_count);
  PutLe32(h + kNextIdOffset, count + 1);
  const std::string name = base.file;
  for (std::size_t i = 0; i < name.size() && i + 1 < kBaseNameSize; ++i)
    h[kBaseNameOffset + i] = static_cast<std::uint8_t>(name[i]);
  PutLe32(h + kEndOfFileOffset, kHeaderSize);
  PutLe32(h + kMsgLimitOffset, base.msg_limit);
  PutLe16(h + kAgeLimitOffset, base.age_limit);
  PutLe16(h + kFrameHeaderOffset, kFrameHeaderSize);
}

bool WriteFile(const std::filesystem::path& name, const std::uint8_t* data,
               std::size_t size) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  if (size > 0)
    out.write(reinterpret_cast<const char*>(data),
              static_cast<std::streamsize>(size));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  for (const ExampleBase& base : kBases) {
    std::filesystem::path stem = dir / base.file;
    std::error_code ec;
    std::filesystem::create_directories(stem.parent_path(), ec);
    if (ec) {
      std::fprintf(stderr, "%s: %s\n", stem.parent_path().c_str(),
                   ec.message().c_str());
      return 1;
    }
    std::uint8_t header[kHeaderSize];
    EncodeHeader(base, header);
    std::filesystem::path sqd = stem.string() + ".sqd";
    std::filesystem::path sqi = stem.string() + ".sqi";
    if (!WriteFile(sqd, header, sizeof header) || !WriteFile(sqi, nullptr, 0)) {
      std::fprintf(stderr, "cannot write %s\n", stem.c_str());
      return 1;
    }
  }
  return 0;
}
