// Where squish.cfg is found, from the values of SQUISH and PATH.
#ifndef ARLIMAT_TOOL_CONFIG_LOCATOR_H_
#define ARLIMAT_TOOL_CONFIG_LOCATOR_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/text_file.h"

namespace tool {

// squish.cfg opened for reading, or nullopt when there is none to open.
// `squish` and `path` are the variables' values, nullopt when unset. An empty
// SQUISH names nothing; a value ending in a separator names a directory
// holding squish.cfg; a value naming a regular file is that file, one naming a
// directory holds it; any other value that holds a separator names nothing,
// so that a mistyped SQUISH never picks up another squish.cfg; a bare word
// starts a search in the current directory and then along PATH.
// A squish.cfg refused on the way ends the search, with the file and the
// reason in `refusal` (for standard error): a symbolic link owned by another
// user, or, in a run as root, a file that another user owns or may write.
std::optional<platform::TextReader> LocateConfig(
    std::optional<std::string_view> squish,
    std::optional<std::string_view> path, std::string* refusal = nullptr);

}  // namespace tool

#endif  // ARLIMAT_TOOL_CONFIG_LOCATOR_H_
