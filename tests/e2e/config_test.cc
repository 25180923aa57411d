// Where squish.cfg is found, what happens without one, and configuration
// files of arbitrary bytes.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/names.h"
#include "support/header_bytes.h"
#include "support/log_stamps.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::BannerThen;
using testing_support::HeaderBytes;
using testing_support::ListNames;
using testing_support::MakeDir;
using testing_support::RunArlimat;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;

// What separates PATH entries on this system.
const std::string kSep(1, platform::kPathListSeparator);

// Both tests that end with exit code 1 compare standard output with this text as a whole, so an
// area line or any other extra output makes them fail.
const std::string kNotFound = BannerThen(
    "Squish configuration file not found... Exiting.\nBetter run SqFix.\n");

// Configuration files in several places, each naming an area of its own, so
// the console tells which one a run read.
class ConfigLocationTest : public ::testing::Test {
 protected:
  // The directories are made before the files that go into them, and nocfg comes before
  // nocfg/squish.cfg, which lies inside it. That last entry is a directory carrying the
  // configuration's name. bare and p1 get no entry at all, so a search can pass through them
  // without finding anything.
  ConfigLocationTest() {
    for (const char* d : {"etc", "upper", "mixed", "work", "bare", "p1", "p2",
                          "p3", "nocfg", "nocfg/squish.cfg"})
      MakeDir(root_.Path(d));
    Place("etc/squish.cfg", "FROM_ETC");
    // etc holds two configurations, so naming the directory (FROM_ETC) and naming this file
    // (FROM_CUSTOM) give different console output.
    Place("etc/custom.cfg", "FROM_CUSTOM");
    Place("upper/SQUISH.CFG", "FROM_UPPER");
    Place("mixed/Squish.Cfg", "FROM_MIXED");
    Place("work/squish.cfg", "FROM_CWD");
    Place("p2/SQUISH.CFG", "FROM_P2");
    Place("p3/squish.cfg", "FROM_P3");
  }

  // The area is a relative path to a base that does not exist. A run still prints its name, which
  // is all these tests need, and leaves one note on standard error. The LOGFILE line makes a run
  // that wrongly read the file betray itself by a log.
  void Place(const std::string& rel, const std::string& area) {
    WriteFile(root_.Path(rel),
              "LOGFILE arlimat.log\nEchoArea T " + area + " -$\n");
  }

  // cwd is given relative to root_, so "." means the root itself. env is passed on as it stands:
  // leaving a variable out of the map is how a case says that it is unset.
  RunResult Run(const std::map<std::string, std::string>& env,
                const std::string& cwd,
                const std::vector<std::string>& args = {}) {
    RunOptions opts;
    opts.cwd = root_.Path(cwd);
    opts.env = env;
    opts.args = args;
    return RunArlimat(opts);
  }

  TempDir root_;
};

