// The POSIX lookup: a file system that keeps case, so each folder is
// listed once per run and a name matched against that listing regardless of
// case (see names.h). Judges names through the installed Os's ListDir,
// StatPath, ReadLink and UserId, and opens them through Open, StatFd and
// Close (a refused open closes what it opened).
//
// A folder's listing keeps the folder's descriptor, up to a bound, and the
// names in it are opened relative to it (OpenAt, StatAt): the system then
// walks one component instead of the whole path. A name is thus looked up
// in the folder as it was listed, like its spelling; a second listing opens
// the folder by its path again and keeps that descriptor. Only the look at
// a name before its file is written (StatOpened) walks the whole path: the
// folder may have moved since.
//
// A listing also keeps a mark beside each entry of a suffix (the bases' data
// files), keyed by the hash of the name and grouped by the inode numbers the
// listing gives: so a second area on one entry, or on a hard link beside
// it, is told from memory the listing holds anyway, with no call.
//
// The parts, each held by value in the lookup: the folder cache
// (folder_cache.h: the listings, their kept descriptors, marks and stats,
// and how many descriptors it may keep), the matcher (a component against a
// listing), the walk (a folder as given to its listing), the path buffer
// (the path an open goes to) and the link judge (symbolic links before they
// are followed, hard links before their file is written).
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/folder_cache.h"
#include "platform/name_parts.h"
#include "platform/names.h"
#include "platform/word_at_a_time.h"

namespace platform {
namespace {

bool IsDots(std::string_view comp) { return comp == "." || comp == ".."; }

// Why an entry that is no regular file does not open.
int NotRegular(EntryType type) {
  return type == EntryType::kDirectory ? EISDIR : kErrNotRegular;
}

// `name` as given, its separators cleaned and trailing blanks dropped.
std::string AsGiven(std::string_view name) {
  Parsed p = Parse(name);
  std::string out = p.absolute ? "/" : "";
  for (std::string_view comp : p.comps) {
    if (!out.empty() && out.back() != '/') out += '/';
    out += comp;
  }
  return out;
}

// A component matched against a listing. Views into the component, the
// listing or the matcher's own buffer: valid until the matcher's next Match,
// or a new listing of the folder.
struct Match {
  std::string_view name;  // the spelling chosen
  // An all-lower-case name whose capital variants were seen: when `name`
  // is not there, this first variant is.
  std::string_view fallback;
};

class Matcher {
 public:
  Match In(const FolderListing& listing, std::string_view comp);

 private:
  // `comp` with its ASCII letters in lower case, in folded_.
  std::string_view Folded(std::string_view comp) {
    folded_.assign(comp);
    AsciiLowerInPlace(folded_.data(), folded_.size());
    return folded_;
  }

  std::string folded_;
};

Match Matcher::In(const FolderListing& listing, std::string_view comp) {
  // A folder of lower-case files, the usual case, needs no search at all.
  if (listing.AllLowerCase()) return {listing.listed ? Folded(comp) : comp, {}};
  if (!listing.listed || IsDots(comp) || listing.not_regular.contains(comp))
    return {comp, {}};
  if (HasAsciiUpper(comp)) {
    if (listing.capital_names.contains(comp)) return {comp, {}};
    std::string_view folded = Folded(comp);
    auto it = listing.first_variant.find(folded);
    if (it != listing.first_variant.end()) return {it->second, {}};
    return {folded, {}};
  }
  auto it = listing.first_variant.find(comp);
  if (it == listing.first_variant.end()) return {comp, {}};
  return {comp, it->second};
}

// A folder as the walk found it. Folders stay where they are in the walk's
// map for the whole run, so the same Folder is the same path.
struct Folder {
  std::string disk;  // the on-disk path
  FolderListing* listing = nullptr;
};

// From a folder as given to its listing, through the listings of the folders
// on the way.
class FolderWalk {
 public:
  // The folder that holds the last component of `name`, which goes to
  // `last`; null when a folder on the way is missing, or, with `err` set,
  // when the system refused descriptors or memory, or refused a link on the
  // way or found it leads to no folder (ENOTDIR).
  const Folder* Find(FolderCache& cache, Matcher& matcher,
                     std::string_view name, std::string_view* last, int* err);
  // The folder that holds the last component of `name` when a walk found
  // it before; lists nothing.
  const Folder* FindKnown(std::string_view name, std::string_view* last);
  // NameLookup::PredictListing: the folder on the way to `name`'s that a
  // walk would list next, from the listings made so far; lists nothing.
  bool PredictListing(const FolderCache& cache, Matcher& matcher,
                      std::string_view name, std::string* dir);
  // A second listing may change where a walk ends.
  void ForgetWalks() { walked_.clear(); }
  uint64_t found() const { return folders_.size(); }

