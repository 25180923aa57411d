#include <algorithm>
#include <cerrno>
#include <new>

#include "platform/folder_cache.h"
#include "platform/name_parts.h"

namespace platform {

const std::string& FolderCache::ListPath(const std::string& dir) {
  static const std::string kHere = ".";
  return dir.empty() ? kHere : dir;
}

FolderListing& FolderCache::Of(const std::string& dir) {
  auto it = listings_.find(dir);
  if (it != listings_.end()) return it->second;
  return List(dir, false);
}

bool FolderCache::MayKeep(const FolderListing& before) {
  if (before.dir.valid()) return true;  // a second listing keeps its place
  if (!bound_read_) {
    const uint64_t limit = CurrentOs().DescriptorLimit();
    const uint64_t aside = kReserve + used_elsewhere_;
    bound_ = static_cast<size_t>(
        std::max(limit / kKeptShare, limit > aside ? limit - aside : 0));
    bound_read_ = true;
  }
  return kept_ < bound_;
}

FolderListing& FolderCache::List(const std::string& dir, bool fresh) {
  auto it = listings_.find(dir);
  if (it == listings_.end()) it = listings_.emplace(dir, FolderListing{}).first;
  ++listings_made_;
  FolderListing next;
  next.relisted = fresh;
  const bool keep = MayKeep(it->second);
  int err;
  // A folder of many mixed-case names can exhaust memory: that is the
  // system's refusal, not an empty folder.
  try {
    std::vector<std::pair<uint64_t, uint64_t>> marked;
    const std::string_view suffix = mark_suffix_;
    auto visit = [&next, &marked, suffix](std::string_view name, EntryType type,
                                          uint64_t ino) {
      if (!suffix.empty() && name.size() >= suffix.size() &&
          (type == EntryType::kRegular || type == EntryType::kLink) &&
          EqualFolded(name.substr(name.size() - suffix.size()), suffix))
        marked.emplace_back(ViewHash{}(name), ino);
      if (type != EntryType::kRegular) next.not_regular.emplace(name, type);
      if (!HasAsciiUpper(name)) return;
      next.capital_names.emplace(name);
      auto [pos, added] = next.first_variant.emplace(Fold(name), name);
      if (!added && name < pos->second) pos->second = std::string(name);
    };
    Os& os = CurrentOs();
    int kept = -1;
    err = keep ? os.ListDirKept(ListPath(dir), visit, &kept)
               : os.ListDir(ListPath(dir), visit);
    if (kept >= 0) next.dir = File(kept);
    if (err == 0 && !marked.empty())
      BuildMarks(marked, fresh ? &it->second : nullptr, &next);
  } catch (const std::bad_alloc&) {
    err = ENOMEM;
  }
  if (err == 0) {
    next.listed = true;
  } else {
    next = FolderListing{};
    next.relisted = fresh;
    if (ClassifyError(FileOp::kList, err) == ErrorKind::kNoResources)
      next.err = err;
  }
  if (it->second.dir.valid()) --kept_;
  if (next.dir.valid()) ++kept_;
  it->second = std::move(next);
  return it->second;
}

void FolderCache::BuildMarks(std::vector<std::pair<uint64_t, uint64_t>>& found,
                             const FolderListing* old, FolderListing* listing) {
  // Hard links: in the order of inode numbers, the entries of one inode lie
  // together, the least hash first. The system gives 0 for no number.
  auto by_inode = [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second < b.second : a.first < b.first;
  };
  std::sort(found.begin(), found.end(), by_inode);
  for (size_t i = 1, first = 0; i < found.size(); ++i) {
    if (found[i].second != found[first].second || found[i].second == 0) {
      first = i;
      continue;
    }
    listing->mark_links.emplace_back(found[i].first, found[first].first);
  }
  std::sort(listing->mark_links.begin(), listing->mark_links.end());
  // The same vector holds the marks, each in place of its inode number.
  std::sort(found.begin(), found.end());
  for (auto& entry : found) entry.second = 0;
  listing->marks = std::move(found);
  if (old == nullptr) return;
  // A second listing keeps what the first one's entries were marked with.
  for (const auto& [key, mark] : old->marks)
    if (mark != 0)
      if (uint64_t* slot = MarkOf(*listing, key); slot != nullptr && *slot == 0)
        *slot = mark;
}

uint64_t* FolderCache::MarkOf(FolderListing& listing, uint64_t key) {
  const auto& links = listing.mark_links;
  if (!links.empty()) {
    auto link = std::lower_bound(links.begin(), links.end(),
                                 std::pair<uint64_t, uint64_t>(key, 0));
    if (link != links.end() && link->first == key) key = link->second;
  }
  auto at = std::lower_bound(listing.marks.begin(), listing.marks.end(),
                             std::pair<uint64_t, uint64_t>(key, 0));
  if (at == listing.marks.end() || at->first != key) return nullptr;
  return &at->second;
}

uint64_t FolderCache::Mark(FolderListing& listing, std::string_view name,
                           uint64_t mark) {
  uint64_t* slot = MarkOf(listing, ViewHash{}(name));
  if (slot == nullptr) return 0;
  if (*slot != 0) return *slot;
  *slot = mark;
  return 0;
}

const FolderListing* FolderCache::KeptFolderOf(std::string_view path) const {
  if (kept_ == 0) return nullptr;
  const FolderListing* listing = Find(FolderOfSlashPath(path));
  return listing != nullptr && listing->dir.valid() ? listing : nullptr;
}

FileStat FolderCache::StatOfFolderOf(std::string_view path) {
  Os& os = CurrentOs();
  const std::string dir(FolderOfSlashPath(path));
  auto it = listings_.find(dir);
  if (it == listings_.end()) return os.StatPath(ListPath(dir), true);
  FolderListing& listing = it->second;
  if (!listing.stat_read) {
    listing.stat = listing.dir.valid() ? os.StatFd(listing.dir.fd())
                                       : os.StatPath(ListPath(dir), true);
    listing.stat_read = listing.stat.err == 0;
  }
  return listing.stat;
}

void FolderCache::MarkEntriesEndingIn(std::string_view suffix) {
  mark_suffix_ = Fold(suffix);
}

void FolderCache::LeaveDescriptorsToExit() {
  for (auto& [dir, listing] : listings_) listing.dir.Release();
  kept_ = 0;
}

}  // namespace platform
