// Byte scans done eight bytes at a time, for the names and lines a hub's run
// goes through per area: ASCII case, the last separator of a name, a hash of
// a key.
//
// The trick: a word of eight bytes is read with memcpy (no alignment needed)
// and each byte is worked on in its own lane. A byte's low seven bits plus a
// bias of at most 0x80 never carry out of the byte, so the high bit of each
// lane answers a question about that byte alone ("is it in first..last",
// "is it zero") and the byte order of the machine does not matter; only
// where a lane's place is turned back into a position (AfterLastOf) does
// it, and there the scan takes the little-endian path or the plain one.
// Texts shorter than a word go byte by byte; a longer text's last word ends
// the text, overlapping bytes already done. Each function has the plain
// version it must equal beside it or in its test.
#ifndef ARLIMAT_PLATFORM_WORD_AT_A_TIME_H_
#define ARLIMAT_PLATFORM_WORD_AT_A_TIME_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace platform {

// ASCII letters only; other bytes stay as they are. Inline: the config
// scanner and the lookup call them for every character.
inline char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
inline char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

namespace word_at_a_time {

inline constexpr uint64_t kEach = ~uint64_t{0} / 255;  // 0x0101...01
inline constexpr uint64_t kHigh = kEach * 0x80;        // 0x8080...80

// The high bit of every byte of `w` that lies in first..last, both below
// 0x80; a byte with its high bit set is in no such range.
constexpr uint64_t LanesIn(uint64_t w, char first, char last) {
  const uint64_t low = w & ~kHigh;
  const uint64_t from_first =
      low + kEach * (0x80u - static_cast<uint8_t>(first));
  const uint64_t past_last = low + kEach * (0x7Fu - static_cast<uint8_t>(last));
  return from_first & ~past_last & ~w & kHigh;
}

// The high bit of every byte of `w` that is zero.
constexpr uint64_t ZeroLanes(uint64_t w) {
  constexpr uint64_t kLow = kEach * 0x7F;
  return ~(((w & kLow) + kLow) | w | kLow);
}

// `op` on each word of the n >= 8 bytes at p; the last word ends the text,
// over bytes already done, so `op` must leave a word it did as it is.
// Stops early, with true, where `op` says so. Always inlined: it is the
// inner loop of every fold of a name the lookup opens.
template <typename Op>
[[gnu::always_inline]] inline bool EachWord(const char* p, size_t n, Op op) {
  uint64_t w;
  size_t at = 0;
  for (; at + sizeof w < n; at += sizeof w) {
    std::memcpy(&w, p + at, sizeof w);
    if (op(w, at)) return true;
  }
  std::memcpy(&w, p + n - sizeof w, sizeof w);
  return op(w, n - sizeof w);
}

// Where the text after the last `a` or `b` in `s` starts; 0 when neither is
// there. The scan goes back from the end: names end in a base's name.
inline size_t AfterLastOf(std::string_view s, char a, char b) {
  const char* p = s.data();
  size_t end = s.size();
  if constexpr (std::endian::native == std::endian::little) {
    for (uint64_t w; end >= sizeof w; end -= sizeof w) {
      std::memcpy(&w, p + end - sizeof w, sizeof w);
      const uint64_t lanes = ZeroLanes(w ^ (kEach * static_cast<uint8_t>(a))) |
                             ZeroLanes(w ^ (kEach * static_cast<uint8_t>(b)));
      // The highest lane is the byte nearest the end.
      if (lanes != 0)
        return end - sizeof w +
               static_cast<size_t>(63 - std::countl_zero(lanes)) / 8 + 1;
    }
  }
  while (end > 0 && p[end - 1] != a && p[end - 1] != b) --end;
  return end;
}

// A hash of `s` for the lookup's maps and the listings' marks, which keep
// it: each word mixed in by a multiply and a shift, enough where the maps
// compare keys anyway. A text shorter than a word is one word, its bytes in
// their order.
inline size_t HashWords(std::string_view s) {
  constexpr uint64_t kMul = 0x9e3779b97f4a7c15;
  const char* p = s.data();
  const size_t n = s.size();
  uint64_t h = n * kMul;
  uint64_t w;
  if (n < sizeof w) {
    w = 0;
    for (size_t i = 0; i < n; ++i)
      w = w << 8 | static_cast<unsigned char>(p[i]);
    h = (h ^ w) * kMul;
  } else {
    for (size_t at = 0;; at += sizeof w) {
      if (at > n - sizeof w) at = n - sizeof w;
      std::memcpy(&w, p + at, sizeof w);
      h = (h ^ w) * kMul;
      h ^= h >> 29;
      if (at == n - sizeof w) break;
    }
  }
  return static_cast<size_t>(h ^ h >> 32);
}

}  // namespace word_at_a_time

// AsciiLower of each of the n bytes at p, in place.
inline void AsciiLowerInPlace(char* p, size_t n) {
  if (n < sizeof(uint64_t)) {
    for (size_t i = 0; i < n; ++i) p[i] = AsciiLower(p[i]);
    return;
  }
  word_at_a_time::EachWord(p, n, [p](uint64_t w, size_t at) {
    w |= word_at_a_time::LanesIn(w, 'A', 'Z') >> 2;  // high bit -> 0x20
    std::memcpy(p + at, &w, sizeof w);
    return false;
  });
}

// AsciiUpper of each of the n bytes at p, in place.
inline void AsciiUpperInPlace(char* p, size_t n) {
  if (n < sizeof(uint64_t)) {
    for (size_t i = 0; i < n; ++i) p[i] = AsciiUpper(p[i]);
    return;
  }
  word_at_a_time::EachWord(p, n, [p](uint64_t w, size_t at) {
    w ^= word_at_a_time::LanesIn(w, 'a', 'z') >> 2;  // 0x20 off a small one
    std::memcpy(p + at, &w, sizeof w);
    return false;
  });
}

// Whether `s` holds an ASCII capital.
inline bool HasAsciiUpper(std::string_view s) {
  if (s.size() < sizeof(uint64_t)) {
    for (char c : s)
      if (c >= 'A' && c <= 'Z') return true;
    return false;
  }
  return word_at_a_time::EachWord(s.data(), s.size(), [](uint64_t w, size_t) {
    return word_at_a_time::LanesIn(w, 'A', 'Z') != 0;
  });
}

}  // namespace platform

#endif  // ARLIMAT_PLATFORM_WORD_AT_A_TIME_H_
