#include "support/lookup_fixture.h"

#include <cstddef>

namespace testing_support {

Opened ReadThrough(platform::Os& os, platform::NameLookup& names,
                   const std::string& given, std::string* opened_as) {
  platform::IoResult r =
      names.Open(given, platform::OpenMode::kReadOnly, {}, opened_as);
  if (!r.ok()) return r.err;
  char buf[64];
  platform::IoResult got =
      os.ReadAt(static_cast<int>(r.value), 0, buf, sizeof buf);
  os.Close(static_cast<int>(r.value));
  return std::string(buf, static_cast<size_t>(got.value));
}

}  // namespace testing_support
