// The one pass over squish.cfg: the LOGFILE line and the area definitions.
#ifndef ARLIMAT_TOOL_CONFIG_SCAN_H_
#define ARLIMAT_TOOL_CONFIG_SCAN_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text_file.h"

namespace tool {

struct RunSettings {
  bool skipPassthrough = false;  // -P
  bool reportOnly = false;       // -R
  bool dryRun = false;           // --dry-run
};

// One accepted area definition. Paths and values are kept whole, however
// long: a cut path could name another area's files.
struct AreaEntry {
  std::string path;
  std::string skipText = "0";
  std::string maxText = "0";
  std::string daysText = "0";
  int squishMarks = 0;
  int passthroughMarks = 0;
};

// What the scanner drives: the log and the per-area step.
class ScanTarget {
 public:
  virtual ~ScanTarget() = default;
  virtual bool LogIsOpen() = 0;
  // `name` as the scanner sees it, in capitals; `written` the same text as
  // squish.cfg spells it, which gives a new log file its name.
  virtual void OpenLog(std::string_view name, std::string_view written) = 0;
  virtual void PrintAndLog(std::string_view text) = 0;
  virtual void ProcessArea(const AreaEntry& entry) = 0;
  // Called before each line is scanned, so a run can end between two areas.
  virtual void BeforeLine() {}
};

// Lines are read in pieces of at most this many characters.
inline constexpr size_t kConfigPiece = 1024;

// The first position at or after `pos` that holds neither blank nor tab.
size_t SkipBlanks(const std::string& line, size_t pos);

// Ends the token at `pos` with a NUL in place of the blank or tab after it and
// returns the start of the next token; at the end of the line, that end.
size_t NextToken(std::string& line, size_t pos);

// Handles one piece as read from the file.
void ScanLine(std::string piece, const RunSettings& settings,
              ScanTarget& target);

// Reads every piece of `config` to its end.
void ScanConfig(platform::TextReader& config, const RunSettings& settings,
                ScanTarget& target);

// squish.cfg located from the process's SQUISH and PATH (see LocateConfig)
// and opened; nullopt when none, with the reason of a refusal in `refusal`.
std::optional<platform::TextReader> OpenConfig(std::string* refusal = nullptr);

}  // namespace tool

#endif  // ARLIMAT_TOOL_CONFIG_SCAN_H_
