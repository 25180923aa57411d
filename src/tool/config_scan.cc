#include "tool/config_scan.h"

#include <cstdlib>

#include "platform/names.h"
#include "tool/reset.h"

namespace tool {
namespace {

constexpr std::string_view kAreaKeywords[] = {
    "NETAREA", "ECHOAREA", "LOCALAREA", "DUPEAREA", "BADAREA"};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// `word` (in capitals) stands at pos, in any case.
bool StartsWith(std::string_view line, size_t pos, std::string_view word) {
  if (line.size() - pos < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (platform::AsciiUpper(line[pos + i]) != word[i]) return false;
  return true;
}

std::string Capitals(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = platform::AsciiUpper(c);
  return s;
}

// Capitals into `to`, whose buffer stays.
void AssignCapitals(std::string* to, std::string_view text) {
  to->assign(text);
  for (char& c : *to) c = platform::AsciiUpper(c);
}

size_t SkipBlanks(std::string_view line, size_t pos) {
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  return pos;
}

// The token at pos: up to the next blank or tab, or the end of the line.
std::string_view TokenAt(std::string_view line, size_t pos) {
  size_t end = pos;
  while (end < line.size() && !IsBlank(line[end])) ++end;
  return line.substr(pos, end - pos);
}

// The start of the token after the one at pos; at the end of the line, that
// end.
size_t NextToken(std::string_view line, size_t pos) {
  return SkipBlanks(line, pos + TokenAt(line, pos).size());
}

// The limit flags of an area, each the last of its letter: the one whose
// value is used.
struct LimitTokens {
  std::string_view skip;
  std::string_view max;
  std::string_view days;
};

void ApplyFlag(std::string_view token, const RunSettings& settings,
               AreaEntry* entry, LimitTokens* used) {
  size_t i = 1;  // past the "-"
  if (i < token.size() && token[i] == '$') {
    ++entry->squishMarks;
    ++i;
  }
  if (i >= token.size()) return;  // no letter
  std::string_view value = token.substr(i + 1);
  switch (platform::AsciiUpper(token[i])) {
    case '0':
      if (settings.skipPassthrough) ++entry->passthroughMarks;
      break;
    case 'D':
      AssignCapitals(&entry->daysText, value);
      used->days = token;
      break;
    case 'M':
      AssignCapitals(&entry->maxText, value);
      used->max = token;
      break;
    case 'S':
      AssignCapitals(&entry->skipText, value);
      used->skip = token;
      break;
    default:
      break;
  }
}

// A used flag names its letter's value: the text after the letter.
void WarnIfMisread(std::string_view token, bool sixteen_bits,
                   const LinePlace& place, ScanTarget& target) {
  if (token.empty()) return;
  std::string_view value =
      token.substr(token.size() > 1 && token[1] == '$' ? 3 : 2);
  std::optional<uint32_t> read = MisreadValue(value, sixteen_bits);
  if (!read) return;
  std::string text;
  text.append(place.file)
      .append(":")
      .append(std::to_string(place.line))
      .append(": ")
      .append(Capitals(token))
      .append(" is read as ")
      .append(std::to_string(*read));
  target.Warn(text);
}

// An area's fields as a fresh AreaEntry has them, the path aside: each
// value "0".
void ClearFlags(AreaEntry* entry) {
  for (std::string* text :
       {&entry->skipText, &entry->maxText, &entry->daysText})
    text->assign(1, '0');
  entry->squishMarks = 0;
  entry->passthroughMarks = 0;
}

void ScanArea(std::string_view line, size_t pos, const LinePlace& place,
              const RunSettings& settings, ScanTarget& target,
              ScanBuffers* buffers) {
  const size_t end = line.size();
  pos = NextToken(line, pos);  // past the keyword
  if (pos == end) return;
  pos = NextToken(line, pos);  // past the tag
  if (pos == end) return;
  AreaEntry& entry = buffers->entry;
  AssignCapitals(&entry.path, TokenAt(line, pos));
  ClearFlags(&entry);
  pos = NextToken(line, pos);
  LimitTokens used;
  while (pos < end && line[pos] == '-') {
    ApplyFlag(TokenAt(line, pos), settings, &entry, &used);
    pos = NextToken(line, pos);
  }
  if (entry.squishMarks == 0 || entry.passthroughMarks > 0) return;
  WarnIfMisread(used.skip, true, place, target);
  WarnIfMisread(used.max, false, place, target);
  WarnIfMisread(used.days, true, place, target);
  std::string& name_line = buffers->name_line;
  name_line.assign("   ").append(entry.path).push_back('\n');
  target.PrintAndLog(name_line);
  target.ProcessArea(entry);
}

}  // namespace

std::optional<uint32_t> MisreadValue(std::string_view text, bool sixteen_bits) {
  const ValueText v = SplitValue(text);
  // Counted far enough to tell 32 bits from more; the digits beyond change
  // nothing of that.
  uint64_t magnitude = 0;
  for (char c : v.digits)
    if (magnitude <= UINT32_MAX)
      magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
  const uint64_t limit = sixteen_bits ? UINT16_MAX : UINT32_MAX;
  const bool misread = v.digits.empty() || !v.rest.empty() ||
                       magnitude > limit || (v.negative && magnitude > 1);
  if (!misread) return std::nullopt;
  uint32_t value = static_cast<uint32_t>(TextToLong(text));
  return sixteen_bits ? value & 0xFFFFu : value;
}

void ScanLine(std::string_view line, const LinePlace& place,
              const RunSettings& settings, ScanTarget& target,
              ScanBuffers* buffers) {
  // Lines are terminated strings: nothing after a NUL byte is seen. One
  // pass over the bytes, where find_first_of searches its set for each.
  size_t stop = 0;
  while (stop < line.size() && line[stop] != '\n' && line[stop] != '\0') ++stop;
  line = line.substr(0, stop);
  size_t pos = SkipBlanks(line, 0);
  if (pos == line.size() || line[pos] == ';') return;
  if (!target.LogIsOpen() && StartsWith(line, pos, "LOGFILE")) {
    std::string_view written = line.substr(NextToken(line, pos));
    target.OpenLog(Capitals(written), written);
    return;
  }
  for (std::string_view keyword : kAreaKeywords) {
    if (StartsWith(line, pos, keyword)) {
      ScanArea(line, pos, place, settings, target, buffers);
      return;
    }
  }
}

std::optional<ScanFailure> ScanConfig(platform::TextReader& config,
                                      std::string_view file,
                                      const RunSettings& settings,
                                      ScanTarget& target) {
  using Status = platform::TextReader::Status;
  LinePlace place{file, 0};
  ScanBuffers buffers;
  std::string_view line;
  for (;;) {
    switch (config.ReadLine(&line)) {
      case Status::kLine:
        ++place.line;
        target.BeforeLine();
        ScanLine(line, place, settings, target, &buffers);
        break;
      case Status::kEnd:
        return std::nullopt;
      case Status::kChanged:
        return ScanFailure{
            "Squish configuration file changed while it was read",
            std::string(file) + ": changed while it was read"};
      case Status::kFailed:
        return ScanFailure{
            "Squish configuration file could not be read",
            std::string(file) + ": " + platform::ErrorText(config.error())};
    }
  }
}

LocatedConfig OpenConfig() {
  auto value = [](const char* name) -> std::optional<std::string_view> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string_view(v);
  };
  return LocateConfig(value("SQUISH"), value("PATH"));
}

}  // namespace tool
