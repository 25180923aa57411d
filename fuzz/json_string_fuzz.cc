// The JSON string writer on any bytes: the output must be valid UTF-8 (by a
// decoder of its own that computes each code point), must be one JSON string
// by the grammar, and must give back the input: a \u00XX escape stands for
// the byte XX, and everything else for its own bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "tool/json_lines.h"

namespace {

// The length of the valid UTF-8 sequence at p, decoded the long way, or 0.
size_t ValidLength(const uint8_t* p, size_t n) {
  if (p[0] < 0x80) return 1;
  size_t len = p[0] >= 0xF8   ? 0
               : p[0] >= 0xF0 ? 4
               : p[0] >= 0xE0 ? 3
               : p[0] >= 0xC0 ? 2
                              : 0;
  if (len == 0 || n < len) return 0;
  uint32_t cp = p[0] & (0x7Fu >> len);
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (p[i] & 0x3Fu);
  }
  const size_t shortest = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
  if (shortest != len || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return len;
}

int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string out;
  tool::AppendJsonString(&out, input);
  const auto* p = reinterpret_cast<const uint8_t*>(out.data());
  const size_t n = out.size();

  for (size_t i = 0; i < n;) {
    const size_t len = ValidLength(p + i, n - i);
    FUZZ_CHECK(len > 0);
    i += len;
  }

  FUZZ_CHECK(n >= 2 && p[0] == '"' && p[n - 1] == '"');
  std::string back;
  size_t i = 1;
  while (i < n - 1) {
    const uint8_t c = p[i];
    FUZZ_CHECK(c >= 0x20 && c != '"');
    if (c != '\\') {
      back.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    FUZZ_CHECK(i + 1 < n - 1);
    const uint8_t e = p[i + 1];
    const std::string_view simple = "\"\\/bfnrt";
    const std::string_view meant = "\"\\/\b\f\n\r\t";
    if (const size_t at = simple.find(static_cast<char>(e));
        at != std::string_view::npos) {
      back.push_back(meant[at]);
      i += 2;
      continue;
    }
    FUZZ_CHECK(e == 'u' && i + 6 <= n - 1);
    int value = 0;
    for (size_t k = 2; k < 6; ++k) {
      const int h = HexValue(p[i + k]);
      FUZZ_CHECK(h >= 0);
      value = value * 16 + h;
    }
    // The writer escapes single bytes only.
    FUZZ_CHECK(value <= 0xFF);
    back.push_back(static_cast<char>(value));
    i += 6;
  }
  FUZZ_CHECK(i == n - 1);
  FUZZ_CHECK(back == input);
  return 0;
}
