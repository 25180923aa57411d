#include "tool/json_lines.h"

#include <charconv>
#include <cstring>

#include "platform/names.h"
#include "platform/word_at_a_time.h"

namespace tool {
namespace {

constexpr std::string_view kStateNames[kAreaStates] = {
    "read",    "missing",     "cannot be read", "would be written", "holds",
    "written", "not written", "not closed",     "cannot be opened",
};

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The bytes that go out as they are inside a JSON string: printable ASCII
// other than the quote and the backslash. A table, since every byte of
// every name is looked up.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (size_t c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();
bool IsPlain(unsigned char c) { return kPlain[c]; }

// Whether the eight bytes of `w` all are plain, by the ASCII helpers' lane
// tests (a byte's lane carries into no other).
bool AllPlain(uint64_t w) {
  using platform::word_at_a_time::kHigh;
  using platform::word_at_a_time::LanesIn;
  return (LanesIn(w, 0x20, 0x7F) & ~LanesIn(w, '"', '"') &
          ~LanesIn(w, '\\', '\\')) == kHigh;
}

// The writers below put their text at `p` and return the end of it; the
// caller has made room for the most each can write. A line is built with
// one growth of its string and the pieces written into it: an append per
// piece costs more than the pieces, and a hub's run writes a line per area.

// The most PutQuoted writes: every byte as \u00XX, and the quotes.
size_t QuotedBound(std::string_view bytes) { return 6 * bytes.size() + 2; }
size_t QuotedBound(const std::optional<std::string_view>& v) {
  return v ? QuotedBound(*v) : 4;  // null
}
constexpr size_t kNumberBound = 20;  // UINT64_MAX

char* Put(char* p, std::string_view text) {
  std::memcpy(p, text.data(), text.size());
  return p + text.size();
}

char* PutUnsigned(char* p, uint64_t v) {
  // Most numbers of an area's line are a digit or two: a count of 0, a line
  // number's tail aside.
  if (v < 10) {
    *p = static_cast<char>('0' + v);
    return p + 1;
  }
  return std::to_chars(p, p + kNumberBound, v).ptr;
}

char* PutEscapedByte(char* p, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
  return Put(p, {escaped, sizeof escaped});
}

// The two-byte escape of a byte that has one, or null.
const char* ShortEscape(unsigned char c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return nullptr;
  }
}

char* PutQuoted(char* p, std::string_view bytes) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = in + bytes.size();
  *p++ = '"';
  while (in != end) {
    // Paths and tags are mostly plain: their bytes go out eight at a time,
    // each word copied as it is checked, then one at a time.
    for (uint64_t w; end - in >= 8; in += 8, p += 8) {
      std::memcpy(&w, in, sizeof w);
      if (!AllPlain(w)) break;
      std::memcpy(p, &w, sizeof w);
    }
    while (in != end && IsPlain(*in)) *p++ = static_cast<char>(*in++);
    if (in == end) break;
    const unsigned char c = *in;
    if (const char* shown = ShortEscape(c)) {
      p = Put(p, {shown, 2});
      ++in;
    } else if (size_t len = c < 0x20 ? 0
                                     : Utf8SequenceLength(
                                           in, static_cast<size_t>(end - in));
               len > 0) {
      p = Put(p, {reinterpret_cast<const char*>(in), len});
      in += len;
    } else {
      p = PutEscapedByte(p, c);
      ++in;
    }
  }
  *p++ = '"';
  return p;
}

char* PutOptionalQuoted(char* p, const std::optional<std::string_view>& v) {
  return v ? PutQuoted(p, *v) : Put(p, "null");
}

char* PutOptionalNumber(char* p, const std::optional<uint32_t>& v) {
  return v ? PutUnsigned(p, *v) : Put(p, "null");
}

// {"max":M,"skip":S,"days":D}: at most 22 bytes and three numbers.
constexpr size_t kLimitsBound = 22 + 3 * kNumberBound;
char* PutLimits(char* p, const JsonLimits& limits) {
  p = Put(p, "{\"max\":");
  p = PutOptionalNumber(p, limits.max);
  p = Put(p, ",\"skip\":");
  p = PutOptionalNumber(p, limits.skip);
  p = Put(p, ",\"days\":");
  p = PutOptionalNumber(p, limits.days);
  *p++ = '}';
  return p;
}

