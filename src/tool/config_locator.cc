#include "tool/config_locator.h"

#include <string>

#include "platform/names.h"

namespace tool {
namespace {

constexpr std::string_view kConfigName = "squish.cfg";

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

LocatedConfig OpenFile(std::string name) {
  LocatedConfig found;
  std::string opened_as;
  platform::IoResult r =
      platform::OpenByName(name, platform::OpenMode::kReadOnly, {}, &opened_as);
  if (!r.ok()) {
    found.file = std::move(name);
    found.err = r.err;
    return found;
  }
  platform::File file(static_cast<int>(r.value));
  found.file = std::move(opened_as);
  platform::Os& os = platform::CurrentOs();
  // squish.cfg names the logs and bases that a run writes, so a root run
  // takes only a file that no other user could have written.
  if (os.UserId() == 0) {
    platform::FileStat st = os.StatFd(file.fd());
    if (st.err != 0) {
      found.err = st.err;
      return found;
    }
    if (st.uid != 0 || (st.mode & 022) != 0) {
      found.err = platform::kErrNotPermitted;
      found.reason =
          "owned or writable by another user; run arlimat as that user, or "
          "make the file root's";
      return found;
    }
  }
  found.reader.emplace(std::move(file));
  return found;
}

LocatedConfig OpenIn(std::string_view dir) {
  std::string name(dir);
  if (!name.empty() && !IsSeparator(name.back())) name += '/';
  name += kConfigName;
  return OpenFile(std::move(name));
}

// Only an answer that says no file is there lets the search go on: the
// name is absent, or stands for a folder, FIFO or device, which no run
// reads. A squish.cfg that is there but does not open, or that is refused,
// must not be passed over for a copy further along PATH.
bool NothingThere(const LocatedConfig& c) {
  if (c.reader) return false;
  const platform::ErrorKind kind =
      platform::ClassifyError(platform::FileOp::kOpen, c.err);
  return kind == platform::ErrorKind::kAbsent ||
         kind == platform::ErrorKind::kNotAFolder ||
         kind == platform::ErrorKind::kNotRegular;
}

LocatedConfig Search(std::optional<std::string_view> path) {
  LocatedConfig here = OpenIn("");
  if (!NothingThere(here) || !path) return here;
  std::string_view rest = *path;
  for (;;) {
    size_t end = rest.find(platform::kPathListSeparator);
    LocatedConfig found = OpenIn(rest.substr(0, end));
    if (!NothingThere(found) || end == std::string_view::npos) return found;
    rest.remove_prefix(end + 1);
  }
}

}  // namespace

bool LocatedConfig::Absent() const {
  return platform::ClassifyError(platform::FileOp::kOpen, err) ==
         platform::ErrorKind::kAbsent;
}

std::string LocatedConfig::Cause() const {
  if (reader || err == 0) return {};
  return platform::ShownName(file, file, platform::NameAnswered(err)) + ": " +
         (reason.empty() ? platform::ErrorText(err) : reason);
}

namespace {

// A name ending in a separator or naming a folder holds squish.cfg; any
// other name is the file itself.
LocatedConfig OpenNamed(std::string_view value) {
  if (IsSeparator(value.back()) || platform::IsDirectoryName(value))
    return OpenIn(value);
  return OpenFile(std::string(value));
}

}  // namespace

LocatedConfig LocateNamedConfig(std::string_view file) {
  // Trailing blanks are no part of a DOS name, so they must not hide a
  // separator or become a directory of their own once squish.cfg is added.
  const std::string_view value = platform::TrimmedName(file);
  // Blanks alone name no file of their own: opened as typed, they fail.
  return OpenNamed(value.empty() ? file : value);
}

LocatedConfig LocateConfig(std::optional<std::string_view> squish,
                           std::optional<std::string_view> path) {
  if (!squish) return {};
  const std::string_view value = platform::TrimmedName(*squish);
  if (value.empty()) return {};
  if (IsSeparator(value.back()) || platform::IsDirectoryName(value))
    return OpenIn(value);
  LocatedConfig named = OpenFile(std::string(value));
  bool is_path = value.find_first_of("/\\") != std::string_view::npos;
  // A file that is there but does not open is still the one named.
  if (is_path || !NothingThere(named)) return named;
  return Search(path);
}

}  // namespace tool
