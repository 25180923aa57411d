/*
 * Finds the squish.cfg to open by trying places in a fixed order and returning the first regular
 * file, by the name ResolveName gives. LocateConfig picks the places from the value of SQUISH, and
 * RegularFileIn tests one directory at a time. Nothing is opened here.
 */
#include "platform/config_locator.h"

#include <cstdlib>

#include "platform/names.h"

namespace platform {
namespace {

constexpr std::string_view kConfigName = "squish.cfg";

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// An empty `dir` gets no separator, so the bare name is looked up in the current directory; "/bbs"
// becomes "/bbs/squish.cfg".
std::optional<std::string> RegularFileIn(std::string_view dir) {
  std::string name(dir);
  if (!name.empty() && !IsSeparator(name.back())) name += '/';
  name += kConfigName;
  std::optional<std::string> disk = ResolveName(name);
  if (!disk) return std::nullopt;
  FileStat st = CurrentOs().Stat(*disk);
  if (!st.is_regular) return std::nullopt;
  return disk;
}

}  // namespace

std::optional<std::string> LocateConfig(std::optional<std::string_view> squish,
                                        std::optional<std::string_view> path) {
  // Without a value in SQUISH there is no search at all, not even along PATH.
  if (!squish || squish->empty()) return std::nullopt;
  // Trailing blanks are not part of a DOS name, so they must not hide a
  // separator or become a directory of their own once squish.cfg is added.
  std::string_view value = *squish;
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
    value.remove_suffix(1);
  // A named directory is final: when it holds no squish.cfg, the search does not go on to PATH.
  // The same goes for the directory case below.
  if (!value.empty() && IsSeparator(value.back())) return RegularFileIn(value);
  if (std::optional<std::string> disk = ResolveName(value)) {
    FileStat st = CurrentOs().Stat(*disk);
    if (st.is_regular) return disk;
    if (st.is_dir) return RegularFileIn(value);
  }
  if (std::optional<std::string> here = RegularFileIn("")) return here;
  if (!path) return std::nullopt;
  std::string_view rest = *path;
  for (;;) {
    size_t colon = rest.find(':');
    // An empty entry, as in "/a::/b", means the current directory. At the last entry `colon` is
    // npos, and substr takes all that is left.
    std::string_view entry = rest.substr(0, colon);
    if (std::optional<std::string> found = RegularFileIn(entry)) return found;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::optional<std::string> LocateConfigFromEnvironment() {
  const char* squish = std::getenv("SQUISH");
  const char* path = std::getenv("PATH");
  return LocateConfig(squish ? std::optional<std::string_view>(squish)
                             : std::nullopt,
                      path ? std::optional<std::string_view>(path)
                           : std::nullopt);
}

}  // namespace platform
