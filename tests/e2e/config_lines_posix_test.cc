// Two area lines on one base, in every mode: the same entry of a folder
// (the same path, or a spelling the lookup resolves to it) or a hard link
// beside it. The later area's limits win, as the mail processor has it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ConfigDir;
using testing_support::Describe;
using testing_support::HeaderBytes;
using testing_support::MakeDir;
using testing_support::ReadFile;
using testing_support::RunResult;

void Link(const ConfigDir& d, const std::string& from, const std::string& to) {
  for (const char* ext : {".sqd", ".sqi"})
    ASSERT_EQ(link(d.Path(from + ext).c_str(), d.Path(to + ext).c_str()), 0)
        << to;
}

struct SameBaseCase {
  const char* name;
  void (*make)(const ConfigDir&);  // beside a.sqd and b.sqd
  std::string config;
  std::string err;  // "@F" stands for squish.cfg, "@D" for its folder
  uint32_t a_max;   // a.sqd's limit after the reset
};

std::string Expand(std::string text, const std::string& key,
                   const std::string& value) {
  for (size_t at; (at = text.find(key)) != std::string::npos;)
    text.replace(at, key.size(), value);
  return text;
}

TEST(SameBaseTest, TheLaterAreaNamesTheFirst) {
  const SameBaseCase cases[] = {
      {"the same path twice", nullptr,
       "EchoArea A a -$M5\nEchoArea B b -$M7\nEchoArea A2 a -$M6\n",
       "arlimat: @F:3: the same base as line 1\n", 6},
      {"three times: each later one names the first", nullptr,
       "EchoArea A a -$M5\nEchoArea A2 a -$M6\nEchoArea A3 a -$M8\n",
       "arlimat: @F:2: the same base as line 1\n"
       "arlimat: @F:3: the same base as line 1\n",
       8},
      {"a spelling of another case and separator",
       [](const ConfigDir& d) {
         MakeDir(d.Path("Sub"));
         HeaderBytes().MaxMsgs(100).WriteBase(d.Path("Sub/Mixed"));
       },
       "EchoArea M sub/mixed -$M5\nEchoArea A a -$M9\n"
       "EchoArea M2 SUB\\\\Mixed -$M6\n",
       "arlimat: @F:3: the same base as line 1\n", 9},
      {"a hard link beside it",
       [](const ConfigDir& d) { Link(d, "a", "link"); },
       "EchoArea A a -$M5\nEchoArea L link -$M6\n",
       "arlimat: @F:2: the same base as line 1\n", 6},
      {"a hard link first, then the base",
       [](const ConfigDir& d) { Link(d, "a", "link"); },
       "EchoArea L link -$M5\nEchoArea A a -$M6\n",
       "arlimat: @F:2: the same base as line 1\n", 6},
      // The folder is listed again for the missing one: the mark stays.
      {"after a missing base in the same folder", nullptr,
       "EchoArea A a -$M5\nEchoArea N none -$M5\nEchoArea A2 a -$M6\n",
       "arlimat: @F:3: the same base as line 1\n", 6},
      {"a hard link in another folder is not looked for",
       [](const ConfigDir& d) {
         MakeDir(d.Path("other"));
         Link(d, "a", "other/a");
       },
       "EchoArea A a -$M5\nEchoArea O other/a -$M6\n", "", 6},
      {"two bases", nullptr, "EchoArea A a -$M5\nEchoArea B b -$M6\n", "", 5},
      {"a missing base twice", nullptr,
       "EchoArea N none -$M5\nEchoArea N2 none -$M6\n",
       "arlimat: none of the 2 areas with a relative path was found from @D\n",
       100},
  };
  for (const SameBaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* mode : {"-R", "--dry-run", ""}) {
      SCOPED_TRACE(*mode != '\0' ? mode : "reset");
      ConfigDir d;
      HeaderBytes().MaxMsgs(100).WriteBase(d.Path("a"));
      HeaderBytes().MaxMsgs(100).WriteBase(d.Path("b"));
      if (c.make != nullptr) c.make(d);
      d.Config(c.config);
      std::vector<std::string> args;
      if (*mode != '\0') args.push_back(mode);
      RunResult r = d.Run(args);
      ASSERT_TRUE(r.ExitedWith(0)) << Describe(r);
      EXPECT_EQ(r.err, Expand(Expand(c.err, "@F", d.Path("squish.cfg")), "@D",
                              d.path()));
      EXPECT_EQ(ReadFile(d.Path("a.sqd")),
                HeaderBytes().MaxMsgs(*mode != '\0' ? 100 : c.a_max).Bytes());
    }
  }
}

}  // namespace
