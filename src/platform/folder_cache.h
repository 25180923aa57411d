// The folders a run has listed, for the POSIX lookup (names_posix.cc):
// each folder listed at its first use, through the installed Os, into the
// names the name rules need, with the folder's descriptor kept up to a bound
// so that the names in it open relative to it, the marks of its entries and
// its own stat. Nothing here matches a name: the lookup does.
#ifndef ARLIMAT_PLATFORM_FOLDER_CACHE_H_
#define ARLIMAT_PLATFORM_FOLDER_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/os.h"
#include "platform/word_at_a_time.h"

namespace platform {

// Lets the maps be searched with a string_view, without a copy; each new
// folder's lookup hashes its whole path.
struct ViewHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const {
    return word_at_a_time::HashWords(s);
  }
};
using NameSet = std::unordered_set<std::string, ViewHash, std::equal_to<>>;
template <typename V>
using NameMap = std::unordered_map<std::string, V, ViewHash, std::equal_to<>>;

// One folder as a listing saw it. Only names holding a capital are kept, and
// the few entries that are not regular files: an all-lower-case name can be
// tried directly, and any variant with a capital sorts before it, so a
// folder of lower-case files costs no memory.
struct FolderListing {
  File dir;  // the folder as listed, when kept; else its path is walked
  bool listed = false;    // false: unreadable; only exact spellings are tried
  bool relisted = false;  // its one second listing is spent
  int err = 0;  // descriptors or memory refused: every lookup here fails
  NameSet capital_names;
  NameMap<std::string> first_variant;  // folded -> first in byte order
  NameMap<EntryType> not_regular;
  // The entries with the marked suffix, as (hash of the name, mark; 0:
  // none) in the order of the hashes; and those that share an inode with
  // another, as (hash, hash of the least of them), whose mark they share.
  // Sixteen bytes an entry, none per lookup.
  std::vector<std::pair<uint64_t, uint64_t>> marks;
  std::vector<std::pair<uint64_t, uint64_t>> mark_links;
  // The folder's own stat, for the hard-link judgement; read at its first
  // need, and again with a new listing.
  FileStat stat;
  bool stat_read = false;

  // A folder of lower-case regular files, the usual case: a name in it is
  // its folded self, with no search.
  bool AllLowerCase() const {
    return not_regular.empty() && first_variant.empty();
  }
  int kept_fd() const { return dir.fd(); }  // -1: none kept
  EntryType TypeOf(std::string_view name) const {
    // A search by a view hashes it even in an empty map.
    if (not_regular.empty()) return EntryType::kRegular;
    auto it = not_regular.find(name);
    return it == not_regular.end() ? EntryType::kRegular : it->second;
  }
};

// The folders a run has listed, by their on-disk paths: each one listed at
// its first use, its descriptor kept while the policy allows, so that the
// names in it open relative to it.
class FolderCache {
 public:
  // The listing of `dir`, an on-disk folder path ("" for the working folder),
  // made at its first use.
  FolderListing& Of(const std::string& dir);
  // Makes the first listing of the folder the Os lists as `list_path`
  // (ListPath's), unless it has one: a listing that reading ahead made,
  // taken before the folder's first use so that the folders below it can
  // be read ahead in turn.
  void ListAhead(const std::string& list_path) {
    const std::string& dir = list_path == "." ? std::string() : list_path;
    if (!listings_.contains(dir)) List(dir, false);
  }
  // Lists `dir` once more: what a listing made before may have missed.
  FolderListing& Relist(const std::string& dir) { return List(dir, true); }
  // The path the Os lists for `dir`: "." for the working folder.
  static const std::string& ListPath(const std::string& dir);
  // How many listings this cache has made, second ones included.
  uint64_t listings_made() const { return listings_made_; }
  // The listing of `dir`, when there is one; lists nothing.
  const FolderListing* Find(std::string_view dir) const {
    auto it = listings_.find(dir);
    return it != listings_.end() ? &it->second : nullptr;
  }
  // The listing of the folder that holds `path`'s last component, when its
  // descriptor is kept; else null.
  const FolderListing* KeptFolderOf(std::string_view path) const;
  // The stat of the folder that holds `path`'s last component, through its
  // kept descriptor when there is one; read once per listing.
  FileStat StatOfFolderOf(std::string_view path);

  // From now on, listings mark the entries ending in `suffix`.
  void MarkEntriesEndingIn(std::string_view suffix);
  // Marks the entry `name` of `listing` with `mark` (not 0), unless it, or
  // an entry with the same inode number (a hard link), bears a mark
  // already: that earlier mark is returned, else 0; also 0 where the entry
  // has no place for a mark.
  static uint64_t Mark(FolderListing& listing, std::string_view name,
                       uint64_t mark);

  // Lets go of the kept descriptors, unclosed.
  void LeaveDescriptorsToExit();
  // `n` descriptors are kept for another use (what reads ahead) beside the
  // reserve; asked before the first listing.
  void SetUsedElsewhere(size_t n) { used_elsewhere_ = n; }

 private:
  // How many folder descriptors may be kept: all the limit leaves once the
  // descriptors used elsewhere (SetUsedElsewhere) and a reserve for the
  // bases, the log and squish.cfg are set aside, so that a hub of 10,000
  // folders opens each base in its folder; and a quarter of the limit
  // where that is more, as with a low limit. Past the bound, folders are
  // walked by their paths. The limit is asked once.
  static constexpr uint64_t kReserve = 256;
  static constexpr uint64_t kKeptShare = 4;
  bool MayKeep(const FolderListing& before);

  FolderListing& List(const std::string& dir, bool fresh);
  // Makes `found`, the entries with the suffix as (hash of the name, inode
  // number), the listing's marks, and carries over the marks of `old`, the
  // folder's listing before, if any.
  static void BuildMarks(std::vector<std::pair<uint64_t, uint64_t>>& found,
                         const FolderListing* old, FolderListing* listing);
  // The mark of the entry whose name hashes to `key` in `listing`, shared
  // by its hard links; null when it has none.
  static uint64_t* MarkOf(FolderListing& listing, uint64_t key);

  NameMap<FolderListing> listings_;  // on-disk folder -> listing
  std::string mark_suffix_;          // folded; empty: no entry is marked
  size_t kept_ = 0;                  // folder descriptors kept now
  size_t bound_ = 0;
  bool bound_read_ = false;
  size_t used_elsewhere_ = 0;
  uint64_t listings_made_ = 0;
};

}  // namespace platform

#endif  // ARLIMAT_PLATFORM_FOLDER_CACHE_H_
