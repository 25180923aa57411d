// The base header over any 256 bytes (shorter inputs padded with zeros):
// the codec round trip, the acceptance rules against a statement of them
// that reads the raw bytes itself, and a load into an area's records and a
// store back out of them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_check.h"
#include "msgbase/api.h"
#include "msgbase/header.h"
#include "msgbase/squish_area.h"

namespace {

constexpr size_t kSize = 256;

// Field access by the offsets of the on-disk table, independent of the
// codec's own constants and helpers.
uint32_t U16(const uint8_t* b, size_t off) { return b[off] | b[off + 1] << 8; }
uint32_t U32(const uint8_t* b, size_t off) {
  return uint32_t{b[off]} | uint32_t{b[off + 1]} << 8 |
         uint32_t{b[off + 2]} << 16 | uint32_t{b[off + 3]} << 24;
}
int64_t S32(const uint8_t* b, size_t off) {
  int64_t v = U32(b, off);
  return v >= (int64_t{1} << 31) ? v - (int64_t{1} << 32) : v;
}

// The eleven acceptance rules in their order; each is true when it holds.
bool RuleHolds(int rule, const uint8_t* b) {
  const int64_t count = U32(b, 4);
  const int64_t high = U32(b, 8);
  const int64_t id_bound = (int64_t{U32(b, 20)} + 1) % (int64_t{1} << 32);
  const int64_t eof = S32(b, 120);
  switch (rule) {
    case 1: return count <= high;
    case 2: return count <= id_bound;
    case 3: return high <= id_bound;
    case 4: return count <= 1000000;
    case 5: return count == high;
    case 6: return U16(b, 0) >= 256 && U16(b, 0) <= 1023;
    case 7: return S32(b, 104) <= eof;
    case 8: return S32(b, 108) <= eof;
    case 9: return S32(b, 112) <= eof;
    case 10: return S32(b, 116) <= eof;
    case 11: return eof != 0;
  }
  return false;
}

int ExpectedBrokenRule(const uint8_t* b) {
  for (int rule = 1; rule <= 11; ++rule)
    if (!RuleHolds(rule, b)) return rule;
  return 0;
}

// Fields of the records that a header copy must never touch, preset to
// values no copy would produce.
void Poison(msgbase::AreaHandle& ha, msgbase::SQDATA& sq) {
  std::memset(&ha, 0, sizeof ha);
  std::memset(&sq, 0, sizeof sq);
  ha.apidata = &sq;
  ha.dwAreaId = 0x5A5A5A5A;
  ha.dwCurrentMsg = 0x11111111;
  ha.cbMsgHeader = 0x2222;
  ha.fEcho = 0x33;
  sq.foCursorNext = 0x44444444;
  sq.foCursorPrev = 0x55555555;
  sq.foCursor = 0x66666666;
  sq.fHaveExclusive = 0x7777;
  sq.cBaseLockHolds = 0x1212;
  sq.cAreaLockHolds = 0x3434;
  sq.hDataFile = 0x5656;
  sq.hIndexFile = 0x7878;
}

void CheckPoisonIntact(const msgbase::AreaHandle& ha,
                       const msgbase::SQDATA& sq) {
  FUZZ_CHECK(ha.apidata == &sq);
  FUZZ_CHECK(ha.dwAreaId == 0x5A5A5A5A);
  FUZZ_CHECK(ha.dwCurrentMsg == 0x11111111);
  FUZZ_CHECK(ha.cbMsgHeader == 0x2222);
  FUZZ_CHECK(ha.fEcho == 0x33);
  FUZZ_CHECK(sq.foCursorNext == 0x44444444);
  FUZZ_CHECK(sq.foCursorPrev == 0x55555555);
  FUZZ_CHECK(sq.foCursor == 0x66666666);
  FUZZ_CHECK(sq.fHaveExclusive == 0x7777);
  FUZZ_CHECK(sq.cBaseLockHolds == 0x1212);
  FUZZ_CHECK(sq.cAreaLockHolds == 0x3434);
  FUZZ_CHECK(sq.hDataFile == 0x5656);
  FUZZ_CHECK(sq.hIndexFile == 0x7878);
}

bool AllZero(const uint8_t* b, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i)
    if (b[i] != 0) return false;
  return true;
}