 private:
  // Walks to the folder `key`, a folder as given with its separators
  // cleaned, from the longest folder before it that a walk passed.
  const Folder* WalkTo(FolderCache& cache, Matcher& matcher,
                       const std::string& key, int* err);
  // The longest folder before `key` (or `key` itself) that a walk passed,
  // and in *from where the rest of `key` begins; null when none was.
  const Folder* LongestWalked(const std::string& key, size_t* from) const;

  NameMap<Folder> folders_;  // folder as given, separators cleaned
  // Every folder a walk passed, keyed as folders_, and no link on the way to
  // it: a walk through the same listings ends where it did.
  NameMap<Folder> walked_;
  std::string key_;
  std::string last_given_;  // the folder part of the last name looked up
  const Folder* last_folder_ = nullptr;  // and its folder; null: none yet
};

const Folder* FolderWalk::Find(FolderCache& cache, Matcher& matcher,
                               std::string_view name, std::string_view* last,
                               int* err) {
  name = TrimmedName(name);
  while (!name.empty() && IsSeparator(name.back())) name.remove_suffix(1);
  const size_t start = NameStartAfterSlashOrBackslash(name);
  if (start == name.size()) return nullptr;  // no component at all
  *last = name.substr(start);
  std::string_view given = name.substr(0, start);
  // The bases of an area share their folder, and so do the areas of one
  // folder in turn: a folder given as the last one was needs no search.
  if (last_folder_ != nullptr && given == last_given_) return last_folder_;
  // The key is the folder as given with its separators cleaned up. A folder
  // given as its own key, the usual case, is found by one search, with no
  // look at its separators: only a clean folder equals a key.
  auto hit = folders_.find(given);
  if (hit == folders_.end()) {
    key_.clear();
    for (char c : given) {
      if (!IsSeparator(c))
        key_ += c;
      else if (key_.empty() || key_.back() != '/')
        key_ += '/';
    }
    if (key_ != given) hit = folders_.find(key_);
  }
  const Folder* folder =
      hit != folders_.end() ? &hit->second : WalkTo(cache, matcher, key_, err);
  // Entries of the map keep their place as it grows.
  last_folder_ = folder;
  if (folder != nullptr) last_given_.assign(given);
  return folder;
}

const Folder* FolderWalk::FindKnown(std::string_view name,
                                    std::string_view* last) {
  name = TrimmedName(name);
  while (!name.empty() && IsSeparator(name.back())) name.remove_suffix(1);
  const size_t start = NameStartAfterSlashOrBackslash(name);
  if (start == name.size()) return nullptr;
  *last = name.substr(start);
  const std::string_view given = name.substr(0, start);
  if (last_folder_ != nullptr && given == last_given_) return last_folder_;
  if (auto hit = folders_.find(given); hit != folders_.end())
    return &hit->second;
  std::string key;
  for (char c : given) {
    if (!IsSeparator(c))
      key += c;
    else if (key.empty() || key.back() != '/')
      key += '/';
  }
  auto hit = folders_.find(key);
  return hit != folders_.end() ? &hit->second : nullptr;
}

const Folder* FolderWalk::WalkTo(FolderCache& cache, Matcher& matcher,
                                 const std::string& key, int* err) {
  const size_t root = !key.empty() && key[0] == '/' ? 1 : 0;
  size_t from = root;
  const Folder* known = LongestWalked(key, &from);
  std::string at = known != nullptr ? known->disk : key.substr(0, root);
  FolderListing* listing = known != nullptr ? known->listing : nullptr;
  bool linked = false;  // a link on the way: its target is asked every time
  for (size_t i = from; i < key.size();) {
    const FolderListing& in = listing != nullptr ? *listing : cache.Of(at);
    if (in.err != 0) {
      *err = in.err;
      return nullptr;
    }
    const size_t end = key.find('/', i);
    Match m = matcher.In(in, std::string_view(key).substr(i, end - i));
    i = end + 1;
    // Every directory is in the listing, so a fallback means that the exact
    // spelling is no directory.
    std::string_view next = m.fallback.empty() ? m.name : m.fallback;
    // Grown in place: a copy per component costs an allocation each.
    if (!at.empty() && at.back() != '/') at += '/';
    at += next;
    if (in.listed && !IsDots(next)) {
      EntryType type = in.TypeOf(next);
      if (type == EntryType::kLink) {
        FileStat st = CurrentOs().StatPath(at, true);
        // A link that the kernel refuses to follow (EACCES, ELOOP) answers
        // with its reason; one that leads nowhere is a missing folder.
        if (st.err != 0 && st.err != ENOENT && st.err != ENOTDIR)
          *err = st.err;
        else if (st.err == 0 && st.type != EntryType::kDirectory)
          *err = ENOTDIR;
        if (st.err != 0 || st.type != EntryType::kDirectory) return nullptr;
        linked = true;
      } else if (type != EntryType::kDirectory) {
        // A regular file and an absent name look alike in a listing.
        return nullptr;
      }
    }
    listing = &cache.Of(at);
    if (!linked) walked_.emplace(key.substr(0, i), Folder{at, listing});
  }
  Folder folder;
  folder.listing = listing != nullptr ? listing : &cache.Of(at);
  folder.disk = std::move(at);
  return &folders_.emplace(key, std::move(folder)).first->second;
}

const Folder* FolderWalk::LongestWalked(const std::string& key,
                                        size_t* from) const {
  const size_t root = !key.empty() && key[0] == '/' ? 1 : 0;
  // The folders of a hub share their parents: the longest one walked, found
  // from the end, usually lies one step away.
  size_t at = key.size();
  while (!walked_.empty() && at > root) {
    auto it = walked_.find(std::string_view(key).substr(0, at));
    if (it != walked_.end()) {
      *from = at;
      return &it->second;
    }
    size_t slash = at >= 2 ? key.rfind('/', at - 2) : std::string::npos;
    at = slash == std::string::npos ? root : slash + 1;
  }
  *from = root;
  return nullptr;
}

bool FolderWalk::PredictListing(const FolderCache& cache, Matcher& matcher,
                                std::string_view name, std::string* dir) {
  std::string_view last;
  if (FindKnown(name, &last) != nullptr) return false;  // listed already
  name = TrimmedName(name);
  while (!name.empty() && IsSeparator(name.back())) name.remove_suffix(1);
  const size_t start = NameStartAfterSlashOrBackslash(name);
  if (start == name.size()) return false;
  std::string key;
  for (char c : name.substr(0, start)) {
    if (!IsSeparator(c))
      key += c;
    else if (key.empty() || key.back() != '/')
      key += '/';
  }
  // The walk WalkTo makes, through the listings there are, up to the first
  // folder without one.
  size_t i = 0;
  const Folder* known = LongestWalked(key, &i);
  std::string at = known != nullptr ? known->disk : key.substr(0, i);
  const FolderListing* in = known != nullptr ? known->listing : nullptr;
  for (;;) {
    if (in == nullptr) in = cache.Find(at);
    if (in == nullptr) {
      dir->assign(FolderCache::ListPath(at));
      return true;
    }
    // The walk's end is listed; past an unreadable or refused listing, or
    // a link, which the walk asks the system about, no spelling is decided.
    if (i >= key.size() || in->err != 0 || !in->listed) return false;
    const size_t end = key.find('/', i);
    const Match m = matcher.In(*in, std::string_view(key).substr(i, end - i));
    i = end + 1;
    const std::string_view next = m.fallback.empty() ? m.name : m.fallback;
    if (!IsDots(next) && in->TypeOf(next) != EntryType::kDirectory)
      return false;
    if (!at.empty() && at.back() != '/') at += '/';
    at += next;
    in = nullptr;
  }
}

// The path an open goes to, in one buffer reused from open to open. Set
// anew, or put in a folder: the folder part stays from the last path put in
// the same folder, as the bases of an area share theirs.
class PathBuffer {
 public:
  // A new lookup begins: nothing here is its path yet.
  void NewLookup() { this_lookup_ = false; }
  // The one reset: `path` as a whole.
  void Set(std::string path) {
    path_ = std::move(path);
    folder_ = nullptr;
    name_at_ = NameStartAfterSlash(path_);
    this_lookup_ = true;
  }
  // `name` inside `folder`.
  void SetIn(const Folder& folder, std::string_view name) {
    if (folder_ != &folder) {
      path_.assign(folder.disk);
      if (!path_.empty() && path_.back() != '/') path_ += '/';
      dir_end_ = path_.size();
      folder_ = &folder;
    }
    path_.resize(dir_end_);
    path_ += name;
    name_at_ = dir_end_;
    this_lookup_ = true;
  }
  // The name part in lower case, in place.
  void FoldName() {
    AsciiLowerInPlace(path_.data() + name_at_, path_.size() - name_at_);
  }

