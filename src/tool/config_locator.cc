#include "tool/config_locator.h"

#include <cerrno>
#include <string>

#include "platform/names.h"

namespace tool {
namespace {

constexpr std::string_view kConfigName = "squish.cfg";

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// `name` opened, or nullopt with the result of the open in `r`; a refusal
// that ends the search goes to `refusal`.
std::optional<platform::TextReader> OpenFile(const std::string& name,
                                             platform::IoResult* r,
                                             std::string* refusal) {
  std::string opened;
  *r = platform::OpenByName(name, platform::OpenMode::kReadOnly, {}, &opened);
  if (r->err == platform::kErrForeignLink)
    *refusal = name + ": " + platform::ErrorText(r->err);
  if (!r->ok()) return std::nullopt;
  platform::File file(static_cast<int>(r->value));
  platform::Os& os = platform::CurrentOs();
  // squish.cfg names the logs and bases that a run writes, so a root run
  // takes only a file that no other user could have written.
  if (os.UserId() != 0) return platform::TextReader(std::move(file));
  platform::FileStat st = os.StatFd(file.fd());
  if (st.err != 0)
    *refusal = opened + ": " + platform::ErrorText(st.err);
  else if (st.uid != 0 || (st.mode & 022) != 0)
    *refusal = opened +
               ": owned or writable by another user; run arlimat as that "
               "user, or make the file root's";
  if (refusal->empty()) return platform::TextReader(std::move(file));
  *r = {-1, st.err != 0 ? st.err : EPERM};
  return std::nullopt;
}

std::optional<platform::TextReader> OpenIn(std::string_view dir,
                                           std::string* refusal) {
  std::string name(dir);
  if (!name.empty() && !IsSeparator(name.back())) name += '/';
  name += kConfigName;
  platform::IoResult r;
  return OpenFile(name, &r, refusal);
}

std::optional<platform::TextReader> Search(std::optional<std::string_view> path,
                                           std::string* refusal) {
  if (std::optional<platform::TextReader> here = OpenIn("", refusal))
    return here;
  if (!path || !refusal->empty()) return std::nullopt;
  std::string_view rest = *path;
  for (;;) {
    size_t end = rest.find(platform::kPathListSeparator);
    if (std::optional<platform::TextReader> found =
            OpenIn(rest.substr(0, end), refusal))
      return found;
    if (end == std::string_view::npos || !refusal->empty()) return std::nullopt;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace

std::optional<platform::TextReader> LocateConfig(
    std::optional<std::string_view> squish,
    std::optional<std::string_view> path, std::string* refusal) {
  std::string ignored;
  if (refusal == nullptr) refusal = &ignored;
  refusal->clear();
  if (!squish) return std::nullopt;
  // Trailing blanks are not part of a DOS name, so they must not hide a
  // separator or become a directory of their own once squish.cfg is added.
  std::string_view value = *squish;
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
    value.remove_suffix(1);
  if (value.empty()) return std::nullopt;
  if (IsSeparator(value.back()) || platform::IsDirectoryName(value))
    return OpenIn(value, refusal);
  platform::IoResult r;
  if (std::optional<platform::TextReader> file =
          OpenFile(std::string(value), &r, refusal))
    return file;
  if (!refusal->empty()) return std::nullopt;
  bool is_path = value.find_first_of("/\\") != std::string_view::npos;
  // A file that is there but does not open is still the one named.
  if (is_path || r.err != ENOENT) return std::nullopt;
  return Search(path, refusal);
}

}  // namespace tool
