#include "tool/config_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/names.h"

namespace tool {
namespace {

// No keyword begins another, so the order is free: the most common first.
constexpr std::string_view kAreaKeywords[] = {
    "ECHOAREA", "NETAREA", "LOCALAREA", "DUPEAREA", "BADAREA"};

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

size_t SkipBlanks(std::string_view line, size_t pos) {
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  return pos;
}

// The tokens of a line, separated by runs of blanks and tabs, each looked at
// once. A token's end is found by memchr, which outruns a loop over the
// bytes of a path; a tab is looked for again only once the scan has passed
// the last one found, so a line without tabs is searched for them once.
class Tokens {
 public:
  Tokens(std::string_view line, size_t pos)
      : at_(line.data() + pos),
        end_(line.data() + line.size()),
        tab_(Find('\t', at_)) {}

  bool AtEnd() const { return at_ == end_; }
  // The first byte of the next token; only when not AtEnd.
  char Peek() const { return *at_; }
  // From the next token to the end of the line, blanks and all.
  std::string_view Rest() const { return {at_, Left(at_)}; }

  // Moves on past the token begun, byte by byte: cheaper than a search
  // where only a few bytes are left of it.
  void Pass() {
    while (at_ != end_ && !IsBlank(*at_)) ++at_;
    while (at_ != end_ && IsBlank(*at_)) ++at_;
  }

  // The next token; the position moves on to the token after it, or the end.
  std::string_view Next() {
    const char* const start = at_;
    if (tab_ < start) tab_ = Find('\t', start);
    const char* const stop = std::min(Find(' ', start), tab_);
    // The byte that ends a token is a blank or a tab, or the end.
    at_ = stop == end_ ? end_ : stop + 1;
    while (at_ != end_ && IsBlank(*at_)) ++at_;
    return {start, static_cast<size_t>(stop - start)};
  }

 private:
  size_t Left(const char* from) const {
    return static_cast<size_t>(end_ - from);
  }
  const char* Find(char c, const char* from) const {
    const void* found = std::memchr(from, c, Left(from));
    return found != nullptr ? static_cast<const char*>(found) : end_;
  }

