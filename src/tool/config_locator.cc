#include "tool/config_locator.h"

#include <cerrno>
#include <string>

#include "platform/names.h"

namespace tool {
namespace {

constexpr std::string_view kConfigName = "squish.cfg";

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::optional<platform::TextReader> OpenIn(std::string_view dir) {
  std::string name(dir);
  if (!name.empty() && !IsSeparator(name.back())) name += '/';
  name += kConfigName;
  return platform::TextReader::Open(name);
}

std::optional<platform::TextReader> Search(
    std::optional<std::string_view> path) {
  if (std::optional<platform::TextReader> here = OpenIn("")) return here;
  if (!path) return std::nullopt;
  std::string_view rest = *path;
  for (;;) {
    size_t end = rest.find(platform::kPathListSeparator);
    if (std::optional<platform::TextReader> found = OpenIn(rest.substr(0, end)))
      return found;
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace

std::optional<platform::TextReader> LocateConfig(
    std::optional<std::string_view> squish,
    std::optional<std::string_view> path) {
  if (!squish) return std::nullopt;
  // Trailing blanks are not part of a DOS name, so they must not hide a
  // separator or become a directory of their own once squish.cfg is added.
  std::string_view value = *squish;
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
    value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  if (IsSeparator(value.back()) || platform::IsDirectoryName(value))
    return OpenIn(value);
  platform::IoResult r =
      platform::OpenByName(value, platform::OpenMode::kReadOnly);
  if (r.ok())
    return platform::TextReader(platform::File(static_cast<int>(r.value)));
  bool is_path = value.find_first_of("/\\") != std::string_view::npos;
  // A file that is there but does not open is still the one named.
  if (is_path || r.err != ENOENT) return std::nullopt;
  return Search(path);
}

}  // namespace tool
