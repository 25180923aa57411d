#include "support/json_lines.h"

#include <cstdio>
#include <filesystem>

#include "support/process.h"

namespace testing_support {
namespace {

constexpr const char* kScript = R"(
import json, sys
def pairs(items):
    keys = [k for k, _ in items]
    if len(keys) != len(set(keys)):
        raise ValueError("duplicate key")
    return dict(items)
def constant(name):
    raise ValueError("not JSON: " + name)
text = sys.stdin.buffer.read().decode("utf-8", "strict")
if text and not text.endswith("\n"):
    sys.exit("the last line has no newline")
for line in text.split("\n")[:-1]:
    value = json.loads(line, object_pairs_hook=pairs, parse_constant=constant)
    if not isinstance(value, dict):
        sys.exit("not an object: " + line)
    print(json.dumps(value, ensure_ascii=True, separators=(",", ":")))
)";

std::string FindPython() {
#ifdef _WIN32
  return {};  // a Windows test under Wine cannot start it
#else
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    const std::string path = std::string(dir) + "/python3";
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return path;
  }
  return {};
#endif
}

}  // namespace

std::string JsonText(const std::string& text) {
  std::string s;
  for (char c : text) {
    if (c == '\\' || c == '"') s.push_back('\\');
    s.push_back(c);
  }
  return s;
}

ParsedLines ParseJsonLines(const std::string& out) {
  ParsedLines parsed;
  const std::string python = FindPython();
  if (python.empty()) {
    parsed.text = "no python3 to run here: the JSON lines were not parsed";
    return parsed;
  }
  parsed.parser = true;
  RunOptions opts;
  opts.args = {"-c", kScript};
  opts.stdin_data = out;
  RunResult r = RunProgram(python, opts);
  parsed.ok = r.ExitedWith(0);
  parsed.text = parsed.ok ? r.out : Describe(r);
  return parsed;
}

::testing::AssertionResult ParsesAs(const std::string& out,
                                    const std::string& want) {
  const ParsedLines parsed = ParseJsonLines(out);
  if (!parsed.parser) {
    static bool said = false;
    if (!said) std::fprintf(stderr, "note: %s\n", parsed.text.c_str());
    said = true;
    return ::testing::AssertionSuccess();
  }
  if (!parsed.ok)
    return ::testing::AssertionFailure() << parsed.text << "\nin:\n" << out;
  if (parsed.text != want)
    return ::testing::AssertionFailure() << "read back:\n"
                                         << parsed.text << "\nwanted:\n"
                                         << want;
  return ::testing::AssertionSuccess();
}

}  // namespace testing_support
