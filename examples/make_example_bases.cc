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

#include "msgbase/header.h"

namespace {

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

// An empty base (no messages, no frames) with the given stored limits.
void EncodeExample(const ExampleBase& base,
                   std::uint8_t (&h)[msgbase::kHeaderSize]) {
  msgbase::BaseHeader header;
  header.cbHeader = msgbase::kHeaderSize;
  header.dwNextId = 1;  // one past the count of an empty base
  header.dwSkipCount = base.skip_count;
  const std::string name = base.file;
  for (std::size_t i = 0; i < name.size() && i + 1 < msgbase::kBaseNameSize;
       ++i)
    header.achBaseName[i] = static_cast<std::uint8_t>(name[i]);
  header.foEndOfFile = msgbase::kHeaderSize;  // the end of the header
  header.dwMsgLimit = base.msg_limit;
  header.wAgeLimit = base.age_limit;
  header.cbFrameHeader = 28;
  msgbase::EncodeHeader(header, h);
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
      std::fprintf(stderr, "%s: %s\n", stem.parent_path().string().c_str(),
                   ec.message().c_str());
      return 1;
    }
    std::uint8_t header[msgbase::kHeaderSize];
    EncodeExample(base, header);
    std::filesystem::path sqd = stem.string() + ".sqd";
    std::filesystem::path sqi = stem.string() + ".sqi";
    if (!WriteFile(sqd, header, sizeof header) || !WriteFile(sqi, nullptr, 0)) {
      std::fprintf(stderr, "cannot write %s\n", stem.string().c_str());
      return 1;
    }
  }
  return 0;
}
