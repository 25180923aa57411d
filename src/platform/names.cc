#include "platform/names.h"

#include <cerrno>
#include <string>
#include <vector>

namespace platform {
namespace {

NameLookup* g_lookup = nullptr;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

[[maybe_unused]] bool HasCapital(std::string_view s) {
  for (char c : s)
    if (c >= 'A' && c <= 'Z') return true;
  return false;
}

std::string Fold(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

[[maybe_unused]] std::string Join(const std::string& dir,
                                  std::string_view comp) {
  if (dir.empty()) return std::string(comp);
  std::string out = dir;
  if (out.back() != '/') out += '/';
  out += comp;
  return out;
}

[[maybe_unused]] const std::string& ListPath(const std::string& dir) {
  static const std::string kHere = ".";
  return dir.empty() ? kHere : dir;
}

struct Parsed {
  bool absolute = false;
  std::vector<std::string_view> comps;
};

Parsed Parse(std::string_view name) {
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
    name.remove_suffix(1);
  Parsed p;
  p.absolute = !name.empty() && IsSeparator(name[0]);
  size_t i = 0;
  while (i < name.size()) {
    while (i < name.size() && IsSeparator(name[i])) ++i;
    size_t start = i;
    while (i < name.size() && !IsSeparator(name[i])) ++i;
    if (i > start) p.comps.push_back(name.substr(start, i - start));
  }
  return p;
}

[[maybe_unused]] bool IsDots(std::string_view comp) {
  return comp == "." || comp == "..";
}

}  // namespace

#ifndef _WIN32

NameLookup::Listing& NameLookup::ListingOf(const std::string& dir, bool fresh) {
  auto it = listings_.find(dir);
  if (it != listings_.end() && !fresh) return it->second;
  if (it == listings_.end()) it = listings_.emplace(dir, Listing{}).first;
  Listing next;
  next.relisted = fresh;
  int err = CurrentOs().ListDir(
      ListPath(dir), [&next](std::string_view name, EntryType type) {
        if (type != EntryType::kRegular) next.not_regular.emplace(name, type);
        if (!HasCapital(name)) return;
        next.capital_names.emplace(name);
        auto [pos, added] = next.first_variant.emplace(Fold(name), name);
        if (!added && name < pos->second) pos->second = std::string(name);
      });
  if (err == 0) {
    next.listed = true;
  } else {
    next = Listing{};
    next.relisted = fresh;
  }
  it->second = std::move(next);
  return it->second;
}

NameLookup::Match NameLookup::MatchIn(const Listing& listing,
                                      std::string_view comp) {
  // A folder of lower-case files, the usual case, needs no search at all.
  if (listing.not_regular.empty() && listing.first_variant.empty())
    return {listing.listed ? Fold(comp) : std::string(comp), {}};
  if (!listing.listed || IsDots(comp) || listing.not_regular.contains(comp))
    return {std::string(comp), {}};
  if (HasCapital(comp)) {
    if (listing.capital_names.contains(comp)) return {std::string(comp), {}};
    std::string folded = Fold(comp);
    auto it = listing.first_variant.find(folded);
    if (it != listing.first_variant.end()) return {it->second, {}};
    return {std::move(folded), {}};
  }
  auto it = listing.first_variant.find(comp);
  if (it == listing.first_variant.end()) return {std::string(comp), {}};
  return {std::string(comp), it->second};
}

EntryType NameLookup::TypeIn(const Listing& listing, const std::string& name) {
  auto it = listing.not_regular.find(name);
  return it == listing.not_regular.end() ? EntryType::kRegular : it->second;
}

const NameLookup::Folder* NameLookup::FindFolder(std::string_view name,
                                                 std::string_view* last) {
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
    name.remove_suffix(1);
  while (!name.empty() && IsSeparator(name.back())) name.remove_suffix(1);
  size_t start = name.size();
  while (start > 0 && !IsSeparator(name[start - 1])) --start;
  if (start == name.size()) return nullptr;  // no component at all
  *last = name.substr(start);
  // The key is the folder as given with its separators cleaned up, so that
  // the usual lookup is one search of a map.
  std::string_view given = name.substr(0, start);
  if (given.find('\\') == std::string_view::npos &&
      given.find("//") == std::string_view::npos) {
    key_.assign(given);
  } else {
    key_.clear();
    for (char c : given) {
      if (!IsSeparator(c))
        key_ += c;
      else if (key_.empty() || key_.back() != '/')
        key_ += '/';
    }
  }
  if (auto hit = folders_.find(key_); hit != folders_.end())
    return &hit->second;
  return WalkTo(name);
}

const NameLookup::Folder* NameLookup::WalkTo(std::string_view name) {
  Parsed p = Parse(name);
  std::string at = p.absolute ? "/" : "";
  for (size_t i = 0; i + 1 < p.comps.size(); ++i) {
    const Listing& listing = ListingOf(at);
    Match m = MatchIn(listing, p.comps[i]);
    // Every directory is in the listing, so a fallback means that the exact
    // spelling is no directory.
    std::string& next = m.fallback.empty() ? m.name : m.fallback;
    if (listing.listed && !IsDots(next) &&
        TypeIn(listing, next) != EntryType::kDirectory)
      return nullptr;
    at = Join(at, next);
  }
  Folder folder;
  folder.listing = &ListingOf(at);
  folder.disk = std::move(at);
  return &folders_.emplace(key_, std::move(folder)).first->second;
}

const std::string& NameLookup::PathIn(const std::string& dir,
                                      std::string_view name) {
  path_.assign(dir);
  if (!path_.empty() && path_.back() != '/') path_ += '/';
  path_ += name;
  return path_;
}

IoResult NameLookup::OpenExisting(const Folder& folder, std::string_view last,
                                  OpenMode mode) {
  const Listing& listing = *folder.listing;
  Match m = MatchIn(listing, last);
  if (TypeIn(listing, m.name) != EntryType::kRegular) return {-1, ENOENT};
  IoResult r = CurrentOs().Open(PathIn(folder.disk, m.name), mode);
  if (r.ok() || r.err != ENOENT || m.fallback.empty()) return r;
  if (TypeIn(listing, m.fallback) != EntryType::kRegular) return {-1, ENOENT};
  return CurrentOs().Open(PathIn(folder.disk, m.fallback), mode);
}

IoResult NameLookup::OpenToAppend(const Folder& folder, std::string_view last,
                                  std::string_view spelling) {
  const Listing& listing = *folder.listing;
  const std::string& dir = folder.disk;
  Match m = MatchIn(listing, last);
  if (TypeIn(listing, m.name) != EntryType::kRegular) return {-1, ENOENT};
  Os& os = CurrentOs();
  bool seen = listing.capital_names.contains(m.name);
  if (!m.fallback.empty()) {
    IoResult r = os.Open(PathIn(dir, m.name), OpenMode::kAppendExisting);
    if (r.ok() || r.err != ENOENT) return r;
    if (TypeIn(listing, m.fallback) != EntryType::kRegular) return {-1, ENOENT};
    m.name = m.fallback;
    seen = true;
  }
  if (seen || !listing.listed || m.name == spelling)
    return os.Open(PathIn(dir, m.name), OpenMode::kAppendCreate);
  // The all-lower-case variant is not remembered, so only an open tells
  // whether it is there to be appended to.
  IoResult r = os.Open(PathIn(dir, m.name), OpenMode::kAppendExisting);
  if (r.ok() || r.err != ENOENT) return r;
  return os.Open(PathIn(dir, spelling), OpenMode::kAppendCreate);
}

IoResult NameLookup::Open(std::string_view name, OpenMode mode,
                          std::string_view written, std::string* opened_as) {
  std::string_view last;
  const Folder* folder = FindFolder(name, &last);
  if (folder == nullptr) return {-1, ENOENT};
  IoResult r;
  if (mode == OpenMode::kAppendCreate) {
    Parsed w = Parse(written);
    bool same = !w.comps.empty() && Fold(w.comps.back()) == Fold(last);
    r = OpenToAppend(*folder, last, same ? w.comps.back() : last);
  } else {
    r = OpenExisting(*folder, last, mode);
    if (!r.ok() && r.err == ENOENT && !folder->listing->relisted) {
      ListingOf(folder->disk, true);
      r = OpenExisting(*folder, last, mode);
    }
  }
  // The path of the last open tried is the one that succeeded.
  if (r.ok() && opened_as != nullptr) *opened_as = path_;
  return r;
}

bool NameLookup::IsDirectory(std::string_view name) {
  Parsed p = Parse(name);
  if (p.comps.empty()) return p.absolute;
  std::string_view last;
  const Folder* folder = FindFolder(name, &last);
  if (folder == nullptr) return false;
  const Listing& listing = *folder->listing;
  Match m = MatchIn(listing, last);
  const std::string& chosen = m.fallback.empty() ? m.name : m.fallback;
  if (IsDots(chosen)) return true;
  return listing.listed && TypeIn(listing, chosen) == EntryType::kDirectory;
}

#else

// The file system ignores case and takes both separators and drive letters
// as they stand, so a name goes to the system as given, less its trailing
// blanks; the open itself refuses what is no regular file.
namespace {

std::string_view TrimBlanks(std::string_view name) {
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
    name.remove_suffix(1);
  return name;
}

size_t LastComponentStart(std::string_view name) {
  size_t start = name.size();
  while (start > 0 && !IsSeparator(name[start - 1]) && name[start - 1] != ':')
    --start;
  return start;
}

}  // namespace

IoResult NameLookup::Open(std::string_view name, OpenMode mode,
                          std::string_view written, std::string* opened_as) {
  name = TrimBlanks(name);
  size_t start = LastComponentStart(name);
  if (start == name.size()) return {-1, ENOENT};
  path_.assign(name);
  if (mode == OpenMode::kAppendCreate) {
    // A new file gets its name as squish.cfg spells it; an existing one
    // keeps its own, since the system matches it whatever the case.
    Parsed w = Parse(written);
    if (!w.comps.empty() && Fold(w.comps.back()) == Fold(name.substr(start)))
      path_.replace(start, std::string::npos, w.comps.back());
  }
  IoResult r = CurrentOs().Open(path_, mode);
  if (r.ok() && opened_as != nullptr) *opened_as = path_;
  return r;
}

// Only a directory can be listed.
bool NameLookup::IsDirectory(std::string_view name) {
  name = TrimBlanks(name);
  if (name.empty()) return false;
  return CurrentOs().ListDir(std::string(name),
                             [](std::string_view, EntryType) {}) == 0;
}

#endif

ScopedLookup::ScopedLookup(NameLookup& lookup) : previous_(g_lookup) {
  g_lookup = &lookup;
}

ScopedLookup::~ScopedLookup() { g_lookup = previous_; }

IoResult OpenByName(std::string_view name, OpenMode mode,
                    std::string_view written, std::string* opened_as) {
  if (g_lookup != nullptr)
    return g_lookup->Open(name, mode, written, opened_as);
  NameLookup once;
  return once.Open(name, mode, written, opened_as);
}

bool IsDirectoryName(std::string_view name) {
  if (g_lookup != nullptr) return g_lookup->IsDirectory(name);
  NameLookup once;
  return once.IsDirectory(name);
}

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
char AsciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

}  // namespace platform
