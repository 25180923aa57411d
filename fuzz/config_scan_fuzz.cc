// The configuration scan over arbitrary bytes, in memory. The first byte
// chooses which OpenLog call (1 to 3, or none) the target reports as opening
// the log; the rest is the file, cut into lines the way the text reader cuts
// it. Each line is scanned once with default settings and once with
// skipPassthrough. What the scanner hands over, and the warnings it gives,
// must match a statement of the rule written over whole tokens, and must be
// usable by the rest of the tool.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "tool/config_scan.h"

namespace {

constexpr char kCtrlZ = 26;

// Carriage returns dropped, Ctrl-Z ends the file, lines end after a newline.
// The lines are views into `text`, which holds the file without its carriage
// returns.
std::vector<std::string_view> Pieces(std::string_view file, std::string* text) {
  text->clear();
  for (char c : file) {
    if (c == kCtrlZ) break;
    if (c != '\r') text->push_back(c);
  }
  std::vector<std::string_view> pieces;
  std::string_view rest = *text;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    size_t n = nl == std::string_view::npos ? rest.size() : nl + 1;
    pieces.push_back(rest.substr(0, n));
    rest.remove_prefix(n);
  }
  return pieces;
}

constexpr std::string_view kFile = "squish.cfg";

// What one piece made the scanner do.
struct PieceResult {
  std::optional<std::string> log_name;
  std::optional<std::string> log_written;  // the name as the file spells it
  std::optional<tool::AreaEntry> entry;
  std::vector<std::string> warnings;
};

class RecordingTarget : public tool::ScanTarget {
 public:
  explicit RecordingTarget(int opening_call) : opening_call_(opening_call) {}

  bool LogIsOpen() override { return log_open_; }

  void OpenLog(std::string_view name, std::string_view written) override {
    FUZZ_CHECK(!log_open_);
    FUZZ_CHECK(!current_.log_name && !current_.entry && !name_line_);
    current_.log_name = std::string(name);
    current_.log_written = std::string(written);
    if (++open_calls_ == opening_call_) log_open_ = true;
  }

  void PrintAndLog(std::string_view text) override {
    // The name line is the only thing the scanner prints, once per area.
    FUZZ_CHECK(!name_line_ && !current_.entry && !current_.log_name);
    name_line_ = true;
    name_line_text_.assign(text);
  }

  // Warnings come for an area before its name line.
  void Warn(std::string_view text) override {
    FUZZ_CHECK(!name_line_ && !current_.entry && !current_.log_name);
    FUZZ_CHECK(current_.warnings.size() < 4);
    current_.warnings.emplace_back(text);
  }

  void ProcessArea(const tool::AreaEntry& entry) override {
    std::string_view line = name_line_text_;
    FUZZ_CHECK(name_line_ && line.size() == entry.path.size() + 4 &&
               line.substr(0, 3) == "   " &&
               line.substr(3, entry.path.size()) == entry.path &&
               line.back() == '\n');
    FUZZ_CHECK(!current_.entry);
    current_.entry = entry;
  }

  PieceResult Take() {
    FUZZ_CHECK(!name_line_ || current_.entry);  // no name line without its area
    FUZZ_CHECK(current_.warnings.empty() || current_.entry);
    name_line_ = false;
    PieceResult r = std::move(current_);
    current_ = PieceResult{};
    return r;
  }

