#include "tool/output.h"

#include <charconv>
#include <cstdarg>
#include <cstring>
#include <string>

#include "platform/local_time.h"
#include "platform/os.h"

namespace tool {
namespace {
constexpr size_t kJsonConsoleBuffer = 64 * 1024;
}  // namespace

void Output::Console(std::string_view text) {
  if (console_ == nullptr || json_) return;
  if (!held_.empty()) {
    std::fwrite(held_.data(), 1, held_.size(), console_);
    held_.clear();
  }
  std::fwrite(text.data(), 1, text.size(), console_);
}

void Output::AreaName(std::string_view text) {
  if (quiet_)
    held_.assign(text);  // the capacity stays for the next area
  else
    Console(text);
  Log(text);
}

void Output::Log(std::string_view text) {
  if (!log_) return;
  log_->Write(text);
  CheckLog();
}

void Output::CheckLog() {
  if (log_failed_ || log_->error() == 0) return;
  log_failed_ = true;
  Warn(log_name_, platform::ErrorText(log_->error()) +
                      "; the log misses lines from here on");
}

void Output::PrintAndLog(std::string_view text) {
  Console(text);
  Log(text);
}

bool Output::OpenLog(std::string_view name, std::string_view written,
                     int* err) {
  std::optional<platform::TextAppender> log =
      platform::TextAppender::Open(name, written, err);
  if (!log) return false;
  log_ = std::move(log);
  // Until the run names it as standard error does (SetLogName).
  log_name_.assign(written.empty() ? name : written);
  log_failed_ = false;
  platform::LocalDateTime t = platform::LocalNow();
  Log(Format("\nArlimat: %d/%d/%d %2d:%02d:%02d\n", t.day, t.month, t.year,
             t.hour, t.minute, t.second));
  return true;
}

void Output::CloseLog() {
  if (!log_) return;
  log_->Write("Arlimat end\n");
  log_->Flush();
  CheckLog();
  log_.reset();
}

void Output::FlushLog() {
  if (!log_) return;
  log_->Flush();
  CheckLog();
}

void Output::Warn(std::string_view text) {
  warned_ = true;
  std::string line;
  line.reserve(text.size() + 10);
  line.append("arlimat: ").append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void Output::Warn(std::string_view file, std::string_view reason) {
  std::string text;
  text.reserve(file.size() + reason.size() + 2);
  text.append(file).append(": ").append(reason);
  Warn(text);
}

void Output::SetStopPlace(std::string_view file, uint64_t line) {
  place_.clear();
  if (line == 0) return;
  place_.append(file).append(":").append(std::to_string(line));
}

void Output::WarnAtPlace(std::string_view text) { Warn(place_, text); }

void Output::WarnStopped() {
  if (!place_.empty())
    WarnAtPlace(
        "the run stopped at this area; the areas after it were not treated");
}

void Output::FlushConsole() {
  if (console_ != nullptr) std::fflush(console_);
}

void Output::ConsoleBytes(std::string_view text) {
  if (console_ != nullptr) std::fwrite(text.data(), 1, text.size(), console_);
}

void Output::SetJson(std::string_view mode) {
  // The lines are ten times the console text: a larger buffer writes them
  // out in fewer, larger pieces, still when it fills, before a lock wait and
  // at the end. Nothing has been written to the console yet.
  if (console_ != nullptr)
    std::setvbuf(console_, nullptr, _IOFBF, kJsonConsoleBuffer);
  json_ = true;
  mode_.assign(mode);
}

void Output::SetJsonConfig(std::string_view config) {
  config_.assign(config);
  quoted_config_.clear();
  AppendJsonString(&quoted_config_, config);
}

JsonArea& Output::BeginArea() {
  area_.quoted_config = quoted_config_;
  area_.file.reset();
  area_.state = AreaState::kRead;
  area_.stored.reset();
  area_.messages.reset();
  area_.reason.reset();
  in_area_ = true;
  return area_;
}

void Output::AreaFile(std::string_view file) {
  area_file_.assign(file);
  area_.file = area_file_;
}

void Output::AreaStored(const JsonLimits& stored, uint32_t messages) {
  area_.stored = stored;
  area_.messages = messages;
}

void Output::AreaOutcome(AreaState state,
                         std::optional<std::string_view> reason) {
  area_.state = state;
  if (reason) {
    area_reason_.assign(*reason);
    area_.reason = area_reason_;
  } else {
    area_.reason.reset();
  }
}

void Output::WriteAreaObject() {
  if (!in_area_) return;
  in_area_ = false;
  // The line's buffer only grows: it is written over, never cleared, so no
  // area pays for filling it.
  const size_t bound = AreaObjectBound(area_);
  if (json_line_.size() < bound) json_line_.resize(bound);
  const char* const end = PutAreaObject(json_line_.data(), area_);
  ConsoleBytes(
      {json_line_.data(), static_cast<size_t>(end - json_line_.data())});
  ++areas_;
  ++counts_[static_cast<size_t>(area_.state)];
}

void Output::FinishJson(int code, std::optional<std::string_view> message) {
  if (!json_ || finished_) return;
  finished_ = true;
  JsonRun run;
  run.mode = mode_;
  if (!config_.empty()) run.config = config_;
  if (!log_name_.empty()) run.log = log_name_;
  run.areas = areas_;
  run.counts = counts_;
  run.exit = static_cast<uint32_t>(code);
  run.message = message;
  json_line_.clear();
  AppendRunObject(&json_line_, run);
  ConsoleBytes(json_line_);
}

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // Measuring uses up an argument list, so it works on a copy and leaves args fresh for the
  // writing pass.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  // A failed or empty format gives an empty string. The count leaves out the terminating null,
  // hence size() + 1 below.
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  va_end(args);
  return out;
}

void AppendLimitsLine(std::string* line, std::string_view lead, int32_t skip,
                      int32_t max, int32_t days) {
  static constexpr std::string_view kMax = ", maxmsg = ";
  static constexpr std::string_view kDays = ", days = ";
  // One growth of the line and the pieces written into it: a line per
  // append costs more than the digits.
  constexpr size_t kNumber = 11;  // "-2147483648"
  const size_t old = line->size();
  // Room for the worst case, trimmed at the end: a 16-character lead takes 16 + 11 + 9 + 33 + 1 =
  // 70, and the values 0, 500 and 30 then cut it to 43.
  line->resize(old + lead.size() + kMax.size() + kDays.size() + 3 * kNumber +
               1);
  // Taken after the resize, which may move the buffer; the line must not grow again while these
  // pointers are in use.
  char* p = line->data() + old;
  char* const end = line->data() + line->size();
  auto put = [&p](std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    p += text.size();
  };
  auto number = [&p, end](int32_t v) { p = std::to_chars(p, end, v).ptr; };
  put(lead);
  number(skip);
  put(kMax);
  number(max);
  put(kDays);
  number(days);
  *p++ = '\n';
  line->resize(static_cast<size_t>(p - line->data()));
}

namespace {
RunEnd EndRun(Output& out, int code, std::string_view message) {
  out.CloseLog();
  out.FinishJson(code, message);
  out.FlushConsole();
  return RunEnd{code};
}
}  // namespace

RunEnd FatalExit(Output& out, std::string_view message, ExitCode code,
                 std::string_view cause) {
  if (!cause.empty()) out.Warn(cause);
  out.WarnStopped();
  out.PrintAndLog(message);
  out.PrintAndLog("... Exiting.\nBetter run SqFix.\n");
  // The area the run stopped at is reported as one a reset cannot open,
  // with the reason its step gave, if any.
  if (out.json()) out.EndAreaStoppedAt();
  return EndRun(out, static_cast<int>(code), message);
}

RunEnd PassedOverExit(Output& out, int count, ExitCode code) {
  const std::string message =
      "Areas that could not be treated: " + std::to_string(count);
  out.PrintAndLog(message);
  out.PrintAndLog("... Exiting.\nBetter run SqFix.\n");
  return EndRun(out, static_cast<int>(code), message);
}

RunEnd StopExit(Output& out, int signo) {
  out.WarnStopped();
  const std::string notice = "Interrupted by signal " + std::to_string(signo);
  out.PrintAndLog(notice + "\n");
  return EndRun(out, static_cast<int>(ExitCode::kSignalBase) + signo, notice);
}

}  // namespace tool