  const std::string& path() const { return path_; }
  size_t name_at() const { return name_at_; }
  std::string_view name() const {
    return std::string_view(path_).substr(name_at_);
  }
  // Whether the path is one the lookup in hand built or tried.
  bool this_lookup() const { return this_lookup_; }

 private:
  std::string path_;
  // The folder whose path path_ begins with, up to dir_end_, as SetIn left
  // it; null once path_ was Set.
  const Folder* folder_ = nullptr;
  size_t dir_end_ = 0;
  size_t name_at_ = 0;
  bool this_lookup_ = false;
};

// The kernel's own bound on the links of one path.
constexpr int kMaxLinks = 40;

// Who may be trusted for a link: a symbolic link's chain before it is
// followed, a hard link before its file is written.
class LinkJudge {
 public:
  // 0 with the end of the chain that starts at `path` in `target` and what
  // it is in `st`, or ENOENT, ELOOP, kErrForeignLink or a system error.
  static int JudgeChain(const std::string& path, std::string* target,
                        FileStat* st);
  // NameLookup::JudgeWritten.
  int JudgeHardLink(FolderCache& cache, const std::string& opened_as,
                    const FileStat& st);

 private:
  uint32_t user_ = kNoUser;  // this process's user, once asked
};

int LinkJudge::JudgeChain(const std::string& path, std::string* target,
                          FileStat* st) {
  Os& os = CurrentOs();
  const uint32_t me = os.UserId();
  // Owners other than this user, each to be the final file's owner.
  uint32_t others[kMaxLinks];
  int n_others = 0;
  std::string at = path;
  for (int links = 0;; ++links) {
    FileStat here = os.StatPath(at, false);
    if (here.err != 0) {
      if (ClassifyError(FileOp::kStat, here.err) == ErrorKind::kNoResources)
        return here.err;
      // A link the kernel resolves by itself (/dev/stdin to a pipe) leads
      // to no name, but to a file all the same: what it is, is the reason.
      if (links > 0) {
        FileStat end = os.StatPath(path, true);
        if (end.err == 0 && end.type != EntryType::kRegular)
          return NotRegular(end.type);
      }
      // Where a chain leads nowhere, another user's link in it is the reason
      // worth telling.
      if (n_others > 0) return kErrForeignLink;
      return here.err == ENOTDIR ? ENOENT : here.err;
    }
    if (!here.is_link) {
      // What is no file is never opened, whoever's links lead there.
      if (here.type != EntryType::kRegular) return NotRegular(here.type);
      for (int i = 0; i < n_others; ++i)
        if (others[i] != here.uid) return kErrForeignLink;
      *target = std::move(at);
      *st = here;
      return 0;
    }
    if (links == kMaxLinks) return ELOOP;
    if (here.uid != me) others[n_others++] = here.uid;
    std::string to;
    if (int err = os.ReadLink(at, &to); err != 0) return err;
    // A relative target is read from the link's own folder.
    if (to.empty() || to[0] != '/')
      to.insert(0, at, 0, NameStartAfterSlash(at));
    at = std::move(to);
  }
}

int LinkJudge::JudgeHardLink(FolderCache& cache, const std::string& opened_as,
                             const FileStat& st) {
  // A hard link has no owner of its own: the file's owner, its folder's and
  // who else may add names to that folder tell whether it may be planted.
  if (st.links <= 1) return 0;
  if (user_ == kNoUser) user_ = CurrentOs().UserId();
  if (user_ != 0) return 0;
  FileStat folder = cache.StatOfFolderOf(opened_as);
  if (folder.err != 0) return folder.err;
  if (st.uid == folder.uid) return 0;
  // A folder's owner may write it whatever its bits say: it can change them.
  const bool others_write = folder.uid != 0 || (folder.mode & 022) != 0;
  return others_write ? kErrForeignHardLink : 0;
}

}  // namespace

struct NameLookup::Impl {
  IoResult OpenOrThrow(std::string_view name, OpenMode mode,
                       std::string_view written);
  bool IsDirectoryOrThrow(std::string_view name);
  std::string Shown(std::string_view name, std::string_view written,
                    bool found);