// Makes room for `bound` bytes at the end of `out`, for `write` to fill
// from the returned start; then cuts `out` to what was written.
template <typename Write>
void AppendWritten(std::string* out, size_t bound, Write write) {
  const size_t old = out->size();
  out->resize(old + bound);
  char* const start = out->data() + old;
  char* const stop = write(start);
  out->resize(old + static_cast<size_t>(stop - start));
}

}  // namespace

std::string_view StateName(AreaState state) {
  return kStateNames[static_cast<size_t>(state)];
}

size_t Utf8SequenceLength(const unsigned char* p, size_t n) {
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  // The lead byte fixes the length and the range of the second byte, which
  // rules out overlong forms (C0, C1, E0 80..9F, F0 80..8F), surrogates
  // (ED A0..BF) and values past U+10FFFF (F4 90.., F5..FF).
  size_t len;
  unsigned char low = 0x80, high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (n < len || p[1] < low || p[1] > high) return 0;
  for (size_t i = 2; i < len; ++i)
    if (!IsContinuation(p[i])) return 0;
  return len;
}

void AppendJsonString(std::string* out, std::string_view bytes) {
  AppendWritten(out, QuotedBound(bytes),
                [bytes](char* p) { return PutQuoted(p, bytes); });
}

size_t AreaObjectBound(const JsonArea& area) {
  // The keys, the state and the punctuation take fewer than 200 bytes.
  constexpr size_t kFixedBound = 200 + 3 * kLimitsBound + 2 * kNumberBound;
  return kFixedBound + QuotedBound(area.tag) + QuotedBound(area.path) +
         QuotedBound(area.file) + area.quoted_config.size() +
         QuotedBound(area.reason);
}

char* PutAreaObject(char* p, const JsonArea& area) {
  p = Put(p, "{\"area\":");
  p = PutQuoted(p, area.tag);
  p = Put(p, ",\"path\":");
  p = PutQuoted(p, area.path);
  p = Put(p, ",\"file\":");
  p = PutOptionalQuoted(p, area.file);
  // "CFG:LINE" as one string, the way the warnings name a line.
  p = Put(p, ",\"line\":");
  p = Put(p, area.quoted_config.empty() ? "\"\"" : area.quoted_config);
  p[-1] = ':';  // the closing quote comes after the number
  p = PutUnsigned(p, area.line);
  p = Put(p, "\",\"state\":\"");
  p = Put(p, StateName(area.state));
  p = Put(p, "\",\"stored\":");
  p = area.stored ? PutLimits(p, *area.stored) : Put(p, "null");
  p = Put(p, ",\"configured\":");
  p = PutLimits(p, area.configured);
  p = Put(p, ",\"messages\":");
  p = PutOptionalNumber(p, area.messages);
  p = Put(p, ",\"reason\":");
  p = PutOptionalQuoted(p, area.reason);
  return Put(p, "}\n");
}

void AppendAreaObject(std::string* out, const JsonArea& area) {
  AppendWritten(out, AreaObjectBound(area),
                [&area](char* p) { return PutAreaObject(p, area); });
}

void AppendRunObject(std::string* out, const JsonRun& run) {
  // The keys, the nine state names and the punctuation take fewer than 400.
  constexpr size_t kFixedBound = 400 + (kAreaStates + 2) * kNumberBound;
  const size_t bound = kFixedBound + QuotedBound(run.mode) +
                       QuotedBound(run.config) + QuotedBound(run.log) +
                       QuotedBound(run.message);
  AppendWritten(out, bound, [&run](char* p) {
    p = Put(p, "{\"end\":true,\"mode\":");
    p = PutQuoted(p, run.mode);
    p = Put(p, ",\"config\":");
    p = PutOptionalQuoted(p, run.config);
    p = Put(p, ",\"log\":");
    p = PutOptionalQuoted(p, run.log);
    p = Put(p, ",\"areas\":");
    p = PutUnsigned(p, run.areas);
    p = Put(p, ",\"counts\":{");
    for (size_t i = 0; i < kAreaStates; ++i) {
      if (i > 0) *p++ = ',';
      *p++ = '"';
      p = Put(p, kStateNames[i]);
      p = Put(p, "\":");
      p = PutUnsigned(p, run.counts[i]);
    }
    p = Put(p, "},\"exit\":");
    p = PutUnsigned(p, run.exit);
    p = Put(p, ",\"message\":");
    p = PutOptionalQuoted(p, run.message);
    return Put(p, "}\n");
  });
}

}  // namespace tool
