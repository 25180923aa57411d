#include "tool/run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "msgbase/api.h"
#include "platform/names.h"
#include "platform/os.h"
#include "platform/platform.h"
#include "platform/signals.h"
#include "platform/ticks.h"
#include "tool/area_names.h"
#include "tool/config_scan.h"
#include "tool/output.h"
#include "tool/read_ahead.h"
#include "tool/reasons.h"
#include "tool/report.h"

namespace tool {
namespace {

std::string Capitals(const char* arg) {
  std::string s(arg);
  for (char& c : s) c = platform::AsciiUpper(c);
  return s;
}

int ShowUsage() {
  std::printf(
      "%.*s\n"
      "\nA utility to set Squish message area settings\n"
      "according to those specified in Squish.cfg\n\n"
      "Syntax: Arlimat [-P] [-R]\n"
      "        -P will skip passthrough areas\n"
      "        -R will report the current settings only\n"
      "        --dry-run shows what a reset would write, and writes nothing\n"
      "        -Q, --quiet shows only what needs attention\n"
      "        --strict ends with status 6 when anything needed attention\n"
      "        --keep-going goes on past an area that cannot be opened\n"
      "        --json writes one JSON object per area for programs\n"
      "        --area PATTERN treats only the areas whose tag matches (* and "
      "?)\n"
      "        --config FILE reads FILE as squish.cfg instead of SQUISH\n"
      "        --no-read-ahead treats the areas one at a time, reading nothing "
      "ahead\n"
      "        --version shows the version\n"
      "-P combines with every option; -R with every option but --dry-run and "
      "--quiet; --json not with --quiet.\n"
      "SQUISH names squish.cfg or its folder. Exit status 0 to 6, 64 and 128 "
      "+ N: see the manual.\n",
      static_cast<int>(kBanner.size()), kBanner.data());
  std::fflush(stdout);
  return 0;
}

int ShowVersion() {
  std::printf("%.*s\n", static_cast<int>(kBanner.size()), kBanner.data());
  std::fflush(stdout);
  return 0;
}

// A refused command line ends the run before anything is looked at: a typo
// must never turn into a reset.
int RefuseCommandLine(const std::string& why) {
  std::fprintf(stderr, "arlimat: %s\nTry 'arlimat --help'.\n", why.c_str());
  std::fflush(stderr);
  return static_cast<int>(ExitCode::kCommandLine);
}

struct CommandLine {
  RunSettings settings;
  bool quiet = false;
  // Set when the command line ends the run by itself (an inquiry or a
  // refusal): the code, once its text is out.
  std::optional<int> end;
};

// The options that take a value: as messages spell them, and in capitals.
struct ValueOption {
  std::string_view spelt;
  std::string_view upper;
};
constexpr ValueOption kAreaOption = {"--area", "--AREA"};
constexpr ValueOption kConfigOption = {"--config", "--CONFIG"};

// Tags compare without regard to ASCII case, so two patterns that differ
// only so are one.
bool SamePattern(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (platform::AsciiUpper(a[i]) != platform::AsciiUpper(b[i])) return false;
  return true;
}

// The command line of a run that it ends by itself, with `code`.
CommandLine Ended(int code) {
  CommandLine line;
  line.end = code;
  return line;
}

// Reads every argument in order; an inquiry or an unknown argument ends the
// run at once, and later arguments are not looked at. A value is taken as
// typed and never read as an option: a "?" in it is a pattern's wildcard.
CommandLine ReadCommandLine(int argc, char** argv) {
  CommandLine line;
  RunSettings& settings = line.settings;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (*arg == '\0') continue;  // a caller's empty "$OPTS"
    const std::string upper = Capitals(arg);
    // "--area PATTERN" or "--area=PATTERN", and the same for --config.
    const ValueOption* option = nullptr;
    std::optional<std::string> value;
    for (const ValueOption* o : {&kAreaOption, &kConfigOption}) {
      const std::string_view name = o->upper;
      if (upper == name) {
        option = o;
        if (i + 1 < argc) value = argv[++i];
      } else if (upper.size() > name.size() && upper.starts_with(name) &&
                 upper[name.size()] == '=') {
        option = o;
        value = std::string(arg + name.size() + 1);
      }
    }
    if (option != nullptr) {
      if (!value || value->empty())
        return Ended(RefuseCommandLine("option '" + std::string(option->spelt) +
                                       "' needs a value"));
      if (option == &kConfigOption) {
        if (settings.configFile)
          return Ended(RefuseCommandLine("--config given twice"));
        settings.configFile = std::move(*value);
      } else if (std::none_of(settings.areaPatterns.begin(),
                              settings.areaPatterns.end(),
                              [&](const std::string& p) {
                                return SamePattern(p, *value);
                              })) {
        settings.areaPatterns.push_back(std::move(*value));
      }
      continue;
    }
    if (std::strchr(arg, '?') != nullptr || upper == "--HELP" || upper == "-H")
      return Ended(ShowUsage());
    if (upper == "--VERSION") return Ended(ShowVersion());
    if (upper == "-P")
      settings.skipPassthrough = true;
    else if (upper == "-R")
      settings.reportOnly = true;
    else if (upper == "--DRY-RUN")
      settings.dryRun = true;
    else if (upper == "-Q" || upper == "--QUIET")
      line.quiet = true;
    else if (upper == "--STRICT")
      settings.strict = true;
    else if (upper == "--KEEP-GOING")
      settings.keepGoing = true;
    else if (upper == "--JSON")
      settings.json = true;
    else if (upper == "--NO-READ-AHEAD")
      settings.noReadAhead = true;
    else
      return Ended(
          RefuseCommandLine(std::string("unknown option '") + arg + "'"));
  }
  if (settings.reportOnly && settings.dryRun)
    return Ended(RefuseCommandLine("-R and --dry-run do not combine"));
  if (settings.reportOnly && line.quiet)
    return Ended(RefuseCommandLine("-R and --quiet do not combine"));
  if (settings.json && line.quiet)
    return Ended(RefuseCommandLine("--json and --quiet do not combine"));
  return line;
}

// Why no squish.cfg was found, where SQUISH tells: unset, quoted, or naming
// a path that gives none (`config` is what its open found). Empty for a bare
// word, whose search has no one file to name.
std::string ConfigCause(const LocatedConfig& config) {
  const char* squish = std::getenv("SQUISH");
  if (squish == nullptr || *squish == '\0') return "SQUISH is not set";
  // `set SQUISH="C:\fido"` keeps its quotes in the value, where the system
  // calls the name invalid and says nothing of why.
  if (std::string_view value = platform::TrimmedName(squish);
      platform::kQuotesNameNoFile && !value.empty() &&
      (value.front() == '"' || value.back() == '"'))
    return "SQUISH holds quotation marks; set it as set "
           "\"SQUISH=C:\\path\\squish.cfg\"";
  if (std::strpbrk(squish, "/\\") == nullptr) return {};
  return config.Cause();
}

// The system refused descriptors or memory for an open: the tool's own
// failure, never a file's absence.
bool RefusedResources(int err) {
  return platform::ClassifyError(platform::FileOp::kOpen, err) ==
         platform::ErrorKind::kNoResources;
}

// A drive prefix counts as absolute everywhere: it is one on Windows.
bool IsRelative(const std::string& path) {
  if (path.empty()) return true;
  if (path[0] == '/' || path[0] == '\\') return false;
  return !(path.size() >= 2 && path[1] == ':');  // a drive prefix
}

// Between two steps, the one look at a stop that no sleep saw.
std::optional<RunEnd> StopIfAsked(Output& out) {
  if (int signo = platform::CurrentOs().StopRequest(); signo != 0)
    return StopExit(out, signo);
  return std::nullopt;
}

// The log's name as standard error gives it (platform::ShownName); `err`,
// the open's code, tells whether something answered to it.
std::string ShownLogName(std::string_view name, std::string_view written,
                         int err) {
  return platform::ShownName(name, written, platform::NameAnswered(err));
}

// The areas a --keep-going reset passed over, and the code of the first.
struct PassedOverCount {
  int areas = 0;
  ExitCode first = ExitCode::kOk;
};

// Keeps the pool's window filled with the data files of the areas after the
// one whose turn it is, as the lookup will open them. An area whose folder
// is not listed yet waits in `waiting_` until it is, and has the folders on
// its way listed ahead, each as soon as the listings before it tell its
// spelling.
class Reader {
 public:
  Reader(ReadAheadOs& pool, const platform::TextReader& config,
         const RunSettings& settings)
      : pool_(pool), upcoming_(config, settings) {}

