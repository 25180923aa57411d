#include "tool/run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "msgbase/api.h"
#include "platform/names.h"
#include "platform/signals.h"
#include "platform/ticks.h"
#include "tool/config_scan.h"
#include "tool/output.h"
#include "tool/report.h"

namespace tool {
namespace {

std::string Capitals(const char* arg) {
  std::string s(arg);
  for (char& c : s) c = platform::AsciiUpper(c);
  return s;
}

[[noreturn]] void ShowUsage() {
  std::printf(
      "%.*s\n"
      "\nA utility to set Squish message area settings\n"
      "according to those specified in Squish.cfg\n\n"
      "Syntax: Arlimat [-P] [-R]\n"
      "        -P will skip passthrough areas\n"
      "        -R will report the current settings only\n"
      "        --dry-run shows what a reset would write, and writes nothing\n"
      "        --version shows the version\n"
      "Only the first argument is read: -P and -R do not combine.\n",
      static_cast<int>(kBanner.size()), kBanner.data());
  std::fflush(stdout);
  std::exit(0);
}

[[noreturn]] void ShowVersion() {
  std::printf("%.*s\n", static_cast<int>(kBanner.size()), kBanner.data());
  std::fflush(stdout);
  std::exit(0);
}

constexpr std::string_view kDryRun = "--DRY-RUN";

// A mistyped long option must never turn into a reset, so it ends the run
// before anything is looked at.
[[noreturn]] void RefuseOption(const char* arg) {
  std::fprintf(stderr, "arlimat: unknown option '%s'\nTry 'arlimat --help'.\n",
               arg);
  std::fflush(stderr);
  std::exit(static_cast<int>(ExitCode::kUnknownOption));
}

// An inquiry only answers; it never looks for a configuration or a base.
void HandleInquiry(const char* arg) {
  if (std::strchr(arg, '?') != nullptr) ShowUsage();
  std::string upper = Capitals(arg);
  if (upper == "--HELP" || upper == "-H") ShowUsage();
  if (upper == "--VERSION") ShowVersion();
  if (upper.starts_with("--") && upper != kDryRun) RefuseOption(arg);
}

void StopIfAsked(Output& out) {
  if (int signo = platform::StopSignal(); signo != 0) StopExit(out, signo);
}

class RunTarget final : public ScanTarget {
 public:
  RunTarget(Output& out, const RunSettings& settings)
      : out_(out), settings_(settings) {}
  bool LogIsOpen() override { return out_.LogIsOpen(); }
  // A dry run opens no log, so it cannot create or touch one.
  void OpenLog(std::string_view name, std::string_view written) override {
    if (!settings_.dryRun) out_.OpenLog(name, written);
  }
  void PrintAndLog(std::string_view text) override { out_.PrintAndLog(text); }
  // A stop signal ends the run between two areas, never inside one.
  void ProcessArea(const AreaEntry& entry) override {
    tool::ProcessArea(entry, settings_, out_);
    StopIfAsked(out_);
  }
  void Warn(std::string_view text) override { out_.Warn(text); }
  void BeforeLine() override { StopIfAsked(out_); }

 private:
  Output& out_;
  const RunSettings& settings_;
};

}  // namespace

int Run(int argc, char** argv) {
  ExitCode result = ExitCode::kNoConfig;  // a run fails until it has ended well
  platform::TickCount();                  // the tick clock counts from here
  platform::OpenMissingStandardDescriptors();
  platform::IgnoreBrokenOutput();
  platform::CatchStopSignals();
  RunSettings settings;
  if (argc > 1) HandleInquiry(argv[1]);
  platform::NameLookup names;  // each folder as this run first lists it
  platform::ScopedLookup use_names(names);

  Output out(stdout);
  msgbase::ApiInitInfo init{};
  init.wVersion = 1;

  out.Console(kBanner);
  out.Console("\n");
  {
    LocatedConfig config = OpenConfig();
    if (!config.reader) {
      // A squish.cfg that is there but does not open says why.
      std::string cause;
      if (config.err != 0 && config.err != ENOENT)
        cause = config.file + ": " + platform::ErrorText(config.err);
      FatalExit(out, "Squish configuration file not found", ExitCode::kNoConfig,
                cause);
    }
    if (argc > 1) {
      std::string arg = Capitals(argv[1]);
      if (arg == "-P") settings.skipPassthrough = true;
      if (arg == "-R") settings.reportOnly = true;
      if (arg == kDryRun) settings.dryRun = true;
    }
    if (msgbase::ApiStartup(&init) != 0)
      FatalExit(out, "Error initialising the message base layer",
                ExitCode::kLayerStartup);
    RunTarget target(out, settings);
    if (std::optional<ScanFailure> failed =
            ScanConfig(*config.reader, config.file, settings, target))
      FatalExit(out, failed->message, ExitCode::kNoConfig, failed->cause);
  }  // the configuration file closes here
  StopIfAsked(out);
  if (msgbase::ApiShutdown() != 0)
    FatalExit(out, "Error closing the message base layer",
              ExitCode::kLayerShutdown);
  out.CloseLog();
  out.FlushConsole();
  result = ExitCode::kOk;
  return static_cast<int>(result);
}

}  // namespace tool