  // The opens, in the order the name rules try them; each leaves the path
  // it tried in path_.
  IoResult OpenExisting(const Folder& folder, std::string_view last,
                        OpenMode mode);
  // The entry `name` of `folder` as its listing shows it.
  IoResult OpenEntry(const Folder& folder, std::string_view name,
                     OpenMode mode);
  IoResult OpenToAppend(const Folder& folder, std::string_view last,
                        std::string_view spelling);
  // OpenPath of `name` in `folder`, which its listing vouches for.
  IoResult OpenPathIn(const Folder& folder, std::string_view name,
                      OpenMode mode) {
    path_.SetIn(folder, name);
    return OpenPath(mode, false, folder.listing);
  }
  // Opens the path in path_ without following a link; a link found there is
  // judged. `check_type`: no listing vouches for it, so fstat must show a
  // regular file. `in`: the listing of its folder; null when it is to be
  // found.
  IoResult OpenPath(OpenMode mode, bool check_type, const FolderListing* in);
  // Judges the link in path_ and opens the file its chain ends at, whose
  // path then replaces it.
  IoResult OpenThroughLink(OpenMode mode);
  // Notes the entry `name` of `listing` as the one an open is about to try.
  void NoteEntry(FolderListing* listing, std::string_view name) {
    // Only a listing that holds marks needs to know the entry.
    if (listing->marks.empty()) return;
    entry_listing_ = listing;
    entry_name_.assign(name);
  }