  // The area at `line`, written `path`, has its turn: the window moves on
  // past it, and is filled again once half of it is spent, in one batch.
  void Turn(uint64_t line, std::string_view path) {
    pool_.Turn(line);
    // Warm caches: the run goes on alone, and looks ahead again from where
    // it is once they are not.
    if (pool_.Quiet()) {
      waiting_.clear();
      last_folder_.clear();
      return;
    }
    while (!waiting_.empty() && waiting_.front().line <= line)
      waiting_.pop_front();
    platform::NameLookup& names = platform::CurrentPlatform().names();
    // The folders workers listed come into the lookup now, so that the
    // level below them is listed ahead in turn.
    pool_.Landed(&landed_);
    for (const std::string& dir : landed_) names.ListAhead(dir);
    // Without a new listing only the folder of the area before can have
    // been found since: a look at each waiting area's own would cost the
    // run more than a read. A new listing is looked at by the areas that
    // waited for it.
    const uint64_t found = names.FoldersFound();
    const uint64_t listed = names.FoldersListed();
    if (found != folders_found_ || listed != folders_listed_) {
      const bool new_listing = listed != folders_listed_;
      folders_found_ = found;
      folders_listed_ = listed;
      std::erase_if(waiting_, [&](Waiting& w) {
        if (std::string_view(w.name).substr(0, w.folder) != last_folder_ &&
            !(new_listing &&
              (w.listing.empty() || names.HasListing(w.listing))))
          return false;
        if (!names.PredictOpen(w.name, &path_)) {
          AskListing(names, w);
          return false;
        }
        batch_.emplace_back(w.line, path_);
        return true;
      });
    }
    last_folder_.assign(path.substr(0, FolderLength(path)));
    const size_t window = pool_.window();
    size_t ahead = pool_.Queued() + waiting_.size() + batch_.size();
    if (batch_.empty() && listings_.empty() && 2 * ahead > window) return;
    uint64_t next = 0;
    while (ahead < window && upcoming_.Next(&next, &name_)) {
      if (next <= line) continue;
      ++ahead;
      name_.append(kDataFile);
      if (names.PredictOpen(name_, &path_)) {
        batch_.emplace_back(next, path_);
      } else {
        waiting_.push_back({next, name_, FolderLength(name_), {}});
        AskListing(names, waiting_.back());
      }
    }
    pool_.QueueListings(listings_);
    pool_.Queue(batch_);
  }

