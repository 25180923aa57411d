// TextToLong against a reference of its rule that builds the number in 64
// bits and reduces it by hand, so the two share no arithmetic.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "tool/reset.h"

namespace {

constexpr int64_t kTwoTo32 = int64_t{1} << 32;
constexpr int64_t kTwoTo31 = int64_t{1} << 31;

bool IsSpace(uint8_t c) { return c == 32 || (c >= 9 && c <= 13); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

int32_t Reference(const uint8_t* p, size_t n) {
  size_t i = 0;
  while (i < n && IsSpace(p[i])) ++i;
  bool negative = false;
  if (i < n && (p[i] == '+' || p[i] == '-')) {
    negative = p[i] == '-';
    ++i;
  }
  int64_t v = 0;
  for (; i < n && IsDigit(p[i]); ++i) v = (v * 10 + (p[i] - '0')) % kTwoTo32;
  if (negative) v = (kTwoTo32 - v) % kTwoTo32;
  return static_cast<int32_t>(v >= kTwoTo31 ? v - kTwoTo32 : v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(tool::TextToLong(text) == Reference(data, size));
  return 0;
}
