// Reading a run's --json output with a real JSON parser: python3's json
// module, which the test machines have. A test skips where it is missing,
// and on Windows, whose tests under Wine cannot start it.
#ifndef ARLIMAT_TESTS_SUPPORT_JSON_LINES_H_
#define ARLIMAT_TESTS_SUPPORT_JSON_LINES_H_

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

}  // namespace testing_support

// In a test body: `parsed` the ParsedLines of `out`; the test skips when no
// parser is there and fails at once when a line does not parse.
#define PARSE_JSON_LINES_OR_SKIP(out, parsed)      \
  const ::testing_support::ParsedLines parsed =    \
      ::testing_support::ParseJsonLines(out);      \
  if (!parsed.parser) GTEST_SKIP() << parsed.text; \
  ASSERT_TRUE(parsed.ok) << parsed.text << "\nin:\n" << (out)

#endif  // ARLIMAT_TESTS_SUPPORT_JSON_LINES_H_
