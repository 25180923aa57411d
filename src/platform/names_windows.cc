// The Windows lookup. The file system ignores case and takes both
// separators and drive letters as they stand, so a name goes to the system
// as given, less its trailing blanks; the open itself refuses what is no
// regular file. Nothing is listed but to tell a directory.
#include <windows.h>

#include <memory>
#include <string>

#include "platform/name_parts.h"
#include "platform/names.h"
#include "platform/win32.h"

namespace platform {

struct NameLookup::Impl {
  IoResult OpenOrThrow(std::string_view name, OpenMode mode,
                       std::string_view written);
  bool IsDirectoryOrThrow(std::string_view name);

  std::string path_;  // the path of the last open tried
};

NameLookup::NameLookup() : impl_(std::make_unique<Impl>()) {}

// The path OpenOrThrow gives the system: no listing is needed to know it.
bool NameLookup::PredictOpen(std::string_view name, std::string* path) {
  name = TrimmedName(name);
  if (NameStartAfterSlashBackslashOrColon(name) == name.size()) return false;
  path->assign(name);
  return true;
}

bool NameLookup::PredictListing(std::string_view, std::string*) {
  return false;
}

void NameLookup::ListAhead(const std::string&) {}

uint64_t NameLookup::FoldersFound() const { return 0; }

uint64_t NameLookup::FoldersListed() const { return 0; }

bool NameLookup::HasListing(const std::string&) const { return false; }

void NameLookup::SetDescriptorsUsedElsewhere(size_t) {}
NameLookup::~NameLookup() = default;

IoResult NameLookup::Impl::OpenOrThrow(std::string_view name, OpenMode mode,
                                       std::string_view written) {
  name = TrimmedName(name);
  size_t start = NameStartAfterSlashBackslashOrColon(name);
  if (start == name.size()) return {-1, Win32Error(ERROR_FILE_NOT_FOUND)};
  path_.assign(name);
  if (mode == OpenMode::kAppendCreate) {
    // A new file gets its name as squish.cfg spells it; an existing one
    // keeps its own, since the system matches it whatever the case.
    Parsed w = Parse(written);
    if (!w.comps.empty() && Fold(w.comps.back()) == Fold(name.substr(start)))
      path_.replace(start, std::string::npos, w.comps.back());
  }
  return CurrentOs().Open(path_, mode);
}

// Only a directory can be listed.
bool NameLookup::Impl::IsDirectoryOrThrow(std::string_view name) {
  name = TrimmedName(name);
  if (name.empty()) return false;
  return CurrentOs().ListDir(std::string(name),
                             [](std::string_view, EntryType, uint64_t) {}) == 0;
}

IoResult NameLookup::OpenOrThrow(std::string_view name, OpenMode mode,
                                 std::string_view written) {
  return impl_->OpenOrThrow(name, mode, written);
}

bool NameLookup::IsDirectoryOrThrow(std::string_view name) {
  return impl_->IsDirectoryOrThrow(name);
}

// The whole path, as given: no folder is held here. The system opens it
// with attribute access only and full sharing, which drops no lock, and
// tells the file by its volume serial number and file index.
FileStat NameLookup::StatOpened(const std::string& opened_as) {
  return CurrentOs().StatPath(opened_as, true);
}

// No folder is listed, so no entry bears a mark: two areas naming one base
// pass unseen here.
void NameLookup::MarkEntriesEndingIn(std::string_view) {}
uint64_t NameLookup::MarkOpened(uint64_t) { return 0; }

// The system ignores case: the name as squish.cfg writes it is one it finds.
std::string NameLookup::Shown(std::string_view name, std::string_view written,
                              bool) {
  std::string out(TrimmedName(written.size() == name.size() ? written : name));
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

// Windows has no root whose files another user could link to.
int NameLookup::JudgeWritten(const std::string&, const FileStat&) { return 0; }

// No folder is held here.
void NameLookup::LeaveFoldersToExit() {}

const std::string& NameLookup::LastPath() const { return impl_->path_; }

extern const char kPathListSeparator = ';';
extern const bool kQuotesNameNoFile = true;

}  // namespace platform
