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
#include "tool/json_lines.h"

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

  // JSON Lines in place of the console text: an object for each area that
  // BeginArea starts and EndArea (or the end of the run there) ends, then
  // the run's object, written by the exit paths and FinishJson. `mode` is
  // the run object's. The log and standard error are the same either way.
  // Called before anything is written to the console: it sets the
  // console's buffer.
  void SetJson(std::string_view mode);
  bool json() const { return json_; }
  // What the run object names; each shown as standard error names it.
  void SetJsonConfig(std::string_view config);
  // The open log as standard error and the run object name it.
  void SetLogName(std::string_view log) { log_name_.assign(log); }
  // Only while json(): begins the area's object, for the caller to give its
  // place and the limits squish.cfg gives it; the calls below fill in the
  // rest as the area's step learns it.
  JsonArea& BeginArea();
  void AreaFile(std::string_view file);
  void AreaStored(const JsonLimits& stored, uint32_t messages);
  // The outcome line's state and, when it has one on standard error, its
  // reason. The last call for the area stands.
  void AreaOutcome(AreaState state, std::optional<std::string_view> reason);
  // Ends the area at which a fatal exit stops the run: its state is that
  // of an area that cannot be opened, its reason the last one given.
  void EndAreaStoppedAt() {
    if (!in_area_) return;
    area_.state = AreaState::kCannotBeOpened;
    WriteAreaObject();
  }
  // The run object of a run that ends with `code` and `message` (none: a
  // normal end), once; nothing unless json().
  void FinishJson(int code, std::optional<std::string_view> message = {});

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
  void EndArea() {
    held_.clear();
    if (json_) WriteAreaObject();
  }
  // Log only; dropped while no log is open.
  void Log(std::string_view text);

  // Opens `name` for appending (created when absent, under the last component
  // as `written` spells it) and writes the dated header. False, with the log
  // still none, when it cannot be opened.
  // `*err` (when not null) gets the system's errno of a failed open.
  // The first write to it that fails is said once on standard error, under
  // the name SetLogName gives.
  bool OpenLog(std::string_view name, std::string_view written = {},
               int* err = nullptr);
  // Writes the trailer and closes the log; nothing while none is open.
  void CloseLog();
  bool LogIsOpen() const { return log_.has_value(); }
  // Writes out what the log holds so far: once per area, so that the log
  // keeps up with the bases and runs sharing a log interleave by area.
  void FlushLog();

  void FlushConsole();
  // Text straight to the console, whatever the mode: the JSON lines.
  void ConsoleBytes(std::string_view text);

  // One line on standard error: "arlimat: " + text + newline. For what a
  // sysop must act on, beside the console's and the log's texts.
  void Warn(std::string_view text);
  // "arlimat: FILE: REASON".
  void Warn(std::string_view file, std::string_view reason);
  // True once anything went to standard error.
  bool Warned() const { return warned_; }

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
  bool log_failed_ = false;  // its failure said, under log_name_
  bool quiet_ = false;
  bool warned_ = false;
  std::string held_;   // the name line quiet holds back, empty when none
  std::string place_;  // "FILE:LINE", empty when none

  void WriteAreaObject();
  // --json: the area being treated (in_area_) and what the run object
  // counts. The strings keep their capacity from area to area.
  bool json_ = false;
  bool in_area_ = false;
  bool finished_ = false;
  JsonArea area_;
  std::string area_file_;
  std::string area_reason_;
  std::string json_line_;
  std::string mode_;
  std::string config_;
  std::string quoted_config_;
  std::string log_name_;  // the open log as standard error names it
  uint64_t areas_ = 0;
  StateCounts counts_{};
};

// printf-style formatting into a string of whatever length it needs.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// `lead` followed by "A, maxmsg = B, days = C\n" appended to `line`, the
// numbers in signed decimal: the report and reset lines. Built without
// printf, since a hub's run writes three such lines for every area.
void AppendLimitsLine(std::string* line, std::string_view lead, int32_t skip,
                      int32_t max, int32_t days);

// A run that ended early: every channel has had its last line and the log
// its trailer, and `code` is what the process exits with. The step that ends
// a run hands this up, and each caller returns it at once, up to main: no
// code of the tool calls exit(). Failure unless set otherwise, so that main
// fails by default.
struct [[nodiscard]] RunEnd {
  int code = static_cast<int>(ExitCode::kAreaOpen);
};

// Writes `cause` (when not empty) to standard error through Warn, then the
// stop line when a stop place is set, the message and the advice to both
// channels, and closes the log with its trailer: the end of a run with
// `code`.
RunEnd FatalExit(Output& out, std::string_view message, ExitCode code,
                 std::string_view cause = {});

// Ends a run that went on past `count` areas it could not treat: the fatal
// exit's message and advice for them all, the trailer, and `code`, the first
// such area's. No area is in hand, so none is named.
RunEnd PassedOverExit(Output& out, int count, ExitCode code);

// Ends a run that a stop signal interrupted between two areas: the stop line
// when a stop place is set, the notice on both channels (no advice, the bases
// are sound), the trailer, and exit code 128 + signo.
RunEnd StopExit(Output& out, int signo);

}  // namespace tool

#endif  // ARLIMAT_TOOL_OUTPUT_H_