// A failed check does not end the loop, because the checks are EXPECT and not ASSERT; the trace
// names the case that failed.
TEST_F(ConfigLocationTest, EachFormOfSquishFindsItsFile) {
  const std::string r = root_.path();
  struct Case {
    const char* name;
    std::string squish;
    std::string cwd;
    std::string path;  // empty: PATH unset
    std::string area;
  };
  // Where p3 is in PATH although the answer lies elsewhere, it is a decoy: FROM_P3 on the console
  // would mean that PATH was searched too early. The "PATH in order" case puts a missing
  // directory, the empty p1 and an empty entry (two separators in a row) before p2, so the search
  // must get past these three and then stop before p3.
  const Case cases[] = {
      {"directory with trailing /", r + "/etc/", "bare", "", "FROM_ETC"},
      {"directory with trailing \\", r + "/etc\\", "bare", "", "FROM_ETC"},
      {"directory without separator", r + "/etc", "bare", "", "FROM_ETC"},
      {"doubled separators", r + "//etc//", "bare", "", "FROM_ETC"},
      {"backslashes inside", r + "\\etc\\", "bare", "", "FROM_ETC"},
      {"relative directory", "etc/", ".", "", "FROM_ETC"},
      {"the file itself", r + "/etc/custom.cfg", "bare", "", "FROM_CUSTOM"},
      {"the file itself in capitals", r + "/ETC/CUSTOM.CFG", "bare", "",
       "FROM_CUSTOM"},
      {"directory holding SQUISH.CFG", r + "/upper/", "bare", "", "FROM_UPPER"},
      {"directory holding Squish.Cfg", r + "/mixed", "bare", "", "FROM_MIXED"},
      {"a bare word naming a file here", "custom.cfg", "etc", r + "/p3",
       "FROM_CUSTOM"},
      {"a bare word naming a directory here", "ETC", ".", r + "/p3",
       "FROM_ETC"},
      {"a bare word: the current directory first", "none", "work", r + "/p3",
       "FROM_CWD"},
      {"a bare word: then PATH in order", "none", "bare",
       r + "/missing" + kSep + r + "/p1" + kSep + kSep + r + "/p2" + kSep + r +
           "/p3",
       "FROM_P2"},
      {"a bare word: last PATH entry", "NONE", "bare",
       r + "/p1" + kSep + r + "/p3", "FROM_P3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> env = {{"SQUISH", c.squish}};
    // An empty path leaves PATH out of the map instead of setting it to an empty string.
    if (!c.path.empty()) env["PATH"] = c.path;
    RunResult res = Run(env, c.cwd);
    EXPECT_TRUE(res.ExitedWith(0)) << res.exit_code << " signal " << res.signal;
    EXPECT_EQ(res.out, BannerThen("   " + c.area + "\n"));
    // Each area names a base that is nowhere: one note, and nothing else.
    EXPECT_EQ(res.err.rfind("arlimat: none of the 1 areas with a relative "
                            "path was found from ",
                            0),
              0u)
        << res.err;
    // The first newline must also be the last character, which means exactly one line. An empty
    // text would pass here too, since size() - 1 wraps around to npos, the value find returns; the
    // prefix check before this one rules that out.
    EXPECT_EQ(res.err.find('\n'), res.err.size() - 1) << res.err;
  }
}

// PATH leads to p3 in seven of the ten cases, so there a usable file lies both in the current
// directory and on the search path. A value with a separator in it, or no value, must not start a
// search.
TEST_F(ConfigLocationTest, NoConfigurationEndsWithCode1AndWritesNoLog) {
  const std::string r = root_.path();
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
  };
  // The current directory "work" holds a squish.cfg with a LOGFILE line: none
  // of these may fall back to it.
  const Case cases[] = {
      {"SQUISH unset", {{"PATH", r + "/p3"}}},
      {"SQUISH empty", {{"SQUISH", ""}, {"PATH", r + "/p3"}}},
      {"directory / without the file", {{"SQUISH", r + "/nocfg/"}}},
      {"directory \\ without the file", {{"SQUISH", r + "/nocfg\\"}}},
      {"directory without the file", {{"SQUISH", r + "/nocfg"}}},
      {"a missing path", {{"SQUISH", r + "/none"}, {"PATH", r + "/p3"}}},
      {"a missing file in an existing directory",
       {{"SQUISH", r + "/etc/none.cfg"}, {"PATH", r + "/p3"}}},
      {"a missing relative path", {{"SQUISH", "none/x"}, {"PATH", r + "/p3"}}},
      {"a missing path with a backslash",
       {{"SQUISH", "none\\x"}, {"PATH", r + "/p3"}}},
      {"a path to a directory named squish.cfg",
       {{"SQUISH", r + "/nocfg/squish.cfg"}, {"PATH", r + "/p3"}}},
  };
  // Taken before the first run and compared after each one, so a log created by any case shows as
  // a new name in the directory.
  const std::vector<std::string> before = ListNames(root_.Path("work"));
  for (const Case& c : cases) {
    // The empty string stands for a run without arguments; it is not passed on as an empty
    // argument.
    for (const char* arg : {"", "-R"}) {
      SCOPED_TRACE(std::string(c.name) + " " + arg);
      std::vector<std::string> args;
      if (*arg != '\0') args.push_back(arg);
      RunResult res = Run(c.env, "work", args);
      EXPECT_TRUE(res.ExitedWith(1))
          << res.exit_code << " signal " << res.signal;
      EXPECT_EQ(res.out, kNotFound);
      EXPECT_EQ(ListNames(root_.Path("work")), before);
    }
  }
}

// Unlike the cases above, the bare word does start a search, and the search runs dry: bare and p1
// are empty, and nocfg has only a directory named squish.cfg, which must not be taken for the
// file.
TEST_F(ConfigLocationTest, SearchFindingNothingEndsWithCode1) {
  for (const char* arg : {"", "-R"}) {
    SCOPED_TRACE(arg);
    std::vector<std::string> args;
    if (*arg != '\0') args.push_back(arg);
    RunResult res =
        Run({{"SQUISH", "none"},
             {"PATH", root_.Path("p1") + kSep + root_.Path("nocfg")}},
            "bare", args);
    EXPECT_TRUE(res.ExitedWith(1)) << res.exit_code << " signal " << res.signal;
    EXPECT_EQ(res.out, kNotFound);
    EXPECT_TRUE(ListNames(root_.Path("bare")).empty());
  }
}

