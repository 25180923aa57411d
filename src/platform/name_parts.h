// The pieces of the name rules that both platforms' lookups share: both
// separators, trailing blanks dropped, ASCII case folded.
#ifndef ARLIMAT_PLATFORM_NAME_PARTS_H_
#define ARLIMAT_PLATFORM_NAME_PARTS_H_

#include <string>
#include <string_view>
#include <vector>

namespace platform {

inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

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