 private:
  const int opening_call_;
  int open_calls_ = 0;
  bool log_open_ = false;
  bool name_line_ = false;
  std::string name_line_text_;  // kept between pieces, so its buffer is reused
  PieceResult current_;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The piece as the file spells it, cut at the first newline or NUL.
std::string_view WrittenLine(std::string_view piece) {
  size_t end = 0;
  while (end < piece.size() && piece[end] != '\n' && piece[end] != '\0') ++end;
  return piece.substr(0, end);
}

// The piece as the scanner sees it: cut the same way, in capitals.
void SeenLine(std::string_view piece, std::string* line) {
  line->assign(WrittenLine(piece));
  for (char& c : *line)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

// The next run of characters other than blank and tab in `s` at or after
// `*pos`; empty at the end.
std::string_view NextWord(std::string_view s, size_t* pos) {
  size_t i = *pos;
  while (i < s.size() && IsBlank(s[i])) ++i;
  size_t from = i;
  while (i < s.size() && !IsBlank(s[i])) ++i;
  *pos = i;
  return s.substr(from, i - from);
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The warning for a used limit flag whose value is not read as it shows.
void ExpectWarning(std::string_view token, std::string_view value,
                   bool sixteen_bits, uint64_t line_number,
                   std::vector<std::string>* warnings) {
  if (token.empty()) return;
  std::optional<uint32_t> n = tool::MisreadValue(value, sixteen_bits);
  if (!n) return;
  warnings->push_back(std::string(kFile) + ":" + std::to_string(line_number) +
                      ": " + std::string(token) + " is read as " +
                      std::to_string(*n));
}

// What the scanner must make of one line: the rule stated over the line's
// tokens, without the scanner's in-place cutting.
PieceResult Expected(std::string_view piece, bool skip_passthrough,
                     bool log_open, uint64_t line_number) {
  PieceResult r;
  static std::string line;  // reused, so its buffer is allocated once
  SeenLine(piece, &line);
  size_t start = 0;
  while (start < line.size() && IsBlank(line[start])) ++start;
  const std::string_view rest = std::string_view(line).substr(start);
  if (rest.empty() || rest[0] == ';') return r;
  if (!log_open && StartsWith(rest, "LOGFILE")) {
    size_t i = 0;
    while (i < rest.size() && !IsBlank(rest[i])) ++i;
    while (i < rest.size() && IsBlank(rest[i])) ++i;
    r.log_name = std::string(rest.substr(i));
    r.log_written = std::string(WrittenLine(piece).substr(start + i));
    return r;
  }
  bool area = false;
  for (std::string_view kw :
       {"NETAREA", "ECHOAREA", "LOCALAREA", "DUPEAREA", "BADAREA"})
    area = area || StartsWith(rest, kw);
  if (!area) return r;
  size_t pos = 0;
  NextWord(rest, &pos);  // the keyword
  NextWord(rest, &pos);  // the tag
  const std::string_view path = NextWord(rest, &pos);
  if (path.empty()) return r;
  tool::AreaEntry e;
  e.line = line_number;
  e.path = path;
  std::string_view skip_token, max_token, days_token;
  std::string_view token = NextWord(rest, &pos);
  for (; !token.empty() && token[0] == '-'; token = NextWord(rest, &pos)) {
    std::string_view flag = token.substr(1);
    if (StartsWith(flag, "$")) {
      ++e.squishMarks;
      flag.remove_prefix(1);
    }
    if (flag.empty()) continue;
    const std::string value(flag.substr(1));
    switch (flag[0]) {
      case '0':
        e.passthroughMarks += skip_passthrough ? 1 : 0;
        break;
      case 'D':
        e.daysText = value;
        days_token = token;
        break;
      case 'M':
        e.maxText = value;
        max_token = token;
        break;
      case 'S':
        e.skipText = value;
        skip_token = token;
        break;
    }
  }
  if (e.squishMarks == 0 || e.passthroughMarks > 0) return r;
  ExpectWarning(skip_token, e.skipText.text(), true, line_number, &r.warnings);
  ExpectWarning(max_token, e.maxText.text(), false, line_number, &r.warnings);
  ExpectWarning(days_token, e.daysText.text(), true, line_number, &r.warnings);
  // The token that ended the flags, and every limit flag after it, named as
  // the file spells them.
  if (!token.empty()) {
    const std::string_view written = WrittenLine(piece);
    auto as_written = [&](std::string_view t) {
      return std::string(written.substr(
          static_cast<size_t>(t.data() - line.data()), t.size()));
    };
    std::vector<std::string> dropped;
    for (std::string_view t = NextWord(rest, &pos); !t.empty();
         t = NextWord(rest, &pos)) {
      std::string_view letter = t.substr(1);
      if (StartsWith(letter, "$")) letter.remove_prefix(1);
      if (t[0] == '-' && !letter.empty() &&
          (letter[0] == 'M' || letter[0] == 'S' || letter[0] == 'D'))
        dropped.push_back(as_written(t));
    }
    if (!dropped.empty()) {
      std::string w = std::string(kFile) + ":" + std::to_string(line_number) +
                      ": " + as_written(token) + " ends the flags;";
      for (const std::string& d : dropped) w += " " + d;
      w += dropped.size() == 1 ? " is not read" : " are not read";
      r.warnings.push_back(w);
    }
  }
  r.entry = e;
  return r;
}

bool IsCleanToken(std::string_view s) {
  for (char c : s)
    if (IsBlank(c) || c == '\0' || c == '\n' || (c >= 'a' && c <= 'z'))
      return false;
  return true;
}

bool SameEntry(const tool::AreaEntry& a, const tool::AreaEntry& b) {
  return a.line == b.line && a.path == b.path && a.skipText == b.skipText &&
         a.maxText == b.maxText && a.daysText == b.daysText &&
         a.squishMarks == b.squishMarks &&
         a.passthroughMarks == b.passthroughMarks;
}

bool SameResult(const PieceResult& a, const PieceResult& b) {
  if (a.log_name != b.log_name || a.log_written != b.log_written ||
      a.warnings != b.warnings || a.entry.has_value() != b.entry.has_value())
    return false;
  return !a.entry || SameEntry(*a.entry, *b.entry);
}

// The properties the rest of the tool relies on, whatever the rule says.
void CheckEntry(const tool::AreaEntry& e) {
  FUZZ_CHECK(e.squishMarks > 0);
  FUZZ_CHECK(e.passthroughMarks == 0);
  FUZZ_CHECK(!e.path.empty());
  FUZZ_CHECK(IsCleanToken(e.path));
  for (const tool::LimitText* limit : {&e.skipText, &e.maxText, &e.daysText}) {
    FUZZ_CHECK(IsCleanToken(limit->text()));
    // The reset pass takes the value as read with its text.
    const tool::ValueText read = tool::ReadValue(limit->text());
    const tool::ValueText& kept = limit->value();
    FUZZ_CHECK(kept.negative == read.negative && kept.plain == read.plain &&
               kept.wide == read.wide && kept.digits == read.digits);
  }
}

std::vector<PieceResult> Scan(const std::vector<std::string_view>& pieces,
                              bool skip_passthrough, int opening_call) {
  tool::RunSettings settings;
  settings.skipPassthrough = skip_passthrough;
  RecordingTarget target(opening_call);
  std::vector<PieceResult> results;
  results.reserve(pieces.size());
  uint64_t line_number = 0;
  // Kept across the pieces, as a scan keeps them: each piece's result must
  // owe nothing to the pieces before it.
  tool::ScanBuffers buffers;
  for (std::string_view piece : pieces) {
    const bool log_open = target.LogIsOpen();
    tool::ScanLine(piece, {kFile, ++line_number}, settings, target, &buffers);
    results.push_back(target.Take());
    const PieceResult& got = results.back();
    if (got.entry) CheckEntry(*got.entry);
    FUZZ_CHECK(SameResult(
        got, Expected(piece, skip_passthrough, log_open, line_number)));
  }
  return results;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int opening_call = data[0] & 3;
  static std::string text;  // reused, so its buffer is allocated once
  const std::vector<std::string_view> pieces = Pieces(
      std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1),
      &text);
  const std::vector<PieceResult> plain = Scan(pieces, false, opening_call);
  const std::vector<PieceResult> skipping = Scan(pieces, true, opening_call);
  for (size_t i = 0; i < pieces.size(); ++i) {
    // The log does not depend on -P, and -P only ever removes areas.
    FUZZ_CHECK(plain[i].log_name == skipping[i].log_name);
    FUZZ_CHECK(plain[i].log_written == skipping[i].log_written);
    if (skipping[i].entry)
      FUZZ_CHECK(plain[i].entry &&
                 SameEntry(*plain[i].entry, *skipping[i].entry) &&
                 plain[i].warnings == skipping[i].warnings);
  }
  return 0;
}