 private:
  struct Waiting {
    uint64_t line;
    std::string name;
    size_t folder;        // the length of its folder as written
    std::string listing;  // the folder last asked to be listed for it
  };
  static size_t FolderLength(std::string_view path) {
    const size_t at = path.find_last_of("/\\");
    return at == std::string_view::npos ? 0 : at;
  }
  // Asks for the next folder on `w`'s way, unless asked for already.
  void AskListing(platform::NameLookup& names, Waiting& w) {
    if (!names.PredictListing(w.name, &path_) || path_ == w.listing) return;
    w.listing = path_;
    listings_.push_back(path_);
  }

  ReadAheadOs& pool_;
  UpcomingAreas upcoming_;
  std::deque<Waiting> waiting_;
  std::vector<std::pair<uint64_t, std::string>> batch_;
  std::vector<std::string> listings_;
  std::vector<std::string> landed_;
  uint64_t folders_found_ = 0;
  uint64_t folders_listed_ = 0;
  std::string last_folder_;  // of the area before, as written
  std::string name_;
  std::string path_;
};

class RunTarget final : public ScanTarget {
 public:
  RunTarget(Output& out, const RunSettings& settings, std::string_view config,
            Reader* reader)
      : out_(out), settings_(settings), config_(config), reader_(reader) {}
  bool LogIsOpen() override { return out_.LogIsOpen(); }
  // A dry run opens no log, so it cannot create or touch one.
  void OpenLog(std::string_view name, std::string_view written) override {
    if (settings_.dryRun) return;
    ++log_lines_;
    int err = 0;
    if (out_.OpenLog(name, written, &err)) {
      out_.SetLogName(ShownLogName(name, written, 0));
      return;
    }
    // Refused descriptors or memory say nothing of this log: the next
    // LOGFILE line would only hide them.
    const std::string shown = ShownLogName(name, written, err);
    if (RefusedResources(err)) {
      end_ = FatalExit(out_, kNoResources, ExitCode::kAreaOpen,
                       shown + ": " + platform::ErrorText(err));
      return;
    }
    out_.Warn(shown, (err != 0 ? platform::ErrorText(err)
                               : std::string("cannot be opened")) +
                         "; trying the next LOGFILE line");
  }
  // The scanner prints only the name line of each accepted area.
  void PrintAndLog(std::string_view text) override { out_.AreaName(text); }
  // A stop signal ends the run between two areas, never inside one. A run
  // that ends at this area, or before the next, names this one as its last.
  void ProcessArea(const AreaEntry& entry) override {
    out_.SetStopPlace(config_, entry.line);
    if (reader_ != nullptr) reader_->Turn(entry.line, entry.path);
    const bool relative = IsRelative(entry.path);
    if (out_.json()) FillAreaObject(entry, &out_.BeginArea());
    const AreaTreated treated =
        tool::ProcessArea(entry, settings_, out_, &buffers_);
    if (treated.end) {
      end_ = treated.end;
      return;
    }
    const bool found = treated.found;
    out_.EndArea();
    ++areas_;
    if (found) ++found_;
    if (treated.passedOver != PassedOver::kNone) {
      if (passed_over_.areas == 0)
        passed_over_.first = PassedOverCode(treated.passedOver);
      ++passed_over_.areas;
    }
    if (relative) {
      ++relative_areas_;
      if (found) ++relative_found_;
    }
    end_ = StopIfAsked(out_);
  }
  void Warn(std::string_view text) override { out_.Warn(text); }
  void BeforeLine() override { end_ = StopIfAsked(out_); }
  bool RunEnded() const override { return end_.has_value(); }
  const std::optional<RunEnd>& end() const { return end_; }

