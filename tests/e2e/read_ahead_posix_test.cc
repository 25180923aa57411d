// A run whose descriptor limit leaves the read-ahead no room gives what the
// serial run gives, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "read_ahead.h"
#include "support/skips.h"

namespace {

using read_ahead::ExpectSame;
using read_ahead::kModes;
using read_ahead::Layout;
using read_ahead::Layouts;
using read_ahead::ModeName;
using read_ahead::Outcome;
using read_ahead::RunOnce;

TEST(ReadAhead, ADescriptorLimitWithNoRoomForTheWindowGivesTheSerialRun) {
#if defined(__SANITIZE_ADDRESS__)
  SKIP_REFUSED_HERE() << "the sanitizers' runtime needs descriptors of its own";
#endif
  for (const Layout& layout : Layouts()) {
    for (const auto& mode : kModes) {
      SCOPED_TRACE(std::string(layout.name) + ", " + ModeName(mode));
      std::vector<std::string> serial_args = mode;
      serial_args.push_back("--no-read-ahead");
      const Outcome serial = RunOnce(layout, serial_args);
      ExpectSame(serial, RunOnce(layout, mode, "ulimit -n 40"));
    }
  }
}

}  // namespace
