#include "tool/config_scan.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/names.h"
#include "tool/config_locator.h"

namespace tool {
namespace {

struct Keyword {
  const char* text;
  size_t length;
};

constexpr Keyword kAreaKeywords[] = {{"NETAREA", 7},
                                     {"ECHOAREA", 8},
                                     {"LOCALAREA", 9},
                                     {"DUPEAREA", 8},
                                     {"BADAREA", 7}};

bool StartsWith(const std::string& line, size_t pos, const char* word,
                size_t length) {
  return line.compare(pos, length, word, length) == 0;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The NUL-terminated token that starts at pos.
std::string TokenAt(const std::string& line, size_t pos) {
  return std::string(line.c_str() + pos);
}

void ApplyFlag(const std::string& token, const RunSettings& settings,
               AreaEntry* entry) {
  size_t i = 1;  // past the "-"
  if (i < token.size() && token[i] == '$') {
    ++entry->squishMarks;
    ++i;
  }
  if (i >= token.size()) return;  // no letter
  char letter = token[i];
  std::string value = token.substr(i + 1);
  switch (letter) {
    case '0':
      if (settings.skipPassthrough) ++entry->passthroughMarks;
      break;
    case 'D':
      entry->daysText = value;
      break;
    case 'M':
      entry->maxText = value;
      break;
    case 'S':
      entry->skipText = value;
      break;
    default:
      break;
  }
}

void ScanArea(std::string& line, size_t pos, const RunSettings& settings,
              ScanTarget& target) {
  const size_t end = line.size();
  pos = NextToken(line, pos);  // past the keyword
  if (pos == end) return;
  pos = NextToken(line, pos);  // past the tag
  if (pos == end) return;
  AreaEntry entry;
  size_t flags = NextToken(line, pos);
  entry.path = TokenAt(line, pos);
  pos = flags;
  while (pos < end && line[pos] == '-') {
    size_t next = NextToken(line, pos);
    ApplyFlag(TokenAt(line, pos), settings, &entry);
    pos = next;
  }
  if (entry.squishMarks == 0 || entry.passthroughMarks > 0) return;
  std::string name_line;
  name_line.reserve(entry.path.size() + 4);
  name_line.append("   ").append(entry.path).push_back('\n');
  target.PrintAndLog(name_line);
  target.ProcessArea(entry);
}

}  // namespace

size_t SkipBlanks(const std::string& line, size_t pos) {
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  return pos;
}

size_t NextToken(std::string& line, size_t pos) {
  while (pos < line.size() && !IsBlank(line[pos])) ++pos;
  if (pos >= line.size()) return line.size();
  line[pos] = '\0';
  return SkipBlanks(line, pos + 1);
}

void ScanLine(std::string line, const RunSettings& settings,
              ScanTarget& target) {
  // Lines are terminated strings: nothing after a NUL byte is seen.
  auto cut = std::find_if(line.begin(), line.end(),
                          [](char c) { return c == '\n' || c == '\0'; });
  line.erase(cut, line.end());
  // Capitals change no length, so the written spelling of any part of the
  // line stands at the same place in this copy.
  const std::string written = line;
  for (char& c : line) c = platform::AsciiUpper(c);
  size_t pos = SkipBlanks(line, 0);
  if (pos == line.size() || line[pos] == ';') return;
  if (!target.LogIsOpen() && StartsWith(line, pos, "LOGFILE", 7)) {
    size_t name = NextToken(line, pos);
    target.OpenLog(std::string_view(line).substr(name),
                   std::string_view(written).substr(name));
    return;
  }
  for (const Keyword& kw : kAreaKeywords) {
    if (StartsWith(line, pos, kw.text, kw.length)) {
      ScanArea(line, pos, settings, target);
      return;
    }
  }
}

void ScanConfig(platform::TextReader& config, const RunSettings& settings,
                ScanTarget& target) {
  std::string piece;
  while (config.ReadPiece(&piece, kConfigPiece)) {
    target.BeforeLine();
    ScanLine(piece, settings, target);
  }
}

std::optional<platform::TextReader> OpenConfig(std::string* refusal) {
  auto value = [](const char* name) -> std::optional<std::string_view> {
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string_view(v);
  };
  return LocateConfig(value("SQUISH"), value("PATH"), refusal);
}

}  // namespace tool
