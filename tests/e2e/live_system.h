// What the live-system cases of every platform and of one platform alone
// share: many areas that one reset changes, their whole log, and a run in
// the background.
#ifndef ARLIMAT_TESTS_E2E_LIVE_SYSTEM_H_
#define ARLIMAT_TESTS_E2E_LIVE_SYSTEM_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/log_stamps.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace live_system {

inline size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + what.size()))
    ++n;
  return n;
}

// Compares long texts, showing only where they first differ.
inline ::testing::AssertionResult Same(const std::string& got,
                                       const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  size_t from = at > 80 ? at - 80 : 0;
  return ::testing::AssertionFailure()
         << "texts differ at byte " << at << " of " << got.size() << " (want "
         << want.size() << ")\ngot:  ..."
         << ::testing::PrintToString(got.substr(from, 200)) << "\nwant: ..."
         << ::testing::PrintToString(want.substr(from, 200));
}

// `n` areas a0 ... a(n-1), each with a header that a reset changes, in one
// configuration whose log lines come first.
class ManyAreas {
 public:
  explicit ManyAreas(int n,
                     const std::string& log_lines = "LOGFILE ARLIMAT.LOG\n")
      : n_(n) {
    std::string cfg = log_lines;
    for (int i = 0; i < n; ++i) {
      auto u = static_cast<uint32_t>(i);
      testing_support::HeaderBytes old =
          testing_support::HeaderBytes().Messages(u).MaxMsgs(100 + u).Days(9);
      old.WriteBase(Base(i));
      old_.push_back(old.Bytes());
      new_.push_back(testing_support::HeaderBytes()
                         .Messages(u)
                         .MaxMsgs(5000)
                         .SkipMsgs(25)
                         .Days(90)
                         .Bytes());
      cfg += "EchoArea T" + std::to_string(i) + " a" + std::to_string(i) +
             " -$M5000 -$S25 -$D90\n";
    }
    dir_.Config(cfg);
  }

  const testing_support::ConfigDir& dir() const { return dir_; }
  std::string Log() const {
    return testing_support::ReadFile(dir_.Path("ARLIMAT.LOG"));
  }

  // How many areas, from the first, hold their new header. Fails the test when
  // a header is neither old nor new, when an area after an old one is new, or
  // when an index file is no longer empty.
  int Updated() const {
    int updated = 0;
    for (int i = 0; i < n_; ++i) {
      std::string sqd = testing_support::ReadFile(Base(i) + ".sqd");
      if (sqd == new_[static_cast<size_t>(i)]) {
        EXPECT_EQ(updated, i) << "area " << i << " new after an old one";
        ++updated;
      } else if (sqd != old_[static_cast<size_t>(i)]) {
        ADD_FAILURE() << "area " << i << " holds a mixed header";
      }
      EXPECT_EQ(testing_support::ReadFile(Base(i) + ".sqi"), "")
          << "index of area " << i;
    }
    return updated;
  }

  // The whole log of one complete reset run.
  std::string FullLog() const {
    std::string log = "\nArlimat: <stamp>\n";
    for (int i = 0; i < n_; ++i) log += AreaLog(i);
    return testing_support::ToDos(log + "Arlimat end\n");
  }
  std::string AreaLog(int i) const {
    return "   A" + std::to_string(i) +
           "\n      Was: skipmsg = 0, maxmsg = " + std::to_string(100 + i) +
           ", days = 9\n      Now: skipmsg = 25, maxmsg = 5000, days = 90\n";
  }

 private:
  std::string Base(int i) const { return dir_.Path("a" + std::to_string(i)); }

  int n_;
  testing_support::ConfigDir dir_;
  std::vector<std::string> old_, new_;
};

// A run of arlimat in `dir`, with SQUISH naming it and nothing else in its
// environment.
inline testing_support::RunOptions RunIn(
    const testing_support::ConfigDir& dir) {
  testing_support::RunOptions opts;
  opts.cwd = dir.path();
  opts.env["SQUISH"] = dir.path() + "/";
  return opts;
}

// That run in the background; its console is Child's pipe. With `wrapper`
// (nohup) the wrapper runs it, in the same process.
inline std::unique_ptr<testing_support::Child> StartRun(
    const testing_support::ConfigDir& dir, const std::string& wrapper = "") {
  testing_support::RunOptions opts = RunIn(dir);
  if (wrapper.empty())
    return std::make_unique<testing_support::Child>(ARLIMAT_BINARY, opts);
  opts.args = {ARLIMAT_BINARY};
  return std::make_unique<testing_support::Child>(wrapper, opts);
}

// Two areas, the first of which a second process holds or replaces. The
// suite's lock kinds are instantiated once, in live_system_test.cc.
class LockWait : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    testing_support::HeaderBytes().Messages(4).MaxMsgs(100).WriteBase(
        dir_.Path("held"));
    testing_support::HeaderBytes().Messages(6).MaxMsgs(100).WriteBase(
        dir_.Path("next"));
    dir_.Config(
        "LOGFILE ARLIMAT.LOG\nEchoArea H held -$M500\nEchoArea N next "
        "-$M500\n");
  }
  std::string Log() const {
    return testing_support::ReadFile(dir_.Path("ARLIMAT.LOG"));
  }

  testing_support::ConfigDir dir_;
};

}  // namespace live_system

#endif  // ARLIMAT_TESTS_E2E_LIVE_SYSTEM_H_