  const char* at_;
  const char* const end_;
  const char* tab_;  // the first tab at or after the last search, or the end
};

// A limit flag's token and the value after its letter; no token while no
// flag of its letter was seen.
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

// A flag's marks are counted as it is seen; a limit's value is only noted,
// and taken once the area is accepted.
void ApplyFlag(std::string_view token, const RunSettings& settings,
               AreaEntry* entry, LimitTokens* used) {
  size_t i = 1;  // past the "-"
  if (i < token.size() && token[i] == '$') {
    ++entry->squishMarks;
    ++i;
  }
  if (i >= token.size()) return;  // no letter
  std::string_view value = token.substr(i + 1);
  switch (token[i]) {
    case '0':
      if (settings.skipPassthrough) ++entry->passthroughMarks;
      break;
    case 'D':
      used->days = {token, value};
      break;
    case 'M':
      used->max = {token, value};
      break;
    case 'S':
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
      .append(token)
      .append(" is read as ")
      .append(std::to_string(read));
  target.Warn(text);
}

// MisreadValue's rule, inline where a limit is taken.
inline std::optional<uint32_t> Misread(const ValueText& v, bool sixteen_bits) {
  const uint32_t limit = sixteen_bits ? UINT16_MAX : UINT32_MAX;
  const bool misread =
      !v.plain || v.wide || v.digits > limit || (v.negative && v.digits > 1);
  if (!misread) return std::nullopt;
  const uint32_t value = v.negative ? 0u - v.digits : v.digits;
  return sixteen_bits ? value & 0xFFFFu : value;
}

// The limit's text from the flag that sets it, "0" without one; a misread
// value is warned of.
void TakeLimit(const UsedFlag& flag, bool sixteen_bits, const LinePlace& place,
               ScanTarget& target, LimitText* limit) {
  if (flag.token.empty()) {
    limit->Clear();
    return;
  }
  *limit = flag.value;
  if (std::optional<uint32_t> read = Misread(limit->value(), sixteen_bits))
    WarnMisread(flag.token, *read, place, target);
}

// A limit flag, with or without its "$", in a line in capitals.
bool IsLimitFlag(std::string_view token) {
  size_t i = 1;
  if (i < token.size() && token[i] == '$') ++i;
  return token[0] == '-' && i < token.size() &&
         (token[i] == 'M' || token[i] == 'S' || token[i] == 'D');
}

// The tokens left after the flags: the first ended them, and each limit flag
// after it is never read. Named as squish.cfg writes them, `written` being
// the line before capitals.
void WarnDropped(Tokens tokens, std::string_view line, std::string_view written,
                 const LinePlace& place, ScanTarget& target) {
  auto as_written = [&](std::string_view token) {
    return written.substr(static_cast<size_t>(token.data() - line.data()),
                          token.size());
  };
  const std::string_view end = tokens.Next();
  std::string flags;
  int count = 0;
  while (!tokens.AtEnd()) {
    const std::string_view token = tokens.Next();
    if (!IsLimitFlag(token)) continue;
    if (count++ > 0) flags.push_back(' ');
    flags.append(as_written(token));
  }
  if (count == 0) return;
  std::string text;
  text.append(place.file)
      .append(":")
      .append(std::to_string(place.line))
      .append(": ")
      .append(as_written(end))
      .append(" ends the flags; ")
      .append(flags)
      .append(count == 1 ? " is not read" : " are not read");
  target.Warn(text);
}

// Whether --area selects the area tagged `tag` (in capitals): true at once
// when it gave no pattern.
bool Selected(std::string_view tag, const RunSettings& settings,
              ScanBuffers* buffers) {
  if (buffers->patterns.size() != settings.areaPatterns.size()) {
    buffers->patterns.clear();
    for (const std::string& typed : settings.areaPatterns) {
      std::string& pattern = buffers->patterns.emplace_back(typed);
      platform::AsciiUpperInPlace(pattern.data(), pattern.size());
    }
    buffers->matched.assign(buffers->patterns.size(), false);
  }
  for (const std::string& pattern : buffers->patterns)
    if (TagMatches(pattern, tag)) return true;
  return false;
}

// An accepted area counts for every pattern it matches.
void MarkMatched(std::string_view tag, ScanBuffers* buffers) {
  for (size_t i = 0; i < buffers->patterns.size(); ++i)
    if (!buffers->matched[i] && TagMatches(buffers->patterns[i], tag))
      buffers->matched[i] = true;
}

// `pos` is just past the area keyword's compared letters; `written` is
// `line` before capitals, byte for byte at the same places.
void ScanArea(std::string_view line, std::string_view written, size_t pos,
              const LinePlace& place, const RunSettings& settings,
              ScanTarget& target, ScanBuffers* buffers) {
  Tokens tokens(line, pos);
  tokens.Pass();  // the keyword, whose letters past `pos` are few or none
  if (tokens.AtEnd()) return;
  const std::string_view tag = tokens.Next();
  if (tokens.AtEnd()) return;
  // An area --area leaves out costs no more than its tag: its flags are
  // never read, so nothing is said of them.
  const bool some = !settings.areaPatterns.empty();
  if (some && !Selected(tag, settings, buffers)) return;
  AreaEntry& entry = buffers->entry;
  const std::string_view path = tokens.Next();
  entry.squishMarks = 0;
  entry.passthroughMarks = 0;
  LimitTokens used;
  while (!tokens.AtEnd() && tokens.Peek() == '-')
    ApplyFlag(tokens.Next(), settings, &entry, &used);
  if (entry.squishMarks == 0 || entry.passthroughMarks > 0) return;
  if (some) MarkMatched(tag, buffers);
  entry.path.assign(path);
  auto as_written = [line, written](std::string_view token) {
    return written.substr(static_cast<size_t>(token.data() - line.data()),
                          token.size());
  };
  entry.writtenTag = as_written(tag);
  entry.writtenPath = as_written(path);
  entry.line = place.line;
  TakeLimit(used.skip, true, place, target, &entry.skipText);
  TakeLimit(used.max, false, place, target, &entry.maxText);
  TakeLimit(used.days, true, place, target, &entry.daysText);
  // Why a flag shows another value than meant comes after that value.
  if (!tokens.AtEnd()) WarnDropped(tokens, line, written, place, target);
  // The name line "   PATH\n" is made over the line itself, in bytes the
  // scan is done with: the three before the path lie in the keyword and tag
  // (the keyword alone has seven), and the blank or tab after it is there
  // because flags follow it.
  char* const name_line =
      buffers->line.data() + (path.data() - line.data()) - 3;
  std::memset(name_line, ' ', 3);
  name_line[3 + path.size()] = '\n';
  target.PrintAndLog({name_line, path.size() + 4});
  target.ProcessArea(entry);
}

// ReadValue's rule, inline where a limit is set: each area reads three.
inline ValueText Read(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end && (*p == ' ' || (*p >= 9 && *p <= 13))) ++p;
  ValueText v;
  if (p < end && (*p == '+' || *p == '-')) v.negative = *p++ == '-';
  const char* const first = p;
  // Built in 64 bits, whose wrap-around keeps the low 32 right; once above
  // 32 bits the number stays marked wide.
  uint64_t n = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + static_cast<uint64_t>(*p - '0');
    v.wide |= n > UINT32_MAX;
  }
  v.plain = p != first && p == end;
  v.digits = static_cast<uint32_t>(n);
  return v;
}

}  // namespace

