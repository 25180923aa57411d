#ifndef ARLIMAT_PLATFORM_CONFIG_LOCATOR_H_
#define ARLIMAT_PLATFORM_CONFIG_LOCATOR_H_

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The name of squish.cfg to open, from the values of SQUISH and PATH (nullopt
// when unset): a value ending in a separator names a directory holding
// squish.cfg; a value naming a regular file is that file; a directory holds
// it; any other value starts a search in the current directory and then
// along PATH. Nullopt when there is nothing to open.
std::optional<std::string> LocateConfig(std::optional<std::string_view> squish,
                                        std::optional<std::string_view> path);

// LocateConfig with the process's own SQUISH and PATH.
std::optional<std::string> LocateConfigFromEnvironment();

}  // namespace platform

#endif  // ARLIMAT_PLATFORM_CONFIG_LOCATOR_H_
