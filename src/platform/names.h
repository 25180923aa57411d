// DOS file-name semantics on a POSIX file system: `\` and `/` both separate,
// repeated separators count as one, trailing blanks are dropped, and a
// component missing in its exact spelling is matched regardless of the case
// of ASCII letters (the first variant in byte order wins).
#ifndef ARLIMAT_PLATFORM_NAMES_H_
#define ARLIMAT_PLATFORM_NAMES_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/os.h"

namespace platform {

// The on-disk path for `name`, or nullopt when a directory on the way cannot
// be found. The last component is only as good as the lookup: an open of the
// result still tells whether the file is there.
std::optional<std::string> ResolveName(std::string_view name);

// As ResolveName, but a last component without any existing variant keeps the
// spelling given, so a new file is created under that name.
std::optional<std::string> ResolveNameForCreate(std::string_view name);

// Opens `name` resolved per the rules above. kAppendCreate resolves for
// creation. A name that cannot be resolved fails with ENOENT.
IoResult OpenByName(std::string_view name, OpenMode mode);

// Stat of `name` resolved per the rules above.
FileStat StatByName(std::string_view name);

// Drops every remembered directory listing.
void ForgetCachedNames();

// ASCII letters only; other bytes stay as they are.
char AsciiLower(char c);
char AsciiUpper(char c);

}  // namespace platform

#endif  // ARLIMAT_PLATFORM_NAMES_H_
