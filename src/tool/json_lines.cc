#include "tool/json_lines.h"

#include <charconv>

namespace tool {
namespace {

constexpr std::string_view kStateNames[kAreaStates] = {
    "read",    "missing",     "cannot be read", "would be written", "holds",
    "written", "not written", "not closed",     "cannot be opened",
};

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// A byte that goes out as it is inside a JSON string: printable ASCII
// other than the quote and the backslash.
bool IsPlain(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

void AppendEscapedByte(std::string* out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
  out->append(escaped, sizeof escaped);
}

void AppendUnsigned(std::string* out, uint64_t v) {
  char digits[20];
  const char* end = std::to_chars(digits, digits + sizeof digits, v).ptr;
  out->append(digits, static_cast<size_t>(end - digits));
}

void AppendOptionalNumber(std::string* out, const std::optional<uint32_t>& v) {
  if (v)
    AppendUnsigned(out, *v);
  else
    out->append("null");
}

void AppendOptionalString(std::string* out,
                          const std::optional<std::string_view>& v) {
  if (v)
    AppendJsonString(out, *v);
  else
    out->append("null");
}

void AppendLimits(std::string* out, const JsonLimits& limits) {
  out->append("{\"max\":");
  AppendOptionalNumber(out, limits.max);
  out->append(",\"skip\":");
  AppendOptionalNumber(out, limits.skip);
  out->append(",\"days\":");
  AppendOptionalNumber(out, limits.days);
  out->push_back('}');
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
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  out->push_back('"');
  while (p != end) {
    // Paths and tags are mostly plain: they go out in runs.
    const auto* run = p;
    while (p != end && IsPlain(*p)) ++p;
    if (p != run)
      out->append(reinterpret_cast<const char*>(run),
                  static_cast<size_t>(p - run));
    if (p == end) break;
    const unsigned char c = *p;
    switch (c) {
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      case '\b':
        out->append("\\b");
        break;
      case '\f':
        out->append("\\f");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '\t':
        out->append("\\t");
        break;
      default:
        if (c < 0x20) {
          AppendEscapedByte(out, c);
        } else if (size_t len =
                       Utf8SequenceLength(p, static_cast<size_t>(end - p));
                   len > 0) {
          out->append(reinterpret_cast<const char*>(p), len);
          p += len;
          continue;
        } else {
          AppendEscapedByte(out, c);
        }
        break;
    }
    ++p;
  }
  out->push_back('"');
}

void AppendAreaObject(std::string* out, const JsonArea& area) {
  out->append("{\"area\":");
  AppendJsonString(out, area.tag);
  out->append(",\"path\":");
  AppendJsonString(out, area.path);
  out->append(",\"file\":");
  AppendOptionalString(out, area.file);
  // "CFG:LINE" as one string, the way the warnings name a line.
  out->append(",\"line\":");
  AppendJsonString(out, area.config);
  out->back() = ':';  // the closing quote comes after the number
  AppendUnsigned(out, area.line);
  out->push_back('"');
  out->append(",\"state\":\"").append(StateName(area.state));
  out->append("\",\"stored\":");
  if (area.stored)
    AppendLimits(out, *area.stored);
  else
    out->append("null");
  out->append(",\"configured\":");
  AppendLimits(out, area.configured);
  out->append(",\"messages\":");
  AppendOptionalNumber(out, area.messages);
  out->append(",\"reason\":");
  AppendOptionalString(out, area.reason);
  out->append("}\n");
}

void AppendRunObject(std::string* out, const JsonRun& run) {
  out->append("{\"end\":true,\"mode\":");
  AppendJsonString(out, run.mode);
  out->append(",\"config\":");
  AppendOptionalString(out, run.config);
  out->append(",\"log\":");
  AppendOptionalString(out, run.log);
  out->append(",\"areas\":");
  AppendUnsigned(out, run.areas);
  out->append(",\"counts\":{");
  for (size_t i = 0; i < kAreaStates; ++i) {
    if (i > 0) out->push_back(',');
    out->push_back('"');
    out->append(kStateNames[i]).append("\":");
    AppendUnsigned(out, run.counts[i]);
  }
  out->append("},\"exit\":");
  AppendUnsigned(out, run.exit);
  out->append(",\"message\":");
  AppendOptionalString(out, run.message);
  out->append("}\n");
}

}  // namespace tool