ValueText ReadValue(std::string_view text) { return Read(text); }

bool TagMatches(std::string_view pattern, std::string_view tag) {
  // On a mismatch only the last `*` seen takes one byte more: a match never
  // goes back further, so it costs at most the two lengths multiplied.
  size_t p = 0;
  size_t t = 0;
  size_t star = std::string_view::npos;
  size_t resume = 0;
  while (t < tag.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == tag[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

LimitText& LimitText::operator=(std::string_view text) {
  text_.assign(text);
  value_ = Read(text);
  return *this;
}

void LimitText::Clear() {
  text_.assign(1, '0');
  value_ = kZero;
}

std::optional<uint32_t> MisreadValue(std::string_view text, bool sixteen_bits) {
  return Misread(Read(text), sixteen_bits);
}

void ScanLine(std::string_view written, const LinePlace& place,
              const RunSettings& settings, ScanTarget& target,
              ScanBuffers* buffers) {
  if (written.empty()) return;
  if (written.back() == '\n') written.remove_suffix(1);
  // Lines are terminated strings: nothing after a NUL byte is seen.
  if (const void* nul = std::memchr(written.data(), '\0', written.size()))
    written = written.substr(
        0, static_cast<size_t>(static_cast<const char*>(nul) - written.data()));
  const size_t pos = SkipBlanks(written, 0);
  if (pos == written.size() || written[pos] == ';') return;
  // Every rule from here on sees the line in capitals; only a log file's
  // name is handed over as written too.
  std::string& capitals = buffers->line;
  capitals.assign(written);
  platform::AsciiUpperInPlace(capitals.data(), capitals.size());
  const std::string_view line = capitals;
  const std::string_view head = line.substr(pos);
  if (!target.LogIsOpen() && head.starts_with("LOGFILE")) {
    Tokens tokens(line, pos);
    tokens.Next();  // the keyword
    const size_t name_at = line.size() - tokens.Rest().size();
    target.OpenLog(line.substr(name_at), written.substr(name_at));
    return;
  }
  for (std::string_view keyword : kAreaKeywords) {
    if (head.starts_with(keyword)) {
      ScanArea(line, written, pos + keyword.size(), place, settings, target,
               buffers);
      return;
    }
  }
}

std::optional<ScanFailure> ScanConfig(platform::TextReader& config,
                                      std::string_view file,
                                      const RunSettings& settings,
                                      ScanTarget& target) {
  using Status = platform::TextReader::Status;
  constexpr std::string_view kUnreadable =
      "Squish configuration file could not be read";
  LinePlace place{file, 0};
  ScanBuffers buffers;
  std::string_view line;
  for (;;) {
    switch (config.ReadLine(&line)) {
      case Status::kLine:
        ++place.line;
        // An editor's byte order mark is no part of the first line; UTF-16
        // text has a NUL in every ASCII character.
        if (place.line == 1) {
          if (line.starts_with(kUtf8Mark)) line.remove_prefix(kUtf8Mark.size());
          if (line.starts_with(kUtf16LeMark) ||
              line.starts_with(kUtf16BeMark) ||
              line.find('\0') != std::string_view::npos)
            return ScanFailure{kUnreadable,
                               std::string(file) +
                                   ": UTF-16 text; save it as plain text "
                                   "(ANSI or UTF-8)"};
        }
        target.BeforeLine();
        if (target.RunEnded()) return std::nullopt;
        ScanLine(line, place, settings, target, &buffers);
        if (target.RunEnded()) return std::nullopt;
        break;
      case Status::kEnd:
        for (size_t i = 0; i < settings.areaPatterns.size(); ++i)
          if (i >= buffers.matched.size() || !buffers.matched[i])
            target.Warn("--area " + settings.areaPatterns[i] +
                        ": no Squish area has this tag");
        return std::nullopt;
      case Status::kChanged:
        return ScanFailure{
            "Squish configuration file changed while it was read",
            std::string(file) + ": changed while it was read"};
      case Status::kFailed:
        return ScanFailure{
            kUnreadable,
            std::string(file) + ": " + platform::ErrorText(config.error())};
    }
  }
}

LocatedConfig OpenConfig(const RunSettings& settings) {
  if (settings.configFile) return LocateNamedConfig(*settings.configFile);
  auto value = [](const char* name) -> std::optional<std::string_view> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string_view(v);
  };
  return LocateConfig(value("SQUISH"), value("PATH"));
}

}  // namespace tool
