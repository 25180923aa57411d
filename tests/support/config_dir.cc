/*
 * Places the configuration and the run in one temporary directory, so a Config call takes effect
 * at the next Run.
 */
#include "support/config_dir.h"

namespace testing_support {

void ConfigDir::Config(std::string_view text) const {
  WriteFile(Path("squish.cfg"), text);
}

RunResult ConfigDir::Run(const std::vector<std::string>& args) const {
  RunOptions opts;
  opts.cwd = path();
  opts.args = args;
  opts.env["SQUISH"] = path() + "/";
  return RunArlimat(opts);
}

}  // namespace testing_support
