// The fixture of the reset fault tests: a base reset as the default mode
// does it, through the fake platform.
#ifndef ARLIMAT_TESTS_TOOL_RESET_FAULTS_H_
#define ARLIMAT_TESTS_TOOL_RESET_FAULTS_H_

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/faulty_os.h"
#include "support/header_bytes.h"
#include "support/layer_fixture.h"
#include "support/temp_dir.h"
#include "tool/config_scan.h"
#include "tool/output.h"
#include "tool/reset.h"

namespace reset_faults {

using testing_support::HeaderBytes;
using testing_support::ReadFile;

inline HeaderBytes Old() {
  return HeaderBytes().Messages(3).BaseName("OLD").MaxMsgs(100).Days(9);
}
inline HeaderBytes New() {
  return HeaderBytes().Messages(3).MaxMsgs(500).SkipMsgs(10).Days(30);
}

class ResetFaults : public testing_support::LayerTest {
 protected:
  // A fresh base holding Old() and counts from zero, with no fault armed.
  void FreshBase(const std::string& rel = "area") {
    Old().WriteBase(Base(rel));
    fake_.HoldLock(0);
    fake_.ResetCounts();
  }
  // One area reset as the default mode does it, without a log; what it shows
  // on the console.
  std::string Reset(const std::string& rel = "area") {
    tool::AreaEntry entry;
    entry.path = Base(rel);
    entry.maxText = "500";
    entry.skipText = "10";
    entry.daysText = "30";
    tool::Limits stored{0, 100, 9};
    const std::string console_file = dir_.Path("console");
    std::FILE* console = std::fopen(console_file.c_str(), "wb");
    {
      tool::Output out(console);
      std::string lines;
      // A run would end with the code: so does the caller's process.
      if (std::optional<tool::RunEnd> end =
              tool::ResetArea(entry, stored, false, out, &lines).end) {
        std::fflush(nullptr);
        std::exit(end->code);
      }
    }
    std::fclose(console);
    return ReadFile(console_file);
  }
  std::string Sqd(const std::string& rel = "area") {
    return ReadFile(Base(rel) + ".sqd");
  }
};

constexpr const char* kShareLine =
    "      Not written: the base is in use by another program\n";
constexpr const char* kReadLine =
    "      Not written: the base header could not be read\n";
constexpr const char* kWriteLine =
    "      Not written: the base header could not be written\n";

}  // namespace reset_faults

#endif  // ARLIMAT_TESTS_TOOL_RESET_FAULTS_H_
