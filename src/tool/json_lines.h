// The report for programs: JSON Lines, one object per treated area and one
// for the run. Its keys, their order and the state names are a contract that
// monitoring scripts rely on: a field may be added, never renamed.
#ifndef ARLIMAT_TOOL_JSON_LINES_H_
#define ARLIMAT_TOOL_JSON_LINES_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tool {

// An area's outcome, in the order the run object counts them.
enum class AreaState : uint8_t {
  kRead,            // a report's Skipmsg line
  kMissing,         // Area missing
  kCannotBeRead,    // Cannot be read: ...
  kWouldBeWritten,  // Would be written
  kHolds,           // Holds these limits already; a reset that wrote nothing
  kWritten,         // a reset that wrote the header
  kNotWritten,      // Not written: ...
  kNotClosed,       // Not closed: ...
  kCannotBeOpened,  // Cannot be opened: ..., or where a fatal exit stopped
};
inline constexpr size_t kAreaStates = 9;
using StateCounts = std::array<uint64_t, kAreaStates>;

// The state as the objects name it.
std::string_view StateName(AreaState state);

// The length of the valid UTF-8 sequence that begins at p (n > 0 bytes
// left), or 0 when the byte at p is part of none: a stray continuation byte,
// an overlong form, a surrogate, a value past U+10FFFF or a sequence cut
// short.
size_t Utf8SequenceLength(const unsigned char* p, size_t n);

// `bytes` as a JSON string, quotes included, appended to `out`. Valid UTF-8
// is kept as it is; each byte that is part of no valid sequence is written
// as \u00XX, the byte's own value, so any bytes give text that parses.
void AppendJsonString(std::string* out, std::string_view bytes);

// A limits object: a field absent (nullopt) is written as null.
struct JsonLimits {
  std::optional<uint32_t> max;
  std::optional<uint32_t> skip;
  std::optional<uint32_t> days;
};

// One area's object. The views must outlive the call only.
struct JsonArea {
  std::string_view tag;   // as squish.cfg writes it
  std::string_view path;  // as squish.cfg writes it, before capitals
  std::optional<std::string_view> file;  // as standard error names it
  // squish.cfg as the run object names it, already as AppendJsonString
  // writes it: a run writes it once, not once per area.
  std::string_view quoted_config;
  uint64_t line = 0;  // 1-based
  AreaState state = AreaState::kRead;
  std::optional<JsonLimits> stored;
  JsonLimits configured;
  std::optional<uint32_t> messages;
  std::optional<std::string_view> reason;  // standard error's, after "FILE: "
};

// The area's object and its newline, appended to `out`.
void AppendAreaObject(std::string* out, const JsonArea& area);
// The same written at p, which has room for AreaObjectBound(area) bytes (the
// most the object can take); the end of what was written.
size_t AreaObjectBound(const JsonArea& area);
char* PutAreaObject(char* p, const JsonArea& area);

// The run's object, the last line.
struct JsonRun {
  std::string_view mode;  // "report", "dry-run" or "reset"
  std::optional<std::string_view> config;
  std::optional<std::string_view> log;
  uint64_t areas = 0;
  StateCounts counts{};
  uint32_t exit = 0;  // the code the process ends with
  std::optional<std::string_view> message;
};

// The run's object and its newline, appended to `out`.
void AppendRunObject(std::string* out, const JsonRun& run);

}  // namespace tool

#endif  // ARLIMAT_TOOL_JSON_LINES_H_
