// Reading ahead changes nothing a run shows or writes: on bases no one
// touches, a run with the pool and one with --no-read-ahead give the same
// console, standard error, log and header bytes, in every mode and layout.
#include "read_ahead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using read_ahead::ExpectSame;
using read_ahead::kModes;
using read_ahead::Layout;
using read_ahead::Layouts;
using read_ahead::ModeName;
using read_ahead::Outcome;
using read_ahead::RunOnce;

TEST(ReadAhead, RunsAsTheSerialRunDoesByteForByte) {
  for (const Layout& layout : Layouts()) {
    for (const auto& mode : kModes) {
      SCOPED_TRACE(std::string(layout.name) + ", " + ModeName(mode));
      std::vector<std::string> serial_args = mode;
      serial_args.push_back("--no-read-ahead");
      const Outcome serial = RunOnce(layout, serial_args);
      ExpectSame(serial, RunOnce(layout, mode));
    }
  }
}

}  // namespace
