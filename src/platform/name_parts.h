// The pieces of the name rules that both platforms' lookups share: both
// separators, trailing blanks dropped, ASCII case folded.
#ifndef ARLIMAT_PLATFORM_NAME_PARTS_H_
#define ARLIMAT_PLATFORM_NAME_PARTS_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/word_at_a_time.h"

namespace platform {

inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Where the last component of a name starts, for each kind of name by the
// separators it takes: after the last of them, or at 0.
//
// A name as squish.cfg or a user gives it, in the rules' both separators.
inline size_t NameStartAfterSlashOrBackslash(std::string_view name) {
  return word_at_a_time::AfterLastOf(name, '/', '\\');
}
// A Windows name, whose drive's `:` also ends a folder part (`C:name`).
inline size_t NameStartAfterSlashBackslashOrColon(std::string_view name) {
  size_t start = name.size();
  while (start > 0 && !IsSeparator(name[start - 1]) && name[start - 1] != ':')
    --start;
  return start;
}
// A POSIX path as the lookup builds it from listings, where `\\` is a
// byte of a name like any other.
inline size_t NameStartAfterSlash(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}
// The folder that holds a POSIX path's last component, as a folder's own
// path is written: "/" for the root, empty for a bare name.
inline std::string_view FolderOfSlashPath(std::string_view path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return path.substr(0, slash == 0 ? 1 : slash);
}

// `s` with its ASCII letters in lower case.
std::string Fold(std::string_view s);

struct Parsed {
  bool absolute = false;
  std::vector<std::string_view> comps;  // views into the name parsed
};

// The last component of `name` as Parse would give it, less its trailing
// blanks and separators; empty when there is none. No allocation.
std::string_view LastComponent(std::string_view name);

// Whether a and b differ at most in the case of ASCII letters.
bool EqualFolded(std::string_view a, std::string_view b);

// The components of `name`, less its trailing blanks; repeated separators
// count as one.
Parsed Parse(std::string_view name);

}  // namespace platform

#endif  // ARLIMAT_PLATFORM_NAME_PARTS_H_
