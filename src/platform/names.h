// DOS file-name semantics on a POSIX file system: `\` and `/` both separate,
// repeated separators count as one, trailing blanks are dropped, and a
// component missing in its exact spelling is matched regardless of the case
// of ASCII letters (the first variant in byte order wins).
#ifndef ARLIMAT_PLATFORM_NAMES_H_
#define ARLIMAT_PLATFORM_NAMES_H_

#include <cstddef>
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

// Names the lookup cache holds now for the on-disk directory `dir`. Only
// names with a capital letter are ever kept, so a folder of lower-case names
// adds none.
size_t RememberedNameCount(const std::string& dir);

// Drops every remembered directory listing.
void ForgetCachedNames();

// While one exists, lookups in a directory already looked at share that look
// (its stat and listing) instead of taking a fresh one, as though all of them
// happened at the first one's instant. For the files of one base, opened back
// to back; the look is dropped when the outermost batch ends.
class LookupBatch {
 public:
  LookupBatch();
  ~LookupBatch();
  LookupBatch(const LookupBatch&) = delete;
  LookupBatch& operator=(const LookupBatch&) = delete;
};

// ASCII letters only; other bytes stay as they are.
char AsciiLower(char c);
char AsciiUpper(char c);

}  // namespace platform

#endif  // ARLIMAT_PLATFORM_NAMES_H_
