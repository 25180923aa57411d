#include "tool/config_scan.h"

#include <algorithm>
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

// The tokens of a line, separated by runs of blanks and tabs, each looked at
// once. A token's end is found by memchr (string_view::find), which outruns
// a loop over the bytes of a path; a tab is looked for again only once the
// scan has passed the last one found, so a line without tabs is searched for
// them once.
class Tokens {
 public:
  Tokens(std::string_view line, size_t pos)
      : line_(line), pos_(pos), tab_(Find('\t', pos)) {}

  bool AtEnd() const { return pos_ == line_.size(); }
  // The first byte of the next token; only when not AtEnd.
  char Peek() const { return line_[pos_]; }
  // From the next token to the end of the line, blanks and all.
  std::string_view Rest() const { return line_.substr(pos_); }

  // The next token; the position moves on to the token after it, or the end.
  std::string_view Next() {
    const size_t start = pos_;
    if (tab_ < start) tab_ = Find('\t', start);
    const size_t end = std::min(Find(' ', start), tab_);
    pos_ = SkipBlanks(line_, end);
    return line_.substr(start, end - start);
  }

 private:
  size_t Find(char c, size_t from) const {
    return std::min(line_.find(c, from), line_.size());
  }

  std::string_view line_;
  size_t pos_;
  size_t tab_;  // the first tab at or after the last search, or the end
};

// A limit flag's token and the value after its letter.
struct UsedFlag {
  std::string_view token;
  std::string_view value;
};

// The limit flags of an area, each the last of its letter: the one whose
// value is used.
struct LimitTokens {
  UsedFlag skip;
  UsedFlag max;
  UsedFlag days;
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
      used->days = {token, value};
      break;
    case 'M':
      AssignCapitals(&entry->maxText, value);
      used->max = {token, value};
      break;
    case 'S':
      AssignCapitals(&entry->skipText, value);
      used->skip = {token, value};
      break;
    default:
      break;
  }
}

void WarnMisread(std::string_view token, uint32_t read, const LinePlace& place,
                 ScanTarget& target) {
  std::string text;
  text.append(place.file)
      .append(":")
      .append(std::to_string(place.line))
      .append(": ")
      .append(Capitals(token))
      .append(" is read as ")
      .append(std::to_string(read));
  target.Warn(text);
}

void WarnIfMisread(const UsedFlag& flag, bool sixteen_bits,
                   const LinePlace& place, ScanTarget& target) {
  if (flag.token.empty()) return;
  if (std::optional<uint32_t> read = MisreadValue(flag.value, sixteen_bits))
    WarnMisread(flag.token, *read, place, target);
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
  Tokens tokens(line, pos);
  tokens.Next();  // the keyword
  if (tokens.AtEnd()) return;
  tokens.Next();  // the tag
  if (tokens.AtEnd()) return;
  AreaEntry& entry = buffers->entry;
  AssignCapitals(&entry.path, tokens.Next());
  ClearFlags(&entry);
  LimitTokens used;
  while (!tokens.AtEnd() && tokens.Peek() == '-')
    ApplyFlag(tokens.Next(), settings, &entry, &used);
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
  const ValueText v = ReadValue(text);
  const uint32_t limit = sixteen_bits ? UINT16_MAX : UINT32_MAX;
  const bool misread =
      !v.plain || v.wide || v.digits > limit || (v.negative && v.digits > 1);
  if (!misread) return std::nullopt;
  const uint32_t value = v.negative ? 0u - v.digits : v.digits;
  return sixteen_bits ? value & 0xFFFFu : value;
}

void ScanLine(std::string_view line, const LinePlace& place,
              const RunSettings& settings, ScanTarget& target,
              ScanBuffers* buffers) {
  // Lines are terminated strings: nothing after a NUL byte is seen.
  line = line.substr(0, line.find('\n'));
  line = line.substr(0, line.find('\0'));
  size_t pos = SkipBlanks(line, 0);
  if (pos == line.size() || line[pos] == ';') return;
  if (!target.LogIsOpen() && StartsWith(line, pos, "LOGFILE")) {
    Tokens tokens(line, pos);
    tokens.Next();  // the keyword
    std::string_view written = tokens.Rest();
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
