// Every line on standard error names its file so that it can be pasted: the
// folders found in their spelling on disk, a file that is there as it is
// there, a missing one as squish.cfg writes it, relative where squish.cfg's
// path is. squish.cfg writes every name here in another case than the disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/header_bytes.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

using testing_support::Child;
using testing_support::Describe;
using testing_support::HeaderBytes;
using testing_support::HelperPath;
using testing_support::MakeDir;
using testing_support::RunArlimat;
using testing_support::RunArlimatUnprivileged;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::WriteFile;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(c));
  return s;
}

// The file a line names, and whether stat finds it.
struct Named {
  std::string file;
  std::string reason;
};

Named NameIn(const std::string& line) {
  const std::string lead = "arlimat: ";
  if (line.rfind(lead, 0) != 0) return {};
  const size_t colon = line.find(": ", lead.size());
  if (colon == std::string::npos) return {};
  return {line.substr(lead.size(), colon - lead.size()),
          line.substr(colon + 2)};
}

bool Stats(const std::string& path, const std::string& cwd) {
  struct stat st;
  const std::string at = path[0] == '/' ? path : cwd + "/" + path;
  return lstat(at.c_str(), &st) == 0;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

TEST(ShownNamesTest, EveryLineNamesWhatIsOnDiskOrWhatSquishCfgWrites) {
  TempDir root;
  const std::string bases = root.Path("Hub/Echo");
  MakeDir(root.Path("Hub"));
  MakeDir(bases);
  MakeDir(root.Path("Hub/logs"));
  std::string why;
  const bool unprivileged =
      testing_support::UnprivilegedRunsUnavailable().empty() &&
      testing_support::OpenDirToEveryone(root.path(), &why);
  struct Case {
    const char* name;
    // Makes the files of area "Ru_Talk" under Hub/Echo (as ru_talk.*).
    std::function<void(const std::string& base)> make;
    std::vector<std::string> args;
    const char* log;    // the LOGFILE line's name, written under Hub
    bool unprivileged;  // run as an ordinary user
    bool hold;          // a second process holds the data file's lock
    int code;
    std::string file;  // under Hub/, as the line must name it
    std::string reason;
    int missing;  // the components at the end of the name that stat misses
  };
  const HeaderBytes header = HeaderBytes().MaxMsgs(7);
  const Case cases[] = {
      {"a missing index in a reset",
       [&](const std::string& b) { header.WriteBase(b, false); },
       {},
       nullptr,
       false,
       false,
       3,
       "Echo/Ru_Talk.sqi",
       "No such file or directory",
       1},
      {"a missing index in a dry run",
       [&](const std::string& b) { header.WriteBase(b, false); },
       {"--dry-run"},
       nullptr,
       false,
       false,
       0,
       "Echo/Ru_Talk.sqi",
       "No such file or directory",
       1},
      {"a short header in a reset",
       [&](const std::string& b) {
         header.WriteBase(b);
         WriteFile(b + ".sqd", header.Bytes().substr(0, 100));
       },
       {},
       nullptr,
       false,
       false,
       3,
       "Echo/ru_talk.sqd",
       "short header",
       0},
      {"a base held through the lock wait",
       [&](const std::string& b) { header.WriteBase(b); },
       {},
       nullptr,
       false,
       true,
       0,
       "Echo/ru_talk.sqd",
       "held by another program through 5 attempts",
       0},
      {"a refused link as the data file",
       [&](const std::string& b) {
         header.WriteBase(b + "_real");
         ASSERT_EQ(rename((b + "_real.sqi").c_str(), (b + ".sqi").c_str()), 0);
         ASSERT_EQ(symlink((b + "_real.sqd").c_str(), (b + ".sqd").c_str()), 0);
         ASSERT_EQ(
             lchown((b + ".sqd").c_str(), testing_support::kUnprivilegedId,
                    testing_support::kUnprivilegedId),
             0);
       },
       {"-R"},
       nullptr,
       false,
       false,
       0,
       "Echo/ru_talk.sqd",
       "symbolic link owned by another user",
       0},
      {"a folder as the log",
       [&](const std::string& b) { header.WriteBase(b); },
       {"-R"},
       "LOGS",
       false,
       false,
       0,
       "logs",
       "Is a directory; trying the next LOGFILE line",
       0},
      {"a log in a missing folder",
       [&](const std::string& b) { header.WriteBase(b); },
       {"-R"},
       "Nowhere/Arlimat.log",
       false,
       false,
       0,
       "Nowhere/Arlimat.log",
       "No such file or directory; trying the next LOGFILE line",
       2},
      {"an unreadable data file",
       [&](const std::string& b) {
         header.WriteBase(b);
         chmod((b + ".sqd").c_str(), 0);
       },
       {"-R"},
       nullptr,
       true,
       false,
       0,
       "Echo/ru_talk.sqd",
       "Permission denied",
       0},
  };
  for (const Case& c : cases) {
    for (bool relative : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (relative ? ", relative" : ""));
      if (c.unprivileged && !unprivileged) {
        std::printf("skipped %s: no unprivileged runs here\n", c.name);
        continue;
      }
      for (const std::string& f : testing_support::ListNames(bases))
        std::remove((bases + "/" + f).c_str());
      c.make(bases + "/ru_talk");
      // squish.cfg writes the folders in capitals, the root's too, and the
      // base as the sysop spells it.
      const std::string hub = relative ? "HUB" : Upper(root.path()) + "/HUB";
      std::string cfg;
      if (c.log != nullptr) cfg += "LOGFILE " + hub + "/" + c.log + "\n";
      cfg += "EchoArea T " + hub + "\\ECHO\\Ru_Talk -$M5\n";
      WriteFile(root.Path("squish.cfg"), cfg);
      chmod(root.Path("squish.cfg").c_str(), 0644);
      RunOptions opts;
      opts.cwd = root.path();
      opts.args = c.args;
      opts.env = {{"SQUISH", root.path() + "/"}};
      std::unique_ptr<Child> holder;
      if (c.hold) {
        holder = std::make_unique<Child>(
            HelperPath("lock_holder"),
            std::vector<std::string>{"ofd", bases + "/ru_talk.sqd"});
        ASSERT_EQ(holder->ReadLine(), "locked");
      }
      RunResult r =
          c.unprivileged ? RunArlimatUnprivileged(opts) : RunArlimat(opts);
      holder.reset();
      EXPECT_TRUE(r.ExitedWith(c.code)) << Describe(r);
      const std::string first = r.err.substr(0, r.err.find('\n'));
      const Named named = NameIn(first);
      const std::string want =
          (relative ? "" : root.path() + "/") + "Hub/" + c.file;
      EXPECT_EQ(named.file, want) << r.err;
      EXPECT_EQ(named.reason, c.reason) << r.err;
      std::string found = named.file;
      for (int i = 0; i < c.missing; ++i) {
        EXPECT_FALSE(Stats(found, root.path())) << found;
        found = FolderOf(found);
      }
      EXPECT_TRUE(Stats(found, root.path())) << found;
    }
  }
}

}  // namespace
