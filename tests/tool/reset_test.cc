#include "tool/reset.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace tool {
namespace {

// Bad input yields no error: leading white space and one sign are accepted, digits count up to the
// first other character, and no digits at all gives 0.
TEST(TextToLongTest, Table) {
  struct Case {
    const char* name;
    std::string_view text;
    int32_t expected;
  };
  // Values too large wrap modulo 2^32 instead of clamping: 99999999999 - 23 * 4294967296 =
  // 1215752191. In "-4294967297" the digits wrap to 1, then the sign makes it -1.
  const Case cases[] = {
      {"empty", "", 0},
      {"zero", "0", 0},
      {"plain", "30", 30},
      {"leading zeros", "007", 7},
      {"blanks and tabs", " \t 30", 30},
      {"every white space byte", "\t\n\v\f\r 42", 42},
      {"plus", "+30", 30},
      {"minus", "-30", -30},
      {"plus alone", "+", 0},
      {"minus alone", "-", 0},
      {"two signs", "+-5", 0},
      {"blank after the sign", "- 5", 0},
      {"trailing non-digit", "30X", 30},
      {"leading non-digit", "X30", 0},
      {"digits after a blank ignored", "12 34", 12},
      {"minus one is all ones", "-1", -1},
      {"largest positive", "2147483647", 2147483647},
      {"2^31 wraps negative", "2147483648", INT32_MIN},
      {"minus 2^31", "-2147483648", INT32_MIN},
      {"2^32 - 1 is all ones", "4294967295", -1},
      {"2^32 wraps to zero", "4294967296", 0},
      {"2^32 + 1 wraps to one", "4294967297", 1},
      {"sign applied after the wrap", "-4294967297", -1},
      {"far beyond 32 bits", "99999999999", 1215752191},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TextToLong(c.text), c.expected);
  }
}

}  // namespace
}  // namespace tool
