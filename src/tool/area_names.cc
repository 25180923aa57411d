#include "tool/area_names.h"

#include "msgbase/api.h"
#include "platform/names.h"

namespace tool {
namespace {

// The layer names a file by the name it asked for, or by the one it opened:
// either way the extension, in any case, tells which of the two it is.
bool EndsWithFolded(std::string_view name, std::string_view tail) {
  if (name.size() < tail.size()) return false;
  name.remove_prefix(name.size() - tail.size());
  for (size_t i = 0; i < tail.size(); ++i)
    if (platform::AsciiLower(name[i]) != tail[i]) return false;
  return true;
}

}  // namespace

std::string AreaFileName(const AreaEntry& entry, std::string_view file,
                         bool found) {
  std::string name = entry.path;
  name.append(file);
  // An entry built without its written spelling is named as it is.
  std::string written(entry.writtenPath.size() == entry.path.size()
                          ? entry.writtenPath
                          : std::string_view(entry.path));
  written.append(file);
  return platform::ShownName(name, written, found);
}

std::string LayerCauseFile(const AreaEntry& entry) {
  const msgbase::ApiErrorCause& cause = msgbase::apiErrorCause;
  // The layer's own reasons come from files it opened.
  const bool found = cause.err == 0 || platform::NameAnswered(cause.err);
  if (EndsWithFolded(cause.file, kIndexFile))
    return AreaFileName(entry, kIndexFile, found);
  if (EndsWithFolded(cause.file, kDataFile))
    return AreaFileName(entry, kDataFile, found);
  // The area's path is no file of its own: named as written.
  return AreaFileName(entry, {}, false);
}

}  // namespace tool
