/*
 * Removes a temporary directory even when a test has taken permissions away inside it, and reads,
 * writes and lists fixture files. The destructor works with error codes, so a failed removal does
 * not throw.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace testing_support {

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may take write permission away; give it back before removing.
  // Windows deletes no file with the read-only attribute.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied,
           ec);
       !ec && it != std::filesystem::recursive_directory_iterator();
       it.increment(ec)) {
    // Setting permissions follows a link, which could change a file outside the directory.
    if (it->is_symlink(ec)) continue;
    // The iterator enters a directory only when it advances, so rights restored here let it go
    // down into one that was closed.
    if (it->is_directory(ec))
      std::filesystem::permissions(it->path(),
                                   std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
    else if (it->is_regular_file(ec))
      std::filesystem::permissions(it->path(),
                                   std::filesystem::perms::owner_write,
                                   std::filesystem::perm_options::add, ec);
  }
  // The loop visits what lies below path_, not path_ itself.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::Path(std::string_view rel) const {
  return path_ + "/" + std::string(rel);
}

void WriteFile(const std::string& path, std::string_view bytes) {
  // Binary mode keeps Windows from turning "\n" into "\r\n", so the file holds exactly `bytes`.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) ADD_FAILURE() << "cannot write " << path;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Looks at the name itself without following a link, so a dangling link counts as existing. A
// failed query gives false.
bool FileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

void MakeDir(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) ADD_FAILURE() << "cannot make " << path << ": " << ec.message();
}

std::vector<std::string> ListNames(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // A directory that cannot be opened gives an empty list, not an exception.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    names.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting makes the result comparable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace testing_support
