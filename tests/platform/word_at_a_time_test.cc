#include "platform/word_at_a_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
namespace {

// The plain versions, a byte at a time, that the word scans must equal.

bool PlainHasAsciiUpper(std::string_view s) {
  for (char c : s)
    if (c >= 'A' && c <= 'Z') return true;
  return false;
}

size_t PlainAfterLastOf(std::string_view s, char a, char b) {
  size_t end = s.size();
  while (end > 0 && s[end - 1] != a && s[end - 1] != b) --end;
  return end;
}

// HashWords with each word put together from its bytes in the machine's
// order, and the overlap of the last word spelt out.
size_t PlainHashWords(std::string_view s) {
  constexpr uint64_t kMul = 0x9e3779b97f4a7c15;
  const size_t n = s.size();
  auto byte = [&s](size_t i) { return uint64_t{static_cast<uint8_t>(s[i])}; };
  uint64_t h = n * kMul;
  if (n < 8) {
    uint64_t w = 0;
    for (size_t i = 0; i < n; ++i) w = w << 8 | byte(i);
    h = (h ^ w) * kMul;
    return static_cast<size_t>(h ^ h >> 32);
  }
  std::vector<size_t> starts;
  for (size_t at = 0; at + 8 < n; at += 8) starts.push_back(at);
  starts.push_back(n - 8);
  for (size_t at : starts) {
    uint64_t w = 0;
    for (size_t k = 0; k < 8; ++k) {
      const size_t shift =
          std::endian::native == std::endian::little ? 8 * k : 8 * (7 - k);
      w |= byte(at + k) << shift;
    }
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  }
  return static_cast<size_t>(h ^ h >> 32);
}

// Texts of every length up to two words and a byte, at every alignment to a
// word, over each background, with every byte value at every position.
constexpr size_t kMaxLength = 17;
constexpr size_t kAlignments = 8;
constexpr char kCanary = '\x5A';
constexpr size_t kSpace = kMaxLength + kAlignments + 8;
// What a scan gives for a text, as bytes to compare.
using Answer = std::array<char, kSpace>;
const char* const kBackgrounds[] = {"a", "/", "\x80", "aZ\\z"};

// Calls check(text, describe) for each text; the text lies in a buffer of
// canary bytes, which the in-place scans must leave alone.
template <typename Check>
void ForEachText(Check check) {
  alignas(8) char buffer[kSpace];
  for (const char* background : kBackgrounds) {
    const size_t period = std::max<size_t>(1, std::strlen(background));
    for (size_t n = 0; n <= kMaxLength; ++n) {
      for (size_t align = 0; align < kAlignments; ++align) {
        // A text of no bytes has no position for the byte value; once.
        const size_t positions = n == 0 ? 1 : n;
        for (size_t pos = 0; pos < positions; ++pos) {
          for (int value = 0; value < 256; ++value) {
            std::memset(buffer, kCanary, sizeof buffer);
            char* text = buffer + align;
            for (size_t i = 0; i < n; ++i) text[i] = background[i % period];
            if (n > 0) text[pos] = static_cast<char>(value);
            auto describe = [&] {
              return "length " + std::to_string(n) + ", alignment " +
                     std::to_string(align) + ", byte " + std::to_string(value) +
                     " at " + std::to_string(pos) + ", background " +
                     std::to_string(background[0]);
            };
            if (!check(std::string_view(text, n), describe)) return;
          }
        }
      }
    }
  }
}

// A word scan's answer for a text, and the plain version's, as bytes to
// compare: the in-place ones give the whole buffer around the text.
struct Scan {
  const char* name;
  Answer (*word)(std::string_view text);
  Answer (*plain)(std::string_view text);
};

// `op` applied in place to a copy of `text` in a canary buffer at the same
// alignment; the buffer afterwards.
template <typename Op>
Answer InPlace(std::string_view text, Op op) {
  alignas(8) Answer buffer;
  buffer.fill(kCanary);
  const size_t align = reinterpret_cast<uintptr_t>(text.data()) % 8;
  std::memcpy(buffer.data() + align, text.data(), text.size());
  op(buffer.data() + align, text.size());
  return buffer;
}

Answer Number(size_t n) {
  Answer a{};
  std::memcpy(a.data(), &n, sizeof n);
  return a;
}

const Scan kScans[] = {
    {"AsciiLowerInPlace",
     [](std::string_view t) { return InPlace(t, AsciiLowerInPlace); },
     [](std::string_view t) {
       return InPlace(t, [](char* p, size_t n) {
         for (size_t i = 0; i < n; ++i) p[i] = AsciiLower(p[i]);
       });
     }},
    {"AsciiUpperInPlace",
     [](std::string_view t) { return InPlace(t, AsciiUpperInPlace); },
     [](std::string_view t) {
       return InPlace(t, [](char* p, size_t n) {
         for (size_t i = 0; i < n; ++i) p[i] = AsciiUpper(p[i]);
       });
     }},
    {"HasAsciiUpper",
     [](std::string_view t) { return Number(HasAsciiUpper(t)); },
     [](std::string_view t) { return Number(PlainHasAsciiUpper(t)); }},
    {"AfterLastOf slash or backslash",
     [](std::string_view t) {
       return Number(word_at_a_time::AfterLastOf(t, '/', '\\'));
     },
     [](std::string_view t) { return Number(PlainAfterLastOf(t, '/', '\\')); }},
    {"AfterLastOf NUL or a high byte",
     [](std::string_view t) {
       return Number(word_at_a_time::AfterLastOf(t, '\0', '\xFF'));
     },
     [](std::string_view t) {
       return Number(PlainAfterLastOf(t, '\0', '\xFF'));
     }},
    {"HashWords",
     [](std::string_view t) { return Number(word_at_a_time::HashWords(t)); },
     [](std::string_view t) { return Number(PlainHashWords(t)); }},
};

TEST(WordAtATimeTest, EachScanEqualsItsByteAtATimeVersion) {
  for (const Scan& scan : kScans) {
    SCOPED_TRACE(scan.name);
    ForEachText([&scan](std::string_view text, auto describe) {
      const Answer word = scan.word(text), plain = scan.plain(text);
      if (word == plain) return true;
      ADD_FAILURE() << describe();
      return false;  // one failure per scan says enough
    });
  }
}

// The lanes, each byte value in each lane of a word over each background:
// the high bit of a lane is set exactly where its byte answers.
TEST(WordAtATimeTest, EachLaneAnswersForItsByteAlone) {
  struct Range {
    const char* name;
    char first, last;
  };
  // The ranges the scans use, and the edges of what LanesIn takes.
  const Range ranges[] = {
      {"capitals", 'A', 'Z'},      {"small letters", 'a', 'z'},
      {"printable", 0x20, 0x7F},   {"quote", '"', '"'},
      {"backslash", '\\', '\\'},   {"NUL", 0, 0},
      {"all below 0x80", 0, 0x7F}, {"DEL", 0x7F, 0x7F},
  };
  const uint8_t backgrounds[] = {0x00, 0x41, 0x7F, 0x80, 0xFF};
  for (uint8_t background : backgrounds) {
    for (int lane = 0; lane < 8; ++lane) {
      for (int value = 0; value < 256; ++value) {
        uint8_t bytes[8];
        std::memset(bytes, background, sizeof bytes);
        bytes[lane] = static_cast<uint8_t>(value);
        uint64_t w;
        std::memcpy(&w, bytes, sizeof w);
        // The lanes that must answer, in the same byte order.
        auto expect = [&bytes](auto answers) {
          uint8_t want[8];
          for (int i = 0; i < 8; ++i) want[i] = answers(bytes[i]) ? 0x80 : 0;
          uint64_t lanes;
          std::memcpy(&lanes, want, sizeof lanes);
          return lanes;
        };
        const std::string where = "byte " + std::to_string(value) +
                                  " in lane " + std::to_string(lane) +
                                  " over " + std::to_string(background);
        ASSERT_EQ(word_at_a_time::ZeroLanes(w),
                  expect([](uint8_t b) { return b == 0; }))
            << "ZeroLanes, " << where;
        for (const Range& r : ranges) {
          const auto first = static_cast<uint8_t>(r.first);
          const auto last = static_cast<uint8_t>(r.last);
          ASSERT_EQ(word_at_a_time::LanesIn(w, r.first, r.last),
                    expect([=](uint8_t b) { return b >= first && b <= last; }))
              << "LanesIn " << r.name << ", " << where;
        }
      }
    }
  }
}

}  // namespace
}  // namespace platform