bool SameBytes(const uint8_t* a, const uint8_t* b, size_t from, size_t to) {
  return std::memcmp(a + from, b + from, to - from) == 0;
}

void CheckRules(const uint8_t* raw) {
  const int expected = ExpectedBrokenRule(raw);
  msgbase::apiError = 0x4242;
  const int accepted = msgbase::CheckHeader(raw);
  FUZZ_CHECK(accepted == (expected == 0 ? 1 : 0));
  // Success leaves the last error alone; a refusal is always E_BADBASE.
  FUZZ_CHECK(msgbase::apiError == (accepted ? 0x4242 : msgbase::E_BADBASE));
  FUZZ_CHECK(msgbase::FirstBrokenRule(msgbase::DecodeHeader(raw)) == expected);
}

// What a load and store must make of `raw`, field by field.
void CheckStored(const uint8_t* raw, const uint8_t* out) {
  FUZZ_CHECK(U16(out, 0) == U16(raw, 0));           // cbHeader
  FUZZ_CHECK(U16(out, 2) == 0);                     // wReserved1
  FUZZ_CHECK(U32(out, 4) == U32(raw, 4));           // dwMsgCount
  FUZZ_CHECK(U32(out, 8) == U32(raw, 4));           // dwHighMsg from the count
  FUZZ_CHECK(U32(out, 12) == (U32(raw, 12) & 0xFFFF));  // dwSkipCount narrowed
  FUZZ_CHECK(SameBytes(raw, out, 16, 24));          // dwWaterMark, dwNextId
  FUZZ_CHECK(AllZero(out, 24, 104));                // achBaseName
  FUZZ_CHECK(SameBytes(raw, out, 104, 132));        // frames, limits, cbFrame
  FUZZ_CHECK(AllZero(out, 132, kSize));             // abReserved2
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t raw[kSize] = {};
  std::memcpy(raw, data, size < kSize ? size : kSize);

  const msgbase::BaseHeader h = msgbase::DecodeHeader(raw);
  uint8_t encoded[kSize];
  std::memset(encoded, 0xEE, kSize);
  msgbase::EncodeHeader(h, encoded);
  FUZZ_CHECK(std::memcmp(encoded, raw, kSize) == 0);

  CheckRules(raw);

  msgbase::AreaHandle ha;
  msgbase::SQDATA sq;
  Poison(ha, sq);
  FUZZ_CHECK(msgbase::HeaderToMemory(&ha, raw) == 1);
  CheckPoisonIntact(ha, sq);
  uint8_t out[kSize];
  std::memset(out, 0xEE, kSize);  // the store must clear what it does not carry
  FUZZ_CHECK(msgbase::MemoryToHeader(&ha, out) == 1);
  CheckPoisonIntact(ha, sq);
  CheckStored(raw, out);

  msgbase::BaseHeader expected = h;
  expected.wReserved1 = 0;
  expected.dwHighMsg = h.dwMsgCount;
  expected.dwSkipCount = h.dwSkipCount & 0xFFFF;
  expected.achBaseName.fill(0);
  expected.abReserved2.fill(0);
  FUZZ_CHECK(msgbase::DecodeHeader(out) == expected);

  // A stored header of an accepted one is accepted, and storing is a fixed
  // point: a second load and store gives the same bytes.
  if (msgbase::CheckHeader(raw) == 1) FUZZ_CHECK(msgbase::CheckHeader(out) == 1);
  Poison(ha, sq);
  msgbase::HeaderToMemory(&ha, out);
  uint8_t again[kSize];
  msgbase::MemoryToHeader(&ha, again);
  FUZZ_CHECK(std::memcmp(again, out, kSize) == 0);
  return 0;
}
