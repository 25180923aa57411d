// Reading a run's --json output with a real JSON parser: python3's json
// module, which the test machines have. Where it is missing the lines go
// unparsed, with a note (on Windows, whose tests under Wine cannot start it).
#ifndef ARLIMAT_TESTS_SUPPORT_JSON_LINES_H_
#define ARLIMAT_TESTS_SUPPORT_JSON_LINES_H_

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

struct ParsedLines {
  bool parser = false;  // python3 was found
  bool ok = false;      // every line parsed, strictly, as one JSON object
  // Each object written again with ASCII escapes only and no blanks, keys in
  // the order read, one a line; or why parsing failed.
  std::string text;
};

// `text` (plain ASCII) as inside a JSON string: quotes and backslashes
// (Windows' separators) escaped.
std::string JsonText(const std::string& text);

// Parses `out` as JSON Lines: strict UTF-8, each line ending in a newline
// and holding one object, no duplicate keys, no NaN or Infinity.
ParsedLines ParseJsonLines(const std::string& out);

// Success when every line of `out` parses and reads back as `want` (the
// objects as ParsedLines::text gives them), and where there is no parser,
// with a note on standard error: the exact bytes are checked apart, so a
// test's other cases still run.
::testing::AssertionResult ParsesAs(const std::string& out,
                                    const std::string& want);

}  // namespace testing_support

#endif  // ARLIMAT_TESTS_SUPPORT_JSON_LINES_H_
