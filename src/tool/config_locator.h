// Where squish.cfg is found, from the values of SQUISH and PATH.
#ifndef ARLIMAT_TOOL_CONFIG_LOCATOR_H_
#define ARLIMAT_TOOL_CONFIG_LOCATOR_H_

#include <optional>
#include <string>
#include <string_view>

#include "platform/text_file.h"

namespace tool {

// The outcome of the search. `reader` is empty when no file was opened; then
// `err`, when not 0, is why the one at `file` did not open. With a reader,
// `file` is the name it was opened by, and err is 0.
struct LocatedConfig {
  std::optional<platform::TextReader> reader;
  std::string file;
  int err = 0;
  std::string reason;  // when not empty, why in place of err's own text

  // True when no file was opened because none is there by that name.
  bool Absent() const;

  // "FILE: reason" for standard error; empty when nothing is to be said.
  std::string Cause() const;
};

// squish.cfg opened for reading, or none when there is none to open.
// `squish` and `path` are the variables' values, nullopt when unset. An empty
// SQUISH names nothing; a value ending in a separator names a directory
// holding squish.cfg; a value naming a regular file is that file, one naming a
// directory holds it; any other value that holds a separator names nothing,
// so that a mistyped SQUISH never picks up another squish.cfg; a bare word
// starts a search in the current directory and then along PATH, which ends at
// the first squish.cfg there is, whether or not it opens. A squish.cfg refused
// on the way (a symbolic link owned by another user, or, in a run as root, a
// file that another user owns or may write) ends the search too.
LocatedConfig LocateConfig(std::optional<std::string_view> squish,
                           std::optional<std::string_view> path);

// squish.cfg as the command line names it: the file, or the folder holding
// it, relative to the working folder. Never searched for: a name that is not
// there names nothing, and the outcome's err says why.
LocatedConfig LocateNamedConfig(std::string_view file);

}  // namespace tool

#endif  // ARLIMAT_TOOL_CONFIG_LOCATOR_H_