  const PassedOverCount& passed_over() const { return passed_over_; }

  // What the sysop must hear once every area is done.
  void WarnAtEnd() {
    if (log_lines_ > 0 && !out_.LogIsOpen())
      out_.Warn("no LOGFILE line could be opened; this run keeps no log");
    // With --area, its own line says which pattern found nothing.
    if (areas_ == 0 && settings_.areaPatterns.empty())
      out_.Warn(config_, "no Squish area found (an area's flags need -$)");
    if (relative_areas_ > 0 && relative_found_ == 0)
      out_.Warn("none of the " + std::to_string(relative_areas_) +
                " areas with a relative path was found from " +
                platform::CurrentFolder());
    // Absolute paths that all lead nowhere: a moved or unmounted spool.
    if (areas_ >= 2 && relative_areas_ == 0 && found_ == 0)
      out_.Warn("none of the " + std::to_string(areas_) + " areas was found");
  }

 private:
  Output& out_;
  const RunSettings& settings_;
  std::string_view config_;  // squish.cfg as the lines name it
  Reader* reader_;           // null: nothing is read ahead
  AreaBuffers buffers_;
  int log_lines_ = 0;
  int areas_ = 0;
  int found_ = 0;
  PassedOverCount passed_over_;
  std::optional<RunEnd> end_;
  int relative_areas_ = 0;
  int relative_found_ = 0;
};

RunEnd RunAreas(Output& out, const CommandLine& line,
                platform::ScopedPlatform& run_platform, ReadAheadOs* pool) {
  out.SetQuiet(line.quiet);
  if (line.settings.json)
    out.SetJson(line.settings.reportOnly ? "report"
                : line.settings.dryRun   ? "dry-run"
                                         : "reset");
  // Two areas on one data file are found in the folders' listings.
  run_platform.platform().names().MarkEntriesEndingIn(kDataFile);
  msgbase::ApiInitInfo init{};
  init.wVersion = 1;

  out.Detail(kBanner);
  out.Detail("\n");
  PassedOverCount passed_over;
  {
    LocatedConfig config = OpenConfig(line.settings);
    // A squish.cfg that is there but does not open, or is refused, says
    // why; where none is there, SQUISH alone can tell, unless the command
    // line named the file.
    if (!config.reader && RefusedResources(config.err))
      return FatalExit(out, kNoResources, ExitCode::kAreaOpen, config.Cause());
    if (!config.reader)
      return FatalExit(
          out, "Squish configuration file not found", ExitCode::kNoConfig,
          line.settings.configFile || (config.err != 0 && !config.Absent())
              ? config.Cause()
              : ConfigCause(config));
    if (msgbase::ApiStartup(&init) != 0)
      return FatalExit(out, "Error initialising the message base layer",
                       ExitCode::kLayerStartup);
    out.SetJsonConfig(config.file);
    std::optional<Reader> reader;
    if (pool != nullptr) reader.emplace(*pool, *config.reader, line.settings);
    RunTarget target(out, line.settings, config.file,
                     reader ? &*reader : nullptr);
    if (std::optional<ScanFailure> failed =
            ScanConfig(*config.reader, config.file, line.settings, target))
      return FatalExit(out, failed->message, ExitCode::kNoConfig,
                       failed->cause);
    if (target.end()) return *target.end();
    // Every area is treated: nothing after this stops a run at one.
    out.SetStopPlace({}, 0);
    target.WarnAtEnd();
    passed_over = target.passed_over();
  }  // the configuration file closes here
  if (std::optional<RunEnd> stopped = StopIfAsked(out)) return *stopped;
  if (msgbase::ApiShutdown() != 0)
    return FatalExit(out, "Error closing the message base layer",
                     ExitCode::kLayerShutdown);
  // Every area is done: those --keep-going passed over end the run as the
  // first of them would have.
  if (passed_over.areas > 0)
    return PassedOverExit(out, passed_over.areas, passed_over.first);
  // Every failure has ended the run through FatalExit: only a run that went
  // well gets here. A monitor that asked to hear of anything said on
  // standard error gets its own code, which no other outcome uses.
  const ExitCode code =
      line.settings.strict && out.Warned() ? ExitCode::kStrict : ExitCode::kOk;
  out.CloseLog();
  out.FinishJson(static_cast<int>(code));
  out.FlushConsole();
  return RunEnd{static_cast<int>(code)};
}

}  // namespace

