#include "tool/json_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tool {
namespace {

std::string Quoted(std::string_view bytes) {
  std::string out;
  AppendJsonString(&out, bytes);
  return out;
}

struct StringCase {
  const char* name;
  std::string_view bytes;
  std::string_view json;
};

// Every invalid form is written byte by byte as \u00XX; what follows a cut
// sequence is read afresh.
constexpr StringCase kStrings[] = {
    {"empty", "", R"("")"},
    {"plain", "ECHO/ru_talk", R"("ECHO/ru_talk")"},
    {"quote", "a\"b", R"("a\"b")"},
    {"backslash", "C:\\FIDO\\", R"("C:\\FIDO\\")"},
    {"short control escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
    {"other control bytes", std::string_view("\x00\x01\x1f", 3),
     R"("\u0000\u0001\u001f")"},
    {"DEL stays", "\x7f", "\"\x7f\""},
    {"two-byte kept", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
    {"three-byte kept", "\xe2\x82\xac", "\"\xe2\x82\xac\""},
    {"four-byte kept", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
    {"lowest and highest kept", "\xc2\x80\xf4\x8f\xbf\xbf",
     "\"\xc2\x80\xf4\x8f\xbf\xbf\""},
    {"last before surrogates kept", "\xed\x9f\xbf", "\"\xed\x9f\xbf\""},
    {"first after surrogates kept", "\xee\x80\x80", "\"\xee\x80\x80\""},
    {"Latin-1 byte", "Z\xfcrich", R"("Z\u00fcrich")"},
    {"lone continuation", "\x80\xbf", R"("\u0080\u00bf")"},
    {"overlong two-byte C0", "\xc0\xaf", R"("\u00c0\u00af")"},
    {"overlong two-byte C1", "\xc1\xbf", R"("\u00c1\u00bf")"},
    {"overlong three-byte", "\xe0\x80\xaf", R"("\u00e0\u0080\u00af")"},
    {"overlong four-byte", "\xf0\x8f\xbf\xbf", R"("\u00f0\u008f\u00bf\u00bf")"},
    {"surrogate", "\xed\xa0\x80", R"("\u00ed\u00a0\u0080")"},
    {"past U+10FFFF", "\xf4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")"},
    {"F5 lead", "\xf5\x80\x80\x80", R"("\u00f5\u0080\u0080\u0080")"},
    {"FF byte", "\xff", R"("\u00ff")"},
    {"two-byte cut by the end", "a\xc3", R"("a\u00c3")"},
    {"three-byte cut by the end", "\xe2\x82", R"("\u00e2\u0082")"},
    {"four-byte cut by the end", "\xf0\x9f\x98", R"("\u00f0\u009f\u0098")"},
    {"three-byte cut by ASCII", "\xe2\x82z", R"("\u00e2\u0082z")"},
    {"cut by a quote", "\xc3\"", R"("\u00c3\"")"},
    {"cut by a valid lead", "\xe2\xc3\xa9", "\"\\u00e2\xc3\xa9\""},
};

TEST(JsonLinesTest, StringEscapes) {
  for (const StringCase& c : kStrings)
    EXPECT_EQ(Quoted(c.bytes), c.json) << c.name;
}

// Plain bytes go out eight at a time: every byte at every place of inputs
// up to three words long, among plain bytes, comes out as it does alone.
TEST(JsonLinesTest, EveryByteAtEveryPlaceAmongPlainBytes) {
  for (size_t size = 1; size <= 24; ++size) {
    for (size_t at = 0; at < size; ++at) {
      for (int b = 0; b < 256; ++b) {
        std::string in(size, 'a');
        in[at] = static_cast<char>(b);
        std::string alone = Quoted(std::string(1, static_cast<char>(b)));
        alone = alone.substr(1, alone.size() - 2);
        const std::string want = "\"" + std::string(at, 'a') + alone +
                                 std::string(size - at - 1, 'a') + "\"";
        ASSERT_EQ(Quoted(in), want)
            << "byte " << b << " at " << at << " of " << size;
      }
    }
  }
}

// The validity rule against a plain statement of it: a code point decoded
// the long way, checked for its range, and its encoding length matched.
size_t PlainSequenceLength(const unsigned char* p, size_t n) {
  if (p[0] < 0x80) return 1;
  size_t len = p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC0 ? 2 : 0;
  if (len == 0 || p[0] >= 0xF8 || n < len) return 0;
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

TEST(JsonLinesTest, SequenceLengthMatchesThePlainRuleForEveryLeadAndSecond) {
  unsigned char buf[4];
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      for (unsigned char rest : {0x80, 0xBF, 0x41}) {
        buf[0] = static_cast<unsigned char>(a);
        buf[1] = static_cast<unsigned char>(b);
        buf[2] = buf[3] = rest;
        for (size_t n = 1; n <= 4; ++n)
          ASSERT_EQ(Utf8SequenceLength(buf, n), PlainSequenceLength(buf, n))
              << std::hex << a << " " << b << " " << int{rest} << " n=" << n;
      }
    }
  }
}

TEST(JsonLinesTest, AreaObjectKeysInOrderWithNulls) {
  JsonArea area;
  area.tag = "RU.TALK";
  area.path = "echo/Ru_Talk";
  area.quoted_config = "\"/etc/squish.cfg\"";
  area.line = 12;
  area.state = AreaState::kMissing;
  area.configured = {500, std::nullopt, 30};
  std::string out;
  AppendAreaObject(&out, area);
  EXPECT_EQ(out,
            R"({"area":"RU.TALK","path":"echo/Ru_Talk","file":null,)"
            R"("line":"/etc/squish.cfg:12","state":"missing","stored":null,)"
            R"("configured":{"max":500,"skip":null,"days":30},)"
            R"("messages":null,"reason":null})"
            "\n");

  area.file = "echo/ru_talk.sqd";
  const std::string quoted = Quoted("a\"b\xff");
  area.quoted_config = quoted;
  area.state = AreaState::kCannotBeOpened;
  area.stored = JsonLimits{4294967295u, 65536, 65535};
  area.messages = 0;
  area.reason = "header check 3 failed";
  out.clear();
  AppendAreaObject(&out, area);
  EXPECT_EQ(out, R"({"area":"RU.TALK","path":"echo/Ru_Talk",)"
                 R"("file":"echo/ru_talk.sqd","line":"a\"b\u00ff:12",)"
                 R"("state":"cannot be opened",)"
                 R"("stored":{"max":4294967295,"skip":65536,"days":65535},)"
                 R"("configured":{"max":500,"skip":null,"days":30},)"
                 R"("messages":0,"reason":"header check 3 failed"})"
                 "\n");
}

TEST(JsonLinesTest, EveryStateHasItsName) {
  constexpr std::string_view kNames[] = {
      "read",    "missing",     "cannot be read", "would be written", "holds",
      "written", "not written", "not closed",     "cannot be opened"};
  static_assert(std::size(kNames) == kAreaStates);
  for (size_t i = 0; i < kAreaStates; ++i)
    EXPECT_EQ(StateName(static_cast<AreaState>(i)), kNames[i]) << i;
}

TEST(JsonLinesTest, RunObjectCountsEveryStateInOrder) {
  JsonRun run;
  run.mode = "reset";
  run.config = "squish.cfg";
  run.areas = 3;
  run.counts[static_cast<size_t>(AreaState::kWritten)] = 2;
  run.counts[static_cast<size_t>(AreaState::kCannotBeOpened)] = 1;
  run.exit = 3;
  run.message = "Error opening the message area";
  std::string out;
  AppendRunObject(&out, run);
  EXPECT_EQ(out,
            R"({"end":true,"mode":"reset","config":"squish.cfg","log":null,)"
            R"("areas":3,"counts":{"read":0,"missing":0,"cannot be read":0,)"
            R"("would be written":0,"holds":0,"written":2,"not written":0,)"
            R"("not closed":0,"cannot be opened":1},"exit":3,)"
            R"("message":"Error opening the message area"})"
            "\n");
}

}  // namespace
}  // namespace tool
