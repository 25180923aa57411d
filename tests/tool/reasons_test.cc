#include "tool/reasons.h"

#include <gtest/gtest.h>

#include "msgbase/api.h"

namespace tool {
namespace {

TEST(NotWrittenLineTest, EachLayerErrorHasItsLine) {
  struct Case {
    uint16_t error;
    const char* line;
  };
  const Case cases[] = {
      {msgbase::E_SHARE,
       "      Not written: the base is in use by another program\n"},
      {msgbase::E_BADBASE,
       "      Not written: the base header could not be read\n"},
      {msgbase::E_WRITE,
       "      Not written: the base header could not be written\n"},
      {msgbase::E_BADHANDLE, "      Not written: error 1\n"},
      {msgbase::E_NOTLOCKED, "      Not written: error 8\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(NotWrittenLine(c.error), c.line);
  }
}

// Each code's reason comes from the one table, and the Cannot be read line
// names a hold or an unreadable header, whatever else the code is.
TEST(LayerReasonTest, EachCodeHasItsReasonAndLine) {
  struct Case {
    uint16_t error;
    const char* reason;
    const char* cannot_be_read;
  };
  const Case cases[] = {
      {msgbase::E_SHARE, "the base is in use by another program",
       "      Cannot be read: the base is in use by another program\n"},
      {msgbase::E_BADBASE, "the base header could not be read",
       "      Cannot be read: the base header could not be read\n"},
      {msgbase::E_WRITE, "the base header could not be written",
       "      Cannot be read: the base header could not be read\n"},
      {msgbase::E_NOMEM, "not enough system resources",
       "      Cannot be read: the base header could not be read\n"},
      {msgbase::E_NOTFOUND,
       "the data or index file cannot be opened for writing",
       "      Cannot be read: the base header could not be read\n"},
      {msgbase::E_NOTLOCKED, "error 8",
       "      Cannot be read: the base header could not be read\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(LayerReason(c.error), c.reason);
    EXPECT_EQ(CannotBeReadLine(c.error), c.cannot_be_read);
  }
  EXPECT_EQ(NotWrittenLine(msgbase::E_NOMEM), "      Not written: error 3\n");
}

}  // namespace
}  // namespace tool
