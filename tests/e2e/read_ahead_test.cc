// Reading ahead changes nothing a run shows or writes: on bases no one
// touches, a run with the pool and one with --no-read-ahead give the same
// console, standard error, log and header bytes, in every mode and layout.
#include "read_ahead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using read_ahead::ExpectEachRunsAsTheSerialRun;
using read_ahead::Layouts;

TEST(ReadAhead, RunsAsTheSerialRunDoesByteForByte) {
  ExpectEachRunsAsTheSerialRun(Layouts());
}

}  // namespace
