// The 256-byte Squish base header at offset 0 of a data file. All numbers are
// little-endian.
//
//   offset size field
//        0    2 cbHeader          length of the header (256..1023 accepted)
//        2    2 wReserved1
//        4    4 dwMsgCount
//        8    4 dwHighMsg
//       12    4 dwSkipCount
//       16    4 dwWaterMark
//       20    4 dwNextId
//       24   80 achBaseName
//      104    4 foFirstFrame      FOFS (signed)
//      108    4 foLastFrame       FOFS
//      112    4 foFreeFrame       FOFS
//      116    4 foLastFreeFrame   FOFS
//      120    4 foEndOfFile       FOFS
//      124    4 dwMsgLimit
//      128    2 wAgeLimit
//      130    2 cbFrameHeader
//      132  124 abReserved2
#ifndef ARLIMAT_MSGBASE_HEADER_H_
#define ARLIMAT_MSGBASE_HEADER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "msgbase/api.h"

namespace msgbase {

inline constexpr size_t kHeaderSize = 256;
inline constexpr size_t kOffHeaderLen = 0;
inline constexpr size_t kOffReserved1 = 2;
inline constexpr size_t kOffMsgCount = 4;
inline constexpr size_t kOffHighMsg = 8;
inline constexpr size_t kOffSkipCount = 12;
inline constexpr size_t kOffWaterMark = 16;
inline constexpr size_t kOffNextId = 20;
inline constexpr size_t kOffBaseName = 24;
inline constexpr size_t kBaseNameSize = 80;
inline constexpr size_t kOffFirstFrame = 104;
inline constexpr size_t kOffLastFrame = 108;
inline constexpr size_t kOffFreeFrame = 112;
inline constexpr size_t kOffLastFreeFrame = 116;
inline constexpr size_t kOffEndOfFile = 120;
inline constexpr size_t kOffMsgLimit = 124;
inline constexpr size_t kOffAgeLimit = 128;
inline constexpr size_t kOffFrameHeaderLen = 130;
inline constexpr size_t kOffReserved2 = 132;
inline constexpr size_t kReserved2Size = 124;

static_assert(kOffBaseName + kBaseNameSize == kOffFirstFrame);
static_assert(kOffReserved2 + kReserved2Size == kHeaderSize,
              "the fields must fill the header exactly");
static_assert(kOffAgeLimit + 2 <= kHeaderSize,
              "limit fields must lie inside the header");

inline constexpr uint32_t kMaxMsgCount = 1000000;
inline constexpr uint16_t kMinHeaderLen = 256;
inline constexpr uint16_t kMaxHeaderLenExclusive = 1024;

inline uint16_t GetLe16(const uint8_t* p) {
  return static_cast<uint16_t>(uint16_t{p[0]} | uint16_t{p[1]} << 8);
}
inline uint32_t GetLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
         uint32_t{p[3]} << 24;
}
inline void PutLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

// In-memory form of the header; its layout has nothing to do with the file's.
struct BaseHeader {
  uint16_t cbHeader = 0;
  uint16_t wReserved1 = 0;
  uint32_t dwMsgCount = 0;
  uint32_t dwHighMsg = 0;
  uint32_t dwSkipCount = 0;
  uint32_t dwWaterMark = 0;
  uint32_t dwNextId = 0;
  std::array<uint8_t, kBaseNameSize> achBaseName{};
  FOFS foFirstFrame = 0;
  FOFS foLastFrame = 0;
  FOFS foFreeFrame = 0;
  FOFS foLastFreeFrame = 0;
  FOFS foEndOfFile = 0;
  uint32_t dwMsgLimit = 0;
  uint16_t wAgeLimit = 0;
  uint16_t cbFrameHeader = 0;
  std::array<uint8_t, kReserved2Size> abReserved2{};

  bool operator==(const BaseHeader&) const = default;
};

// Any 256 bytes decode to a header; validation is CheckHeader's job.
BaseHeader DecodeHeader(const uint8_t* buf);
void EncodeHeader(const BaseHeader& h, uint8_t* buf);

// 1 when the header passes every acceptance rule; 0 with E_BADBASE at the
// first rule that fails, whose number then goes to `broken_rule` when given.
// The cause is left to the caller, who knows the file.
int CheckHeader(const uint8_t* buf, int* broken_rule = nullptr);

// The short reason for a header that breaks rule `rule`.
std::string BrokenRuleReason(int rule);

// The number (1 to 11) of the first rule the header breaks, 0 when none.
int FirstBrokenRule(const BaseHeader& h);

}  // namespace msgbase

#endif  // ARLIMAT_MSGBASE_HEADER_H_