  FolderCache cache_;
  Matcher matcher_;
  FolderWalk walk_;
  PathBuffer path_;
  LinkJudge links_;
  // The name met an entry that is no regular file, or a link: the listing
  // or the system answered it, so it is not tried as given.
  bool answered_ = false;
  // The listing and entry of the last open tried through one, for a mark;
  // null when the open went by no listing's entry.
  FolderListing* entry_listing_ = nullptr;
  std::string entry_name_;
};

NameLookup::NameLookup() : impl_(std::make_unique<Impl>()) {}

bool NameLookup::PredictOpen(std::string_view name, std::string* path) {
  std::string_view last;
  const Folder* folder = impl_->walk_.FindKnown(name, &last);
  if (folder == nullptr) return false;
  const FolderListing& listing = *folder->listing;
  if (listing.err != 0 || !listing.listed) return false;
  // The spelling OpenExisting tries first, in the path PathBuffer builds.
  path->assign(folder->disk);
  if (!path->empty() && path->back() != '/') *path += '/';
  const size_t name_at = path->size();
  if (listing.AllLowerCase()) {
    path->append(last);
    AsciiLowerInPlace(path->data() + name_at, path->size() - name_at);
    return true;
  }
  const Match m = impl_->matcher_.In(listing, last);
  if (listing.TypeOf(m.name) != EntryType::kRegular) return false;
  path->append(m.name);
  return true;
}

bool NameLookup::PredictListing(std::string_view name, std::string* dir) {
  return impl_->walk_.PredictListing(impl_->cache_, impl_->matcher_, name, dir);
}

void NameLookup::ListAhead(const std::string& dir) {
  impl_->cache_.ListAhead(dir);
}

uint64_t NameLookup::FoldersFound() const { return impl_->walk_.found(); }

uint64_t NameLookup::FoldersListed() const {
  return impl_->cache_.listings_made();
}

bool NameLookup::HasListing(const std::string& dir) const {
  return impl_->cache_.Find(dir == "." ? std::string_view() : dir) != nullptr;
}

void NameLookup::SetDescriptorsUsedElsewhere(size_t n) {
  impl_->cache_.SetUsedElsewhere(n);
}
NameLookup::~NameLookup() = default;

IoResult NameLookup::Impl::OpenThroughLink(OpenMode mode) {
  answered_ = true;
  std::string target;
  FileStat judged;
  if (int err = LinkJudge::JudgeChain(path_.path(), &target, &judged); err != 0)
    return {-1, err};
  // Nothing is created through a link: its target exists.
  if (mode == OpenMode::kAppendCreate) mode = OpenMode::kAppendExisting;
  Os& os = CurrentOs();
  path_.Set(std::move(target));
  const FolderListing* in = cache_.KeptFolderOf(path_.path());
  IoResult r = os.OpenAt(in != nullptr ? in->kept_fd() : -1, path_.path(),
                         path_.name_at(), mode);
  if (!r.ok()) return r;
  // The end of the chain may have been swapped since it was judged; the open
  // followed no link, so the same file means the judged one.
  FileStat st = os.StatFd(static_cast<int>(r.value));
  if (st.err != 0 || st.dev != judged.dev || st.ino != judged.ino ||
      st.type != EntryType::kRegular) {
    os.Close(static_cast<int>(r.value));
    return {-1, st.err != 0 ? st.err : ELOOP};
  }
  return r;
}

IoResult NameLookup::Impl::OpenPath(OpenMode mode, bool check_type,
                                    const FolderListing* in) {
  Os& os = CurrentOs();
  if (in == nullptr) in = cache_.KeptFolderOf(path_.path());
  const int fd = in != nullptr ? in->kept_fd() : -1;
  IoResult r = os.OpenAt(fd, path_.path(), path_.name_at(), mode);
  // A link where the listing showed none, or where there was no listing.
  if (r.err == ELOOP &&
      os.StatAt(fd, path_.path(), path_.name_at(), false).is_link)
    return OpenThroughLink(mode);
  bool checked_by_open =
      mode == OpenMode::kAppendCreate || mode == OpenMode::kAppendExisting;
  if (!r.ok() || !check_type || checked_by_open) return r;
  FileStat st = os.StatFd(static_cast<int>(r.value));
  if (st.err != 0 || st.type != EntryType::kRegular) {
    os.Close(static_cast<int>(r.value));
    return {-1, st.err != 0 ? st.err : NotRegular(st.type)};
  }
  return r;
}

IoResult NameLookup::Impl::OpenEntry(const Folder& folder,
                                     std::string_view name, OpenMode mode) {
  const FolderListing& listing = *folder.listing;
  EntryType type = listing.TypeOf(name);
  NoteEntry(folder.listing, name);
  path_.SetIn(folder, name);
  if (type == EntryType::kLink) return OpenThroughLink(mode);
  if (type != EntryType::kRegular) {
    answered_ = true;
    return {-1, NotRegular(type)};
  }
  return OpenPath(mode, !listing.listed, &listing);
}

IoResult NameLookup::Impl::OpenExisting(const Folder& folder,
                                        std::string_view last, OpenMode mode) {
  const FolderListing& listing = *folder.listing;
  if (listing.err != 0) return {-1, listing.err};
  // In a listed folder of lower-case files the name is its folded self, a
  // regular file as far as the listing knows: folded in place in the path.
  if (listing.listed && listing.AllLowerCase()) {
    path_.SetIn(folder, last);
    path_.FoldName();
    NoteEntry(folder.listing, path_.name());
    return OpenPath(mode, false, &listing);
  }
  Match m = matcher_.In(listing, last);
  IoResult r = OpenEntry(folder, m.name, mode);
  if (r.ok() || r.err != ENOENT || m.fallback.empty()) return r;
  return OpenEntry(folder, m.fallback, mode);
}

IoResult NameLookup::Impl::OpenToAppend(const Folder& folder,
                                        std::string_view last,
                                        std::string_view spelling) {
  const FolderListing& listing = *folder.listing;
  if (listing.err != 0) return {-1, listing.err};
  Match m = matcher_.In(listing, last);
  // Without a listing no variant is known: the log is the written spelling.
  if (!listing.listed)
    return OpenPathIn(folder, spelling, OpenMode::kAppendCreate);
  if (listing.TypeOf(m.name) == EntryType::kLink) {
    path_.SetIn(folder, m.name);
    return OpenThroughLink(OpenMode::kAppendExisting);
  }
  if (EntryType type = listing.TypeOf(m.name); type != EntryType::kRegular) {
    answered_ = true;
    return {-1, NotRegular(type)};
  }
  bool seen = listing.capital_names.contains(m.name);
  if (!m.fallback.empty()) {
    IoResult r = OpenPathIn(folder, m.name, OpenMode::kAppendExisting);
    if (r.ok() || r.err != ENOENT) return r;
    return OpenEntry(folder, m.fallback, OpenMode::kAppendExisting);
  }
  if (seen || m.name == spelling)
    return OpenPathIn(folder, m.name, OpenMode::kAppendCreate);
  // The all-lower-case variant is not remembered, so only an open tells
  // whether it is there to be appended to.
  IoResult r = OpenPathIn(folder, m.name, OpenMode::kAppendExisting);
  if (r.ok() || r.err != ENOENT) return r;
  return OpenPathIn(folder, spelling, OpenMode::kAppendCreate);
}

IoResult NameLookup::Impl::OpenOrThrow(std::string_view name, OpenMode mode,
                                       std::string_view written) {
  path_.NewLookup();
  answered_ = false;
  entry_listing_ = nullptr;
  // Whether `written` spells the same last component; bases come without.
  std::string_view written_last;
  bool same = false;
  if (!written.empty()) {
    written_last = LastComponent(written);
    same =
        !written_last.empty() && EqualFolded(written_last, LastComponent(name));
  }
  std::string_view last;
  int err = 0;
  const Folder* folder = walk_.Find(cache_, matcher_, name, &last, &err);
  if (err != 0) return {-1, err};
  IoResult r{-1, ENOENT};
  if (folder != nullptr && mode == OpenMode::kAppendCreate) {
    r = OpenToAppend(*folder, last, same ? written_last : last);
  } else if (folder != nullptr) {
    r = OpenExisting(*folder, last, mode);
    if (!r.ok() && r.err == ENOENT && !folder->listing->relisted) {
      cache_.Relist(folder->disk);
      walk_.ForgetWalks();
      r = OpenExisting(*folder, last, mode);
    }
  }
  if (r.ok() || r.err != ENOENT || answered_) return r;
  // A listing never proves a name absent: some network file systems list a
  // folder empty, or in part, while its files open. One open more, of the
  // name as it was given, for each name that no entry answered.
  std::string as_given = AsGiven(same ? written : name);
  if (as_given.empty() || (path_.this_lookup() && as_given == path_.path()))
    return r;
  entry_listing_ = nullptr;  // no entry of a listing answers this open
  path_.Set(std::move(as_given));
  return OpenPath(mode, true, nullptr);
}

std::string NameLookup::Impl::Shown(std::string_view name,
                                    std::string_view written, bool found) {
  const Parsed given = Parse(name);
  // Capitals move no separator, so both texts have their parts in the same
  // places; another text is no spelling of this name.
  const Parsed spelt = written.size() == name.size() ? Parse(written) : given;
  std::string out = given.absolute ? "/" : "";
  const size_t n = given.comps.size();
  size_t i = 0;
  // The walk goes through the listings the lookup made, as a walk to the
  // name chose its spellings, and stops where it meets what it did not list.
  const FolderListing* in = cache_.Find(out);
  for (; i < n && in != nullptr && in->listed; ++i) {
    const std::string_view comp = given.comps[i];
    const bool last = i + 1 == n;
    std::string_view next = comp;
    if (!IsDots(comp)) {
      Match m = matcher_.In(*in, comp);
      if (last) {
        if (!found) break;
        next = m.name;
      } else {
        next = m.fallback.empty() ? m.name : m.fallback;
        const EntryType type = in->TypeOf(next);
        if (type != EntryType::kDirectory && type != EntryType::kLink) break;
      }
    }
    if (!out.empty() && out.back() != '/') out += '/';
    out += next;
    if (last) {
      ++i;
      break;
    }
    in = cache_.Find(out);
  }
  for (; i < n; ++i) {
    if (!out.empty() && out.back() != '/') out += '/';
    out += spelt.comps[i];
  }
  return out;
}

bool NameLookup::Impl::IsDirectoryOrThrow(std::string_view name) {
  Parsed p = Parse(name);
  if (p.comps.empty()) return p.absolute;
  std::string_view last;
  int err = 0;
  const Folder* folder = walk_.Find(cache_, matcher_, name, &last, &err);
  if (err != 0) return false;  // the open that follows tells why
  if (folder != nullptr) {
    const FolderListing& listing = *folder->listing;
    if (listing.err != 0) return false;
    Match m = matcher_.In(listing, last);
    std::string_view chosen = m.fallback.empty() ? m.name : m.fallback;
    if (IsDots(chosen)) return true;
    EntryType type = listing.TypeOf(chosen);
    if (listing.listed && type == EntryType::kDirectory) return true;
    if (listing.listed && type == EntryType::kOther) return false;
    if (!listing.listed || type == EntryType::kLink) {
      path_.SetIn(*folder, chosen);
      return CurrentOs().StatPath(path_.path(), true).type ==
             EntryType::kDirectory;
    }
  }
  // Regular files and absent names are alike in a listing that keeps only
  // names with capitals; the system tells, as it would for a name missing
  // from a listing that shows less than is there.
  return CurrentOs().StatPath(AsGiven(name), true).type ==
         EntryType::kDirectory;
}

IoResult NameLookup::OpenOrThrow(std::string_view name, OpenMode mode,
                                 std::string_view written) {
  return impl_->OpenOrThrow(name, mode, written);
}

bool NameLookup::IsDirectoryOrThrow(std::string_view name) {
  return impl_->IsDirectoryOrThrow(name);
}

FileStat NameLookup::StatOpened(const std::string& opened_as) {
  return CurrentOs().StatPath(opened_as, true);
}

int NameLookup::JudgeWritten(const std::string& opened_as, const FileStat& st) {
  return impl_->links_.JudgeHardLink(impl_->cache_, opened_as, st);
}

void NameLookup::MarkEntriesEndingIn(std::string_view suffix) {
  impl_->cache_.MarkEntriesEndingIn(suffix);
}

uint64_t NameLookup::MarkOpened(uint64_t mark) {
  if (impl_->entry_listing_ == nullptr) return 0;
  return FolderCache::Mark(*impl_->entry_listing_, impl_->entry_name_, mark);
}

std::string NameLookup::Shown(std::string_view name, std::string_view written,
                              bool found) {
  return impl_->Shown(name, written, found);
}

void NameLookup::LeaveFoldersToExit() {
  impl_->cache_.LeaveDescriptorsToExit();
}

const std::string& NameLookup::LastPath() const { return impl_->path_.path(); }

extern const char kPathListSeparator = ':';
extern const bool kQuotesNameNoFile = false;

}  // namespace platform
