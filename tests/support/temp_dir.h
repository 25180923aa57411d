// A fresh directory under TMPDIR, removed with everything in it at scope end.
#ifndef ARLIMAT_TESTS_SUPPORT_TEMP_DIR_H_
#define ARLIMAT_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + rel
  std::string Path(std::string_view rel) const;

 private:
  std::string path_;
};

// Whole-file helpers for fixtures; they fail the current test on error.
void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
void MakeDir(const std::string& path);
// Sorted names in a directory (without . and ..).
std::vector<std::string> ListNames(const std::string& dir);

}  // namespace testing_support

#endif  // ARLIMAT_TESTS_SUPPORT_TEMP_DIR_H_
