#include "platform/names.h"

#include <new>
#include <string>
#include <vector>

#include "platform/name_parts.h"
#include "platform/platform.h"

namespace platform {

std::string Fold(std::string_view s) {
  std::string out(s);
  AsciiLowerInPlace(out.data(), out.size());
  return out;
}

std::string_view LastComponent(std::string_view name) {
  name = TrimmedName(name);
  while (!name.empty() && IsSeparator(name.back())) name.remove_suffix(1);
  return name.substr(NameStartAfterSlashOrBackslash(name));
}

std::string_view TrimmedName(std::string_view name) {
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
    name.remove_suffix(1);
  return name;
}

bool EqualFolded(std::string_view a, std::string_view b) {
  // Equal lengths also keep b[i] in range below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

Parsed Parse(std::string_view name) {
  name = TrimmedName(name);
  Parsed p;
  p.absolute = !name.empty() && IsSeparator(name[0]);
  size_t i = 0;
  while (i < name.size()) {
    while (i < name.size() && IsSeparator(name[i])) ++i;
    size_t start = i;
    while (i < name.size() && !IsSeparator(name[i])) ++i;
    if (i > start) p.comps.push_back(name.substr(start, i - start));
  }
  return p;
}

IoResult NameLookup::Open(std::string_view name, OpenMode mode,
                          std::string_view written, std::string* opened_as) {
  IoResult r;
  // Running out of memory is the system's refusal like any other, never the
  // end of the run by an exception.
  try {
    r = OpenOrThrow(name, mode, written);
    // The path of the last open tried is the one that succeeded.
    if (r.ok() && opened_as != nullptr) *opened_as = LastPath();
  } catch (const std::bad_alloc&) {
    // Copying the path can run out of memory after the open succeeded. Only `r` holds the
    // descriptor then, so it is closed here or it would leak.
    if (r.ok()) CurrentOs().Close(static_cast<int>(r.value));
    return {-1, kErrNoMemory};
  }
  return r;
}

bool NameLookup::IsDirectory(std::string_view name) {
  try {
    return IsDirectoryOrThrow(name);
  } catch (const std::bad_alloc&) {
    // Callers cannot tell a lack of memory from a name that is no directory.
    return false;
  }
}

IoResult OpenByName(std::string_view name, OpenMode mode,
                    std::string_view written, std::string* opened_as) {
  return CurrentPlatform().names().Open(name, mode, written, opened_as);
}

bool IsDirectoryName(std::string_view name) {
  return CurrentPlatform().names().IsDirectory(name);
}

FileStat StatOpenedName(const std::string& opened_as) {
  return CurrentPlatform().names().StatOpened(opened_as);
}

uint64_t MarkOpenedName(uint64_t mark) {
  return CurrentPlatform().names().MarkOpened(mark);
}

int JudgeWrittenName(const std::string& opened_as, const FileStat& st) {
  return CurrentPlatform().names().JudgeWritten(opened_as, st);
}

std::string ShownName(std::string_view name, std::string_view written,
                      bool found) {
  return CurrentPlatform().names().Shown(name, written, found);
}

bool NameAnswered(int err) {
  const ErrorKind kind = ClassifyError(FileOp::kOpen, err);
  return kind != ErrorKind::kAbsent && kind != ErrorKind::kNotAFolder;
}

}  // namespace platform
