// Reading ahead changes nothing a run shows or writes where the file system
// keeps case and links: two case variants of a folder and a folder that is a
// symbolic link give the serial run's bytes; and so does, in every layout, a
// run whose descriptor limit leaves the pool no room.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "read_ahead.h"
#include "support/skips.h"

namespace {

using read_ahead::ConfigDir;
using read_ahead::ExpectEachRunsAsTheSerialRun;
using read_ahead::Layout;
using read_ahead::Layouts;
using read_ahead::MakeDir;
using read_ahead::Stored;

std::vector<Layout> PosixLayouts() {
  return {
      // The first variant in byte order wins; the other holds the same
      // names, so a wrong choice shows in the headers.
      {"two case variants of a folder",
       [](const ConfigDir& dir, std::vector<std::string>* files) {
         std::string cfg = "LOGFILE arlimat.log\n";
         for (const char* folder : {"pAIR/", "Pair/"}) {
           MakeDir(dir.Path(folder));
           MakeDir(dir.Path(std::string(folder) + "In"));
         }
         for (int i = 0; i < 12; ++i) {
           const std::string sub = i % 2 == 0 ? "" : "In/";
           const std::string file = sub + "area" + std::to_string(i);
           Stored(i).WriteBase(dir.Path("Pair/" + file));
           Stored(50 + i).WriteBase(dir.Path("pAIR/" + file));
           files->push_back("Pair/" + file + ".sqd");
           files->push_back("pAIR/" + file + ".sqd");
           cfg += "EchoArea A" + std::to_string(i) + " PAIR/" +
                  (i % 2 == 0 ? "" : "IN/") + "AREA" + std::to_string(i) +
                  " -$ -$M" + std::to_string(500 + i) + "\n";
         }
         return cfg;
       }},
      {"a folder that is a symbolic link",
       [](const ConfigDir& dir, std::vector<std::string>* files) {
         std::string cfg = "LOGFILE arlimat.log\n";
         MakeDir(dir.Path("real"));
         MakeDir(dir.Path("real/Deep"));
         EXPECT_EQ(symlink("real", dir.Path("Linked").c_str()), 0);
         for (int i = 0; i < 12; ++i) {
           const std::string file = (i % 3 == 0 ? "Deep/" : "") +
                                    std::string("area") + std::to_string(i);
           Stored(i).WriteBase(dir.Path("real/" + file));
           files->push_back("real/" + file + ".sqd");
           cfg += "EchoArea A" + std::to_string(i) + " LINKED\\" +
                  (i % 3 == 0 ? "DEEP\\" : "") + "AREA" + std::to_string(i) +
                  " -$ -$M" + std::to_string(500 + i) + "\n";
         }
         return cfg;
       }},
  };
}

TEST(ReadAhead, CaseVariantsAndLinkedFoldersRunAsTheSerialRunDoes) {
  ExpectEachRunsAsTheSerialRun(PosixLayouts());
}

TEST(ReadAhead, ADescriptorLimitWithNoRoomForTheWindowGivesTheSerialRun) {
#if defined(__SANITIZE_ADDRESS__)
  SKIP_REFUSED_HERE() << "the sanitizers' runtime needs descriptors of its own";
#endif
  std::vector<Layout> layouts = Layouts();
  for (Layout& layout : PosixLayouts()) layouts.push_back(std::move(layout));
  ExpectEachRunsAsTheSerialRun(layouts, "ulimit -n 40");
}

}  // namespace
