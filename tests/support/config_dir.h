// A fresh directory for one end-to-end run: squish.cfg written into it and
// arlimat run there with SQUISH naming the directory and nothing else in its
// environment.
//   ConfigDir d;
//   d.Config("LOGFILE arlimat.log\nEchoArea T AREA -$M500\n");
//   RunResult r = d.Run({"-R"});
#ifndef ARLIMAT_TESTS_SUPPORT_CONFIG_DIR_H_
#define ARLIMAT_TESTS_SUPPORT_CONFIG_DIR_H_

#include <string>
#include <string_view>
#include <vector>

#include "support/process.h"
#include "support/temp_dir.h"

namespace testing_support {

class ConfigDir {
 public:
  const std::string& path() const { return dir_.path(); }
  std::string Path(std::string_view rel) const { return dir_.Path(rel); }

  // Writes `text` unchanged as squish.cfg.
  void Config(std::string_view text) const;
  // Runs arlimat in the directory with SQUISH set to it (trailing "/").
  RunResult Run(const std::vector<std::string>& args = {}) const;

 private:
  TempDir dir_;
};

}  // namespace testing_support

#endif  // ARLIMAT_TESTS_SUPPORT_CONFIG_DIR_H_