int Run(int argc, char** argv) {
  platform::TickCount();  // the tick clock counts from here
  platform::OpenMissingStandardDescriptors();
  platform::IgnoreBrokenOutput();
  platform::CatchStopSignals();
  // A hub of many folders keeps them open and reads ahead: as many
  // descriptors as the system lets this user have.
  platform::RaiseDescriptorLimit();
  // Made before the output: the log's descriptor closes through it.
  std::unique_ptr<ReadAheadOs> pool;
  Output out(stdout);
  // A lock wait can last seconds: the console's reader (a monitor reading
  // the JSON lines) gets every line before it, not after.
  platform::SetBeforeSleep([] { std::fflush(stdout); });
  // Failure until the run says how it ended: main fails by default.
  RunEnd end;
  // A failed allocation is the system refusing memory: a fatal exit like
  // any refused resource, never an abort.
  try {
    const CommandLine line = ReadCommandLine(argc, argv);
    if (line.end) return *line.end;
    // The Os in use, read ahead of unless the command line or the
    // descriptor limit says no; each folder as this run first lists it.
    platform::Os& os = platform::CurrentOs();
    if (!line.settings.noReadAhead)
      if (const size_t window = ReadAheadWindow(os.DescriptorLimit());
          window > 0)
        // Sixteen workers keep a cold window's disk busy; warm, the pool goes
        // quiet and they end.
        pool = std::make_unique<ReadAheadOs>(
            os, window, static_cast<int>(std::min<size_t>(window, 16)));
    platform::ScopedPlatform run_platform(pool != nullptr ? *pool : os);
    if (pool != nullptr)
      run_platform.platform().names().SetDescriptorsUsedElsewhere(
          pool->window());
    end = RunAreas(out, line, run_platform, pool.get());
    // The process ends next, and its exit closes the folders held.
    run_platform.platform().names().LeaveFoldersToExit();
  } catch (const std::bad_alloc&) {
    end = FatalExit(out, kNoResources, ExitCode::kAreaOpen);
  }
  // A run that stopped or failed ends without waiting for a worker inside
  // a system call; the process's exit closes what the workers hold.
  if (pool != nullptr && end.code != static_cast<int>(ExitCode::kOk) &&
      end.code != static_cast<int>(ExitCode::kStrict))
    pool->LeaveToExit();
  return end.code;
}

}  // namespace tool
