// Hard links as root: the mail user could link a name in a folder of his to a
// file of root's on a kernel without protected_hardlinks. Root plants them
// itself here (root may link any file), in a folder given to another user;
// a run refuses to write such a file as the log or as a base, and still
// writes a packer's .bak, a backup's links and the mail user's files in a
// root-owned folder. Giving a folder to another user needs root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/log_stamps.h"
#include "support/process.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace {

using testing_support::BannerThen;
using testing_support::ConfigDir;
using testing_support::Describe;
using testing_support::HeaderBytes;
using testing_support::kUnprivilegedId;
using testing_support::MakeDir;
using testing_support::MaskLogStamps;
using testing_support::ReadFile;
using testing_support::RunResult;
using testing_support::ToDos;
using testing_support::WriteFile;

constexpr uid_t kMail = kUnprivilegedId;

void Own(const std::string& path, uid_t owner, mode_t mode) {
  ASSERT_EQ(chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0) << path;
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

void Link(const std::string& from, const std::string& to) {
  ASSERT_EQ(link(from.c_str(), to.c_str()), 0) << to;
}

// A folder of the mail user's, or one of root's, with its mode.
void Folder(const std::string& path, uid_t owner, mode_t mode = 0755) {
  MakeDir(path);
  Own(path, owner, mode);
}

// A base of the mail user's, 0644, in `base`.
void MailBase(const std::string& base) {
  HeaderBytes().MaxMsgs(7).WriteBase(base);
  Own(base + ".sqd", kMail, 0644);
  Own(base + ".sqi", kMail, 0644);
}

class HardLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0)
      GTEST_SKIP() << "giving a folder to another user needs root";
  }
};

// The log, in each mode that opens one: a root-only file linked into the
// mail user's folder is passed over for the next LOGFILE line; a second
// link to the mail user's own log is no reason to.
TEST_F(HardLinksTest, LogLinkedToAFileOfAnotherUserGivesWayToTheNextLine) {
  struct Case {
    const char* name;
    std::function<void(const ConfigDir&)> plant;  // mail/arlimat.log
    bool refused;
  };
  const Case cases[] = {
      {"a root-only file linked into the mail user's folder",
       [](const ConfigDir& d) {
         WriteFile(d.Path("secret"), "secret");
         Own(d.Path("secret"), 0, 0600);
         Link(d.Path("secret"), d.Path("mail/arlimat.log"));
       },
       true},
      {"the mail user's log with a second name of his",
       [](const ConfigDir& d) {
         WriteFile(d.Path("mail/arlimat.log"), "secret");
         Own(d.Path("mail/arlimat.log"), kMail, 0644);
         Link(d.Path("mail/arlimat.log"), d.Path("mail/arlimat.log.1"));
       },
       false},
      {"root's log with a second name in a root-owned folder",
       [](const ConfigDir& d) {
         Own(d.Path("mail"), 0, 0755);
         WriteFile(d.Path("mail/arlimat.log"), "secret");
         Own(d.Path("mail/arlimat.log"), 0, 0600);
         Link(d.Path("mail/arlimat.log"), d.Path("mail/arlimat.log.1"));
       },
       false},
  };
  for (const Case& c : cases) {
    for (const char* mode : {"reset", "-R"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + mode);
      ConfigDir d;
      Folder(d.Path("mail"), kMail);
      c.plant(d);
      HeaderBytes().MaxMsgs(7).WriteBase(d.Path("area"));
      d.Config(
          "LOGFILE mail/arlimat.log\nLOGFILE real.log\nEchoArea A area "
          "-$M50\n");
      RunResult r = d.Run(mode[0] == '-' ? std::vector<std::string>{mode}
                                         : std::vector<std::string>{});
      ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
      const std::string log = ReadFile(d.Path("mail/arlimat.log"));
      if (c.refused) {
        EXPECT_EQ(log, "secret") << "written through the planted link";
        EXPECT_EQ(r.err,
                  "arlimat: mail/arlimat.log: a hard link to a file of another "
                  "user; trying the next LOGFILE line\n");
        EXPECT_NE(ReadFile(d.Path("real.log")).find("   AREA\r\n"),
                  std::string::npos);
      } else {
        EXPECT_EQ(log.substr(0, 6), "secret");
        EXPECT_NE(log.find("   AREA\r\n"), std::string::npos);
        EXPECT_EQ(r.err, "");
      }
    }
  }
}

// A data file in a reset: a root-only base linked into the mail user's
// folder is missing, and the file it leads to keeps its bytes; the links a
// packer, a backup or root's own folder make are written as any base.
TEST_F(HardLinksTest, BaseLinkedToAFileOfAnotherUserIsMissing) {
  struct Case {
    const char* name;
    std::function<void(const ConfigDir&)> plant;  // mail/area
    const char* written;  // the file a reset writes, or the one it must not
    bool refused;
  };
  const Case cases[] = {
      {"a root-only base linked into the mail user's folder",
       [](const ConfigDir& d) {
         Folder(d.Path("mail"), kMail);
         HeaderBytes().MaxMsgs(7).WriteBase(d.Path("secret"));
         Own(d.Path("secret.sqd"), 0, 0600);
         Link(d.Path("secret.sqd"), d.Path("mail/area.sqd"));
         Link(d.Path("secret.sqi"), d.Path("mail/area.sqi"));
       },
       "secret.sqd", true},
      {"a packer's .bak beside the mail user's base",
       [](const ConfigDir& d) {
         Folder(d.Path("mail"), kMail);
         MailBase(d.Path("mail/area"));
         Link(d.Path("mail/area.sqd"), d.Path("mail/area.bak"));
       },
       "mail/area.bak", false},
      {"a backup's links to the mail user's base",
       [](const ConfigDir& d) {
         Folder(d.Path("mail"), kMail);
         Folder(d.Path("backup"), 0, 0700);
         MailBase(d.Path("mail/area"));
         Link(d.Path("mail/area.sqd"), d.Path("backup/area.sqd"));
         Link(d.Path("mail/area.sqi"), d.Path("backup/area.sqi"));
       },
       "backup/area.sqd", false},
      {"the mail user's base with a .bak in a root-owned bases folder",
       [](const ConfigDir& d) {
         Folder(d.Path("mail"), 0);
         MailBase(d.Path("mail/area"));
         Link(d.Path("mail/area.sqd"), d.Path("mail/area.bak"));
       },
       "mail/area.bak", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigDir d;
    c.plant(d);
    d.Config("LOGFILE arlimat.log\nEchoArea A mail/area -$M50\n");
    RunResult r = d.Run();
    ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
    EXPECT_EQ(r.out, BannerThen("   MAIL/AREA\n"));
    EXPECT_EQ(ReadFile(d.Path(c.written)),
              HeaderBytes().MaxMsgs(c.refused ? 7 : 50).Bytes());
    EXPECT_EQ(r.err, c.refused ? "arlimat: mail/area.sqd: a hard link to a "
                                 "file of another user\n"
                               : "");
    EXPECT_EQ(
        MaskLogStamps(ReadFile(d.Path("arlimat.log"))),
        ToDos(std::string("\nArlimat: <stamp>\n   MAIL/AREA\n"
                          "      Was: skipmsg = 0, maxmsg = 7, days = 0\n"
                          "      Now: skipmsg = 0, maxmsg = 50, days = "
                          "0\n") +
              (c.refused ? "      Area missing\n" : "") + "Arlimat end\n"));
  }
}

}  // namespace