// Arbitrary bytes: NUL, 0xFF, lines far longer than a piece, area keywords
// with flags of junk. Ctrl-Z is left out so that the whole file is read.
std::string RandomConfig(unsigned seed) {
  // The same seed gives the same sequence, so the run with -R and the run without it read
  // identical files.
  std::mt19937 gen(seed);
  auto byte = [&] {
    char c;
    do c = static_cast<char>(gen() & 0xFF);
    while (c == 26);
    return c;
  };
  // A newline is one of the possible bytes, so a piece of junk can spread over several lines; 100
  // KB holds about 400 of them on average.
  auto junk = [&](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += byte();
    return s;
  };
  // Paths of the area lines stay inside the run's directory.
  auto name = [&] {
    std::string s;
    // The length is 1 to 120 letters from a to z. With no dot, slash or backslash among them, a
    // name cannot climb out of the directory.
    for (size_t i = 0, n = 1 + gen() % 120; i < n; ++i)
      s += static_cast<char>('a' + gen() % 26);
    return s;
  };
  const char* const keywords[] = {"NetArea",  "EchoArea", "LocalArea",
                                  "DupeArea", "BadArea",  "echoareas"};
  std::string cfg;
  for (int line = 0; line < 120; ++line) {
    // Of six equally likely values, one gives a huge piece, two a short one and three an area
    // line. Over 120 rounds that is about 20 huge pieces, or 2 MB, and 60 area lines.
    switch (gen() % 6) {
      case 0:
        cfg += junk(100 * 1024);  // one line of 100 KB
        break;
      case 1:
      case 2:
        cfg += junk(gen() % 200);
        break;
      default: {
        cfg += std::string(gen() % 3, ' ') + keywords[gen() % 6] + " " +
               junk(gen() % 5) + " " + name();
        // An area line gets 0 to 7 flags. The divisor 8 used to pick a start below must match the
        // length of starts.
        for (int f = 0, n = static_cast<int>(gen() % 8); f < n; ++f) {
          const char* const starts[] = {"-$", "-$M", "-$S", "-$D",
                                        "-",  "-0",  "-$0", "-M"};
          cfg += std::string(" ") + starts[gen() % 8];
          if (gen() % 4 != 0) {
            std::string value = junk(gen() % 100);
            // Blanks and newlines would end the flag or the line early, so they become digits.
            // NUL, carriage return and bytes above 127 stay in.
            for (char& c : value)
              if (c == ' ' || c == '\t' || c == '\n') c = '7';
            cfg += value;
          }
        }
        break;
      }
    }
    cfg += gen() % 3 == 0 ? "\r\n" : "\n";
  }
  return cfg;
}

TEST(BadConfigurationTest, RandomBytesEndNormally) {
  for (unsigned seed : {1u, 2u}) {
    for (const char* arg : {"", "-R"}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " " + arg);
      TempDir dir;
      // Random bytes from the second line on: a NUL in the first line reads
      // as UTF-16 text, which ends the run before any line.
      WriteFile(dir.Path("squish.cfg"), "; random\n" + RandomConfig(seed));
      // Two bases that some area lines may name.
      HeaderBytes().MaxMsgs(3).WriteBase(dir.Path("a"));
      HeaderBytes().MaxMsgs(3).WriteBase(dir.Path("b"));
      RunOptions opts;
      opts.cwd = dir.path();
      opts.env["SQUISH"] = dir.path() + "/";
      if (*arg != '\0') opts.args.push_back(arg);
      RunResult res = RunArlimat(opts);
      EXPECT_TRUE(res.ExitedWith(0))
          << res.exit_code << " signal " << res.signal;
      EXPECT_EQ(res.out.rfind(BannerThen(""), 0), 0u);
      EXPECT_NE(res.out.find("\n   "), std::string::npos);  // areas were read
      // Flags of junk warn, so do flags after junk, and at most the note
      // that no relative base was found: the junk names none of the two
      // bases.
      const std::string lead = "arlimat: " + dir.Path("squish.cfg") + ":";
      for (size_t at = 0, nl; at < res.err.size(); at = nl + 1) {
        nl = res.err.find('\n', at);
        ASSERT_NE(nl, std::string::npos);
        std::string line = res.err.substr(at, nl - at);
        if (line.rfind("arlimat: none of the ", 0) == 0) continue;
        EXPECT_EQ(line.rfind(lead, 0), 0u) << line;
        const bool misread = line.find(": -") != std::string::npos &&
                             line.find(" is read as ") != std::string::npos;
        const bool dropped =
            line.find(" ends the flags; -") != std::string::npos &&
            line.find(" not read") == line.size() - 9;
        EXPECT_TRUE(misread || dropped) << line;
      }
    }
  }
}

}  // namespace
