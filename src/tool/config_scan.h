// The one pass over squish.cfg: the LOGFILE line and the area definitions.
#ifndef ARLIMAT_TOOL_CONFIG_SCAN_H_
#define ARLIMAT_TOOL_CONFIG_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_file.h"
#include "tool/config_locator.h"

namespace tool {

struct RunSettings {
  bool skipPassthrough = false;  // -P
  bool reportOnly = false;       // -R
  bool dryRun = false;           // --dry-run
  bool strict = false;           // --strict
  bool keepGoing = false;        // --keep-going
  bool json = false;             // --json
  bool noReadAhead = false;      // --no-read-ahead
  // --area: the tag patterns, as typed; empty, every area is treated.
  std::vector<std::string> areaPatterns;
  // --config: squish.cfg or its folder, as typed, in place of SQUISH.
  std::optional<std::string> configFile;
};

// A limit's value text as it is read: leading white space and an optional
// sign, then the run of decimal digits, then whatever follows them.
struct ValueText {
  bool negative = false;
  bool plain = false;   // digits, and nothing after them
  bool wide = false;    // the digits' number needs more than 32 bits
  uint32_t digits = 0;  // the digits' number, wrapped to 32 bits
};
ValueText ReadValue(std::string_view text);

// A limit's value text ("0" where no flag sets it; the scanner's are in
// capitals), with how it reads: read once, where it is set, for both the
// misread warning and the limit.
class LimitText {
 public:
  LimitText& operator=(std::string_view text);
  void Clear();  // back to "0"

  const std::string& text() const { return text_; }
  const ValueText& value() const { return value_; }
  bool operator==(const LimitText& other) const { return text_ == other.text_; }

 private:
  static constexpr ValueText kZero = {false, true, false, 0};  // "0" read

  std::string text_ = "0";
  ValueText value_ = kZero;
};

// One accepted area definition. Paths and values are kept whole, however
// long: a cut path could name another area's files.
struct AreaEntry {
  std::string path;
  // The tag and the path as squish.cfg writes them, before capitals, and the
  // line's number: views into the line being scanned, valid while the area
  // is treated.
  std::string_view writtenTag;
  std::string_view writtenPath;
  uint64_t line = 0;
  LimitText skipText;
  LimitText maxText;
  LimitText daysText;
  int squishMarks = 0;
  int passthroughMarks = 0;
};

// What the scan of a line builds: kept from line to line for a whole scan,
// so that they grow with the longest line and a hub's thousands of areas
// allocate nothing more. Each line overwrites what it uses of them.
struct ScanBuffers {
  std::string line;  // the line being scanned, in capitals
  AreaEntry entry;
  // --area's patterns in capitals, made at the first area, and for each
  // whether an accepted area matched it.
  std::vector<std::string> patterns;
  std::vector<bool> matched;
};

// True when `tag` matches `pattern`, both in capitals: `*` matches any run
// of bytes, `?` one byte, any other byte itself.
bool TagMatches(std::string_view pattern, std::string_view tag);

// What the scanner drives: the log, the per-area step and the warnings.
class ScanTarget {
 public:
  virtual ~ScanTarget() = default;
  virtual bool LogIsOpen() = 0;
  // `name` as the scanner sees it, in capitals; `written` the same text as
  // squish.cfg spells it, which gives a new log file its name.
  virtual void OpenLog(std::string_view name, std::string_view written) = 0;
  virtual void PrintAndLog(std::string_view text) = 0;
  virtual void ProcessArea(const AreaEntry& entry) = 0;
  // One line for standard error, without the program's name before it.
  virtual void Warn(std::string_view text) = 0;
  // Called before each line is scanned, so a run can end between two areas.
  virtual void BeforeLine() {}
  // True once a step of the target ended the run: the scan reads no line
  // more.
  virtual bool RunEnded() const { return false; }
};

// Where a line stands, for the warnings that name it as compilers do.
struct LinePlace {
  std::string_view file;
  uint64_t line = 0;  // 1-based
};

// The value a limit field of the header receives from a flag's value text,
// when it differs from what the text shows: trailing characters, no digits,
// more than 32 bits, a negative value other than -1 (which keeps the stored
// value), or for a 16-bit field (skip count, age) more than 65535. nullopt
// when the text means what it says.
std::optional<uint32_t> MisreadValue(std::string_view text, bool sixteen_bits);

// Handles one line as read from the file: a newline, if the line has one, is
// its last byte. For an accepted area, each used limit flag whose value is
// misread is warned of as "FILE:LINE: TOKEN is read as N", then a token that
// ends the flags before a limit flag as "FILE:LINE: WORD ends the flags;
// FLAGS are not read" (as squish.cfg writes them), before the area's name
// line. The area and its name line are built in `buffers`.
void ScanLine(std::string_view line, const LinePlace& place,
              const RunSettings& settings, ScanTarget& target,
              ScanBuffers* buffers);

// Why a scan ended before the end of the file: the fatal exit's message and
// the line for standard error.
struct ScanFailure {
  std::string_view message;
  std::string cause;
};

// Reads every line of `config` (opened as `file`) to its end, or until the
// target ends the run; the failure when the file changed or could not be
// read, which ends the run there. A
// UTF-8 byte order mark before the first line is skipped; a UTF-16 one, or
// a NUL byte in the first line, is text that no line of can be read. At the
// end, each --area pattern that no accepted area matched is warned of.
std::optional<ScanFailure> ScanConfig(platform::TextReader& config,
                                      std::string_view file,
                                      const RunSettings& settings,
                                      ScanTarget& target);

// squish.cfg as --config names it, else located from the process's SQUISH
// and PATH (see LocateConfig).
LocatedConfig OpenConfig(const RunSettings& settings);

}  // namespace tool

#endif  // ARLIMAT_TOOL_CONFIG_SCAN_H_
