// The tool's two output channels, the console and the log, and the one path
// by which a failure ends a run.
#ifndef ARLIMAT_TOOL_OUTPUT_H_
#define ARLIMAT_TOOL_OUTPUT_H_

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/text_file.h"
#include "tool/exit_codes.h"

namespace tool {

inline constexpr std::string_view kBanner =
    "ARLIMAT v4.4 - Squish area limits, by the Arlimat developers";

class Output {
 public:
  // `console` may be null to discard console output.
  explicit Output(std::FILE* console) : console_(console) {}

  // Quiet: the console shows only what needs attention. The log is the same
  // either way.
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  bool quiet() const { return quiet_; }

  // Writes text unchanged to the console and, while the log is open, to it.
  void PrintAndLog(std::string_view text);
  void Console(std::string_view text);
  // Console text that quiet leaves out.
  void Detail(std::string_view text) {
    if (!quiet_) Console(text);
  }
  // An area's name line, logged at once. Quiet holds it back from the console
  // until that area shows a line there (through Console or PrintAndLog), so
  // that only the areas that need attention are named; EndArea drops it.
  void AreaName(std::string_view text);
  void EndArea() { held_.clear(); }
  // Log only; dropped while no log is open.
  void Log(std::string_view text);

  // Opens `name` for appending (created when absent, under the last component
  // as `written` spells it) and writes the dated header. False, with the log
  // still none, when it cannot be opened.
  // `*err` (when not null) gets the system's errno of a failed open.
  // The first write to it that fails is said once on standard error, under
  // the name LogName gives.
  bool OpenLog(std::string_view name, std::string_view written = {},
               int* err = nullptr);
  // Writes the trailer and closes the log; nothing while none is open.
  void CloseLog();
  bool LogIsOpen() const { return log_.has_value(); }
  // Writes out what the log holds so far: once per area, so that the log
  // keeps up with the bases and runs sharing a log interleave by area.
  void FlushLog();

  void FlushConsole();

  // One line on standard error: "arlimat: " + text + newline. For what a
  // sysop must act on, beside the console's and the log's texts.
  void Warn(std::string_view text);
  // "arlimat: FILE: REASON".
  void Warn(std::string_view file, std::string_view reason);

  // The squish.cfg line of the area being treated, or the line a run stopped
  // before (`line` 0: none). While one is set, a fatal exit or a stop says on
  // standard error that the run stopped there: a run that treated every area
  // clears it first.
  void SetStopPlace(std::string_view file, uint64_t line);
  // "arlimat: FILE:LINE: text", the place as set.
  void WarnAtPlace(std::string_view text);
  // The stop line, when a place is set.
  void WarnStopped();

 private:
  // Says once, at the first failure, that the log misses lines.
  void CheckLog();

  std::FILE* console_;
  std::optional<platform::TextAppender> log_;
  std::string log_name_;     // as standard error names the log
  bool log_failed_ = false;  // its failure said
  bool quiet_ = false;
  std::string held_;   // the name line quiet holds back, empty when none
  std::string place_;  // "FILE:LINE", empty when none
};

// The name of a log as standard error gives it: as squish.cfg writes it
// (`written`, else `name`), less the blanks that end its line.
std::string_view LogName(std::string_view name, std::string_view written);

// printf-style formatting into a string of whatever length it needs.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// `lead` followed by "A, maxmsg = B, days = C\n" appended to `line`, the
// numbers in signed decimal: the report and reset lines. Built without
// printf, since a hub's run writes three such lines for every area.
void AppendLimitsLine(std::string* line, std::string_view lead, int32_t skip,
                      int32_t max, int32_t days);

// Writes `cause` (when not empty) to standard error through Warn, then the
// stop line when a stop place is set, the message and the advice to both
// channels, closes the log with its trailer and ends
// the process with `code`.
[[noreturn]] void FatalExit(Output& out, std::string_view message,
                            ExitCode code, std::string_view cause = {});

// Ends a run that a stop signal interrupted between two areas: the stop line
// when a stop place is set, the notice on both channels (no advice, the bases
// are sound), the trailer, and exit code 128 + signo.
[[noreturn]] void StopExit(Output& out, int signo);

}  // namespace tool

#endif  // ARLIMAT_TOOL_OUTPUT_H_
