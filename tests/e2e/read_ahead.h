// What the read-ahead cases of every platform and of one platform alone
// share: a table of layouts and modes, and a run of one of them in a folder
// of its own, with what it shows and leaves.
#ifndef ARLIMAT_TESTS_E2E_READ_AHEAD_H_
#define ARLIMAT_TESTS_E2E_READ_AHEAD_H_

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/log_stamps.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace read_ahead {

using testing_support::ConfigDir;
using testing_support::Describe;
using testing_support::HeaderBytes;
using testing_support::MakeDir;
using testing_support::MaskLogStamps;
using testing_support::ReadFile;
using testing_support::RunOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::WriteFile;

struct Layout {
  const char* name;
  // Writes the bases into `dir` and returns squish.cfg's text, and the data
  // files whose bytes are compared.
  std::function<std::string(const ConfigDir& dir, std::vector<std::string>*)>
      make;
};

inline HeaderBytes Stored(int i) {
  return HeaderBytes().Messages(static_cast<uint32_t>(i)).MaxMsgs(100 + i);
}

// `n` areas in `folders` folders, spelt in capitals as DOS files do.
inline Layout Spread(const char* name, int n, int folders, bool mixed_case) {
  return {name, [=](const ConfigDir& dir, std::vector<std::string>* files) {
            std::string cfg = "LOGFILE arlimat.log\n";
            for (int f = 0; f < folders; ++f)
              MakeDir(dir.Path("f" + std::to_string(f)));
            for (int i = 0; i < n; ++i) {
              const std::string folder = "f" + std::to_string(i % folders);
              const std::string file =
                  (mixed_case ? "Area" : "area") + std::to_string(i);
              Stored(i).WriteBase(dir.Path(folder + "/" + file));
              files->push_back(folder + "/" + file + ".sqd");
              cfg += "EchoArea A" + std::to_string(i) + " F" +
                     std::to_string(i % folders) + "\\AREA" +
                     std::to_string(i) + " -$ -$M" + std::to_string(500 + i) +
                     (i % 3 == 0 ? " -$D30" : "") + "\n";
            }
            return cfg;
          }};
}

// Areas spread over `folders` as they are on disk (made here), each named
// in capitals in squish.cfg, `per_folder` areas to a folder in turn.
inline Layout InFolders(const char* name, std::vector<std::string> folders,
                        int per_folder) {
  return {name, [=](const ConfigDir& dir, std::vector<std::string>* files) {
            std::string cfg = "LOGFILE arlimat.log\n";
            for (const std::string& folder : folders) {
              std::string made;
              for (size_t at = 0; at != std::string::npos;) {
                at = folder.find('/', at + 1);
                made = folder.substr(0, at);
                if (!std::filesystem::exists(dir.Path(made)))
                  MakeDir(dir.Path(made));
              }
            }
            const int n = per_folder * static_cast<int>(folders.size());
            for (int i = 0; i < n; ++i) {
              const std::string& folder =
                  folders[static_cast<size_t>(i) % folders.size()];
              const std::string file = "Area" + std::to_string(i);
              Stored(i).WriteBase(dir.Path(folder + "/" + file));
              files->push_back(folder + "/" + file + ".sqd");
              std::string upper = folder + "\\AREA" + std::to_string(i);
              for (char& c : upper) c = static_cast<char>(std::toupper(c));
              cfg += "EchoArea A" + std::to_string(i) + " " + upper +
                     " -$ -$M" + std::to_string(500 + i) + "\n";
            }
            return cfg;
          }};
}

// The layouts every platform's file system gives.
inline std::vector<Layout> Layouts() {
  return {
      InFolders("deep, folders in another case",
                {"Hub/Zone1/Net1/Leaf0", "Hub/Zone1/Net1/Leaf1",
                 "Hub/Zone1/Net2/Leaf0", "Hub/Zone2/Net1/Leaf0",
                 "Hub/Zone2/Net3/Leaf2", "Hub/Zone2/Net3/Leaf3"},
                5),
      Spread("one folder", 40, 1, false),
      Spread("mixed-case names", 30, 1, true),
      Spread("many folders", 60, 12, false),
      // Warm, the pool goes quiet after some dozens of areas.
      Spread("enough areas to go quiet", 300, 7, false),
      {"twice, linked, missing, short",
       [](const ConfigDir& dir, std::vector<std::string>* files) {
         MakeDir(dir.Path("b"));
         Stored(1).WriteBase(dir.Path("b/one"));
         Stored(2).WriteBase(dir.Path("b/two"));
         std::filesystem::create_hard_link(dir.Path("b/two.sqd"),
                                           dir.Path("b/pair.sqd"));
         WriteFile(dir.Path("b/pair.sqi"), "");
         WriteFile(dir.Path("b/short.sqd"), std::string(100, 'x'));
         WriteFile(dir.Path("b/short.sqi"), "");
         *files = {"b/one.sqd", "b/two.sqd", "b/pair.sqd", "b/short.sqd"};
         return std::string(
             "LOGFILE arlimat.log\n"
             "EchoArea ONE B/ONE -$ -$M10\n"
             "EchoArea TWO B/TWO -$ -$M20\n"
             "EchoArea AGAIN b\\One -$ -$M30\n"
             "EchoArea GONE B/GONE -$ -$M40\n"
             "EchoArea PAIR B/PAIR -$ -$M50\n"
             "EchoArea SHORT B/SHORT -$ -$M60\n"
             "EchoArea LAST B/TWO -$ -$S5\n");
       }},
  };
}

// What a run shows and leaves: its streams, its log and the data files.
struct Outcome {
  RunResult run;
  std::string log;
  std::vector<std::string> headers;
};

inline Outcome RunOnce(const Layout& layout,
                       const std::vector<std::string>& args,
                       const std::string& shell_prefix = {}) {
  ConfigDir dir;
  std::vector<std::string> files;
  dir.Config(layout.make(dir, &files));
  Outcome o;
  if (shell_prefix.empty()) {
    o.run = dir.Run(args);
  } else {
    RunOptions opts;
    opts.cwd = dir.path();
    opts.env["SQUISH"] = dir.path() + "/";
    opts.args = {"-c", shell_prefix + " && exec \"$@\"", "sh", ARLIMAT_BINARY};
    opts.args.insert(opts.args.end(), args.begin(), args.end());
    o.run = RunProgram("/bin/bash", opts);
  }
  // Each run has a folder of its own: its name is no part of the outcome,
  // as it stands or as a JSON string spells it (Windows: `\\`).
  std::string in_json;
  for (char c : dir.path())
    in_json.append(c == '\\' ? "\\\\" : std::string(1, c));
  auto unnamed = [&dir, &in_json](std::string text) {
    for (const std::string& name : {dir.path(), in_json})
      for (size_t at; (at = text.find(name)) != std::string::npos;)
        text.replace(at, name.size(), "DIR");
    return text;
  };
  o.run.out = unnamed(o.run.out);
  o.run.err = unnamed(o.run.err);
  // A dry run keeps no log.
  if (std::filesystem::exists(dir.Path("arlimat.log")))
    o.log = unnamed(MaskLogStamps(ReadFile(dir.Path("arlimat.log"))));
  for (const std::string& f : files) o.headers.push_back(ReadFile(dir.Path(f)));
  return o;
}

inline void ExpectSame(const Outcome& serial, const Outcome& other) {
  EXPECT_EQ(other.run.exit_code, serial.run.exit_code) << Describe(other.run);
  EXPECT_EQ(other.run.signal, 0) << Describe(other.run);
  EXPECT_EQ(other.run.out, serial.run.out);
  EXPECT_EQ(other.run.err, serial.run.err);
  EXPECT_EQ(other.log, serial.log);
  EXPECT_EQ(other.headers, serial.headers);
}

inline const std::vector<std::vector<std::string>> kModes = {
    {}, {"-R"}, {"--dry-run"}, {"-R", "--json"}, {"--keep-going", "-P"}};

inline std::string ModeName(const std::vector<std::string>& args) {
  std::string name = "reset";
  for (const std::string& a : args) name += " " + a;
  return name;
}

// Each of `layouts` in each mode: the run with the pool (its shell started
// with `shell_prefix`, as RunOnce takes it) gives what --no-read-ahead does.
inline void ExpectEachRunsAsTheSerialRun(const std::vector<Layout>& layouts,
                                         const std::string& shell_prefix = {}) {
  for (const Layout& layout : layouts) {
    for (const auto& mode : kModes) {
      SCOPED_TRACE(std::string(layout.name) + ", " + ModeName(mode));
      std::vector<std::string> serial_args = mode;
      serial_args.push_back("--no-read-ahead");
      const Outcome serial = RunOnce(layout, serial_args);
      ExpectSame(serial, RunOnce(layout, mode, shell_prefix));
    }
  }
}

}  // namespace read_ahead

#endif  // ARLIMAT_TESTS_E2E_READ_AHEAD_H_
