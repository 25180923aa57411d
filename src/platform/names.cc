#include "platform/names.h"

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform {
namespace {

// A directory changed within this window of being listed may change again
// without its coarse modification time moving, so such a listing is used once
// and not trusted afterwards.
constexpr int64_t kRacyWindowNs = 50'000'000;
// Bounds the caches for configurations that spread bases over many folders.
constexpr size_t kMaxCachedDirs = 1024;
// Folders watched through a descriptor of their own: the bases' folders and
// those above them, bounded so that descriptors are never short. Past the
// bound a lookup walks its way afresh each time.
constexpr size_t kMaxWatchedDirs = 256;

bool HasCapital(std::string_view s) {
  for (char c : s)
    if (c >= 'A' && c <= 'Z') return true;
  return false;
}

std::string Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

// Lets the name sets be searched with a string_view, without a copy.
struct ViewHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const {
    return std::hash<std::string_view>{}(s);
  }
};
using NameSet = std::unordered_set<std::string, ViewHash, std::equal_to<>>;
using NameMap =
    std::unordered_map<std::string, std::string, ViewHash, std::equal_to<>>;

// Only names holding a capital are remembered: an all-lower-case name can be
// tried directly, and any variant with a capital sorts before it.
struct DirListing {
  int64_t mtime_ns = 0;
  uint64_t inode = 0;
  bool trusted = false;
  NameSet capital_names;
  NameMap first_variant;  // folded -> name
};

// A folder on the way to a remembered directory, as it was when the way was
// found. A change to it may bring a more exact spelling into being, or take
// away or replace the entry that was followed.
struct WayPoint {
  std::string disk_dir;
  int64_t mtime_ns = 0;
};

struct PrefixEntry {
  std::string disk_dir;
  uint64_t inode = 0;
  std::vector<WayPoint> way;
  // A folder on the way changed too recently for its modification time to
  // show a further change, so the path itself is checked as well.
  bool check_path = false;
};

// A folder's own descriptor, and the folder it was opened on.
struct WatchedDir {
  int fd = -1;
  uint64_t inode = 0;
};

// The look at a directory that lookups inside a LookupBatch share.
struct BatchLook {
  bool valid = false;
  std::string key;  // the directory as given
  std::string disk_dir;
  FileStat st;
};

struct Cache {
  std::unordered_map<std::string, DirListing> listings;  // disk dir -> listing
  std::unordered_map<std::string, WatchedDir> watched;  // by disk dir
  std::unordered_map<std::string, PrefixEntry> prefixes;  // given dir -> disk
  int batch_depth = 0;
  BatchLook batch;
};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

const std::string& StatPath(const std::string& dir) {
  static const std::string kHere = ".";
  return dir.empty() ? kHere : dir;
}

std::string Join(const std::string& dir, std::string_view comp) {
  if (dir.empty()) return std::string(comp);
  if (dir.back() == '/') return dir + std::string(comp);
  return dir + "/" + std::string(comp);
}

// The listing of `dir`, refreshed when `st` (a fresh stat of it) shows that it
// changed. Null when it cannot be listed.
const DirListing* ListingFor(const std::string& dir, const FileStat& st) {
  Cache& cache = TheCache();
  auto it = cache.listings.find(dir);
  if (it != cache.listings.end() && it->second.trusted &&
      it->second.mtime_ns == st.mtime_ns && it->second.inode == st.inode) {
    return &it->second;
  }
  if (cache.listings.size() >= kMaxCachedDirs) cache.listings.clear();
  Os& os = CurrentOs();
  int64_t listed_at = os.WallClockNs();
  DirListing fresh;
  fresh.mtime_ns = st.mtime_ns;
  fresh.inode = st.inode;
  int err = os.ListDir(StatPath(dir), [&fresh](std::string_view name) {
    if (!HasCapital(name)) return;
    std::string folded = Fold(name);
    auto [pos, inserted] = fresh.first_variant.emplace(folded, name);
    if (!inserted && name < pos->second) pos->second = std::string(name);
    fresh.capital_names.emplace(name);
  });
  if (err != 0) {
    cache.listings.erase(dir);
    return nullptr;
  }
  fresh.trusted = st.mtime_ns < listed_at - kRacyWindowNs;
  DirListing& slot = cache.listings[dir];
  slot = std::move(fresh);
  return &slot;
}

// The spelling of `comp` inside `dir` (already stat'ed as `st`), following the
// preference for the exact spelling. Without a listing only the exact
// spelling is offered.
std::string MatchComponent(const std::string& dir, const FileStat& st,
                           std::string_view comp, bool* trusted = nullptr) {
  if (comp == "." || comp == "..") return std::string(comp);
  const DirListing* listing = ListingFor(dir, st);
  if (trusted != nullptr) *trusted = listing != nullptr && listing->trusted;
  if (listing == nullptr) return std::string(comp);
  if (HasCapital(comp)) {
    std::string folded = Fold(comp);
    // A folder of lower-case names, the usual case, needs no search at all.
    if (listing->capital_names.empty()) return folded;
    if (listing->capital_names.contains(comp)) return std::string(comp);
    auto it = listing->first_variant.find(folded);
    if (it != listing->first_variant.end()) return it->second;
    return folded;
  }
  auto it = listing->first_variant.find(comp);
  if (it == listing->first_variant.end()) return std::string(comp);
  // Capital variants exist; the exact all-lower-case spelling still wins.
  if (CurrentOs().Stat(Join(dir, comp)).exists) return std::string(comp);
  return it->second;
}

struct Parsed {
  bool absolute = false;
  std::vector<std::string_view> comps;
};

Parsed Parse(std::string_view name) {
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
    name.remove_suffix(1);
  Parsed p;
  p.comps.reserve(8);
  p.absolute = !name.empty() && (name[0] == '/' || name[0] == '\\');
  size_t i = 0;
  while (i < name.size()) {
    while (i < name.size() && (name[i] == '/' || name[i] == '\\')) ++i;
    size_t start = i;
    while (i < name.size() && name[i] != '/' && name[i] != '\\') ++i;
    if (i > start) p.comps.push_back(name.substr(start, i - start));
  }
  return p;
}

void RememberForBatch(const std::string& key, const std::string& disk_dir,
                      const FileStat& st) {
  Cache& cache = TheCache();
  if (cache.batch_depth == 0) return;
  cache.batch = BatchLook{true, key, disk_dir, st};
}

// True when no folder on the way to a remembered directory has changed, so
// the same lookup would find the same directory; `st` gets a fresh stat of
// it. Folders are asked through descriptors of their own, without walking
// the path again.
bool StillValid(const PrefixEntry& entry, FileStat* st) {
  Cache& cache = TheCache();
  Os& os = CurrentOs();
  for (const WayPoint& point : entry.way) {
    auto it = cache.watched.find(point.disk_dir);
    if (it == cache.watched.end()) return false;
    FileStat now = os.StatFd(it->second.fd);
    if (!now.exists || now.mtime_ns != point.mtime_ns) return false;
  }
  auto it = cache.watched.find(entry.disk_dir);
  if (entry.check_path || it == cache.watched.end())
    *st = os.Stat(StatPath(entry.disk_dir));
  else
    *st = os.StatFd(it->second.fd);
  return st->exists && st->is_dir && st->inode == entry.inode;
}

void ForgetWatched() {
  Cache& cache = TheCache();
  for (const auto& [dir, watched] : cache.watched) CurrentOs().Close(watched.fd);
  cache.watched.clear();
  cache.prefixes.clear();
}

// Starts watching `dir` (stat'ed as `st`); false when it cannot be watched.
bool Watch(const std::string& dir, const FileStat& st) {
  Cache& cache = TheCache();
  Os& os = CurrentOs();
  auto it = cache.watched.find(dir);
  if (it != cache.watched.end()) {
    if (it->second.inode == st.inode) return true;
    os.Close(it->second.fd);  // the folder was replaced under the same name
    cache.watched.erase(it);
  }
  if (cache.watched.size() >= kMaxWatchedDirs) ForgetWatched();
  IoResult r = os.OpenDirectory(StatPath(dir));
  if (!r.ok()) return false;
  int fd = static_cast<int>(r.value);
  FileStat now = os.StatFd(fd);
  if (!now.exists || now.inode != st.inode || now.mtime_ns != st.mtime_ns) {
    os.Close(fd);
    return false;
  }
  cache.watched.emplace(dir, WatchedDir{fd, now.inode});
  return true;
}

// The on-disk directory for all components but the last, with a fresh stat of
// it (or, inside a batch, the batch's look at it). A remembered answer is
// reused while nothing on its way has changed.
std::optional<std::string> ResolveDir(const Parsed& p, FileStat* st) {
  Os& os = CurrentOs();
  std::string key = p.absolute ? "/" : "";
  key.reserve(64);
  for (size_t i = 0; i + 1 < p.comps.size(); ++i) {
    key += p.comps[i];
    key += '/';
  }
  Cache& cache = TheCache();
  if (cache.batch.valid && cache.batch.key == key) {
    *st = cache.batch.st;
    return cache.batch.disk_dir;
  }
  auto hit = cache.prefixes.find(key);
  if (hit != cache.prefixes.end() && StillValid(hit->second, st)) {
    RememberForBatch(key, hit->second.disk_dir, *st);
    return hit->second.disk_dir;
  }
  if (hit != cache.prefixes.end()) cache.prefixes.erase(hit);
  PrefixEntry entry;
  bool cacheable = true;
  std::string dir = p.absolute ? "/" : "";
  *st = os.Stat(StatPath(dir));
  for (size_t i = 0; i + 1 < p.comps.size(); ++i) {
    if (!st->exists || !st->is_dir) return std::nullopt;
    bool trusted = true;
    std::string match = MatchComponent(dir, *st, p.comps[i], &trusted);
    entry.way.push_back(WayPoint{dir, st->mtime_ns});
    // A variant taken from a listing that may already be stale cannot be
    // remembered; an exact spelling can, with its path checked each time.
    if (match != p.comps[i] && !trusted) cacheable = false;
    if (!trusted) entry.check_path = true;
    cacheable = cacheable && Watch(dir, *st);
    dir = Join(dir, match);
    *st = os.Stat(StatPath(dir));
  }
  if (!st->exists || !st->is_dir) return std::nullopt;
  if (cacheable && (entry.check_path || Watch(dir, *st))) {
    if (cache.prefixes.size() >= kMaxCachedDirs) cache.prefixes.clear();
    entry.disk_dir = dir;
    entry.inode = st->inode;
    cache.prefixes[key] = std::move(entry);
  }
  RememberForBatch(key, dir, *st);
  return dir;
}

// The path of `last` inside `dir`, the directory found for it (stat'ed as
// `st`).
std::string ResolveIn(const std::string& dir, const FileStat& st,
                      std::string_view last, bool for_create) {
  std::string match = MatchComponent(dir, st, last);
  std::string path = Join(dir, match);
  if (for_create && match != last && !CurrentOs().Stat(path).exists)
    return Join(dir, last);
  return path;
}

std::optional<std::string> Resolve(std::string_view name, bool for_create) {
  Parsed p = Parse(name);
  if (p.comps.empty()) {
    if (p.absolute) return std::string("/");
    return std::nullopt;
  }
  FileStat st;
  std::optional<std::string> dir = ResolveDir(p, &st);
  if (!dir) return std::nullopt;
  return ResolveIn(*dir, st, p.comps.back(), for_create);
}

}  // namespace

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

std::optional<std::string> ResolveName(std::string_view name) {
  return Resolve(name, false);
}

std::optional<std::string> ResolveNameForCreate(std::string_view name) {
  return Resolve(name, true);
}

IoResult OpenByName(std::string_view name, OpenMode mode) {
  std::optional<std::string> path = mode == OpenMode::kAppendCreate
                                        ? ResolveNameForCreate(name)
                                        : ResolveName(name);
  if (!path) return {-1, ENOENT};
  return CurrentOs().Open(*path, mode);
}

size_t RememberedNameCount(const std::string& dir) {
  auto it = TheCache().listings.find(dir);
  if (it == TheCache().listings.end()) return 0;
  return it->second.capital_names.size() + it->second.first_variant.size();
}

void ForgetCachedNames() {
  ForgetWatched();
  TheCache().listings.clear();
  TheCache().prefixes.clear();
  TheCache().batch = BatchLook{};
}

LookupBatch::LookupBatch() { ++TheCache().batch_depth; }

LookupBatch::~LookupBatch() {
  Cache& cache = TheCache();
  if (--cache.batch_depth == 0) cache.batch = BatchLook{};
}

}  // namespace platform
