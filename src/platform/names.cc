#include "platform/names.h"

#include <cerrno>
#include <string>
#include <vector>

namespace platform {
namespace {

NameLookup* g_lookup = nullptr;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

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

std::string Join(const std::string& dir, std::string_view comp) {
  if (dir.empty()) return std::string(comp);
  std::string out = dir;
  if (out.back() != '/') out += '/';
  out += comp;
  return out;
}

const std::string& ListPath(const std::string& dir) {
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

bool IsDots(std::string_view comp) { return comp == "." || comp == ".."; }

}  // namespace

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

bool NameLookup::FindFolder(std::string_view name, std::string* dir,
                            std::string_view* last) {
  Parsed p = Parse(name);
  if (p.comps.empty()) return false;
  *last = p.comps.back();
  std::string key = p.absolute ? "/" : "";
  for (size_t i = 0; i + 1 < p.comps.size(); ++i) {
    key += p.comps[i];
    key += '/';
  }
  if (auto hit = folders_.find(key); hit != folders_.end()) {
    *dir = hit->second;
    return true;
  }
  std::string at = p.absolute ? "/" : "";
  for (size_t i = 0; i + 1 < p.comps.size(); ++i) {
    const Listing& listing = ListingOf(at);
    Match m = MatchIn(listing, p.comps[i]);
    // Every directory is in the listing, so a fallback means that the exact
    // spelling is no directory.
    std::string& next = m.fallback.empty() ? m.name : m.fallback;
    if (listing.listed && !IsDots(next) &&
        TypeIn(listing, next) != EntryType::kDirectory)
      return false;
    at = Join(at, next);
  }
  folders_.emplace(std::move(key), at);
  *dir = std::move(at);
  return true;
}

IoResult NameLookup::OpenExisting(const std::string& dir, std::string_view last,
                                  OpenMode mode) {
  const Listing& listing = ListingOf(dir);
  Match m = MatchIn(listing, last);
  if (TypeIn(listing, m.name) != EntryType::kRegular) return {-1, ENOENT};
  IoResult r = CurrentOs().Open(Join(dir, m.name), mode);
  if (r.ok() || r.err != ENOENT || m.fallback.empty()) return r;
  if (TypeIn(listing, m.fallback) != EntryType::kRegular) return {-1, ENOENT};
  return CurrentOs().Open(Join(dir, m.fallback), mode);
}

IoResult NameLookup::OpenToAppend(const std::string& dir, std::string_view last,
                                  std::string_view spelling) {
  const Listing& listing = ListingOf(dir);
  Match m = MatchIn(listing, last);
  if (TypeIn(listing, m.name) != EntryType::kRegular) return {-1, ENOENT};
  Os& os = CurrentOs();
  bool seen = listing.capital_names.contains(m.name);
  if (!m.fallback.empty()) {
    IoResult r = os.Open(Join(dir, m.name), OpenMode::kAppendExisting);
    if (r.ok() || r.err != ENOENT) return r;
    if (TypeIn(listing, m.fallback) != EntryType::kRegular) return {-1, ENOENT};
    m.name = m.fallback;
    seen = true;
  }
  if (seen || !listing.listed || m.name == spelling)
    return os.Open(Join(dir, m.name), OpenMode::kAppendCreate);
  // The all-lower-case variant is not remembered, so only an open tells
  // whether it is there to be appended to.
  IoResult r = os.Open(Join(dir, m.name), OpenMode::kAppendExisting);
  if (r.ok() || r.err != ENOENT) return r;
  return os.Open(Join(dir, spelling), OpenMode::kAppendCreate);
}

IoResult NameLookup::Open(std::string_view name, OpenMode mode,
                          std::string_view written) {
  std::string dir;
  std::string_view last;
  if (!FindFolder(name, &dir, &last)) return {-1, ENOENT};
  if (mode == OpenMode::kAppendCreate) {
    Parsed w = Parse(written);
    bool same = !w.comps.empty() && Fold(w.comps.back()) == Fold(last);
    return OpenToAppend(dir, last, same ? w.comps.back() : last);
  }
  IoResult r = OpenExisting(dir, last, mode);
  if (r.ok() || r.err != ENOENT || ListingOf(dir).relisted) return r;
  ListingOf(dir, true);
  return OpenExisting(dir, last, mode);
}

bool NameLookup::IsDirectory(std::string_view name) {
  Parsed p = Parse(name);
  if (p.comps.empty()) return p.absolute;
  std::string dir;
  std::string_view last;
  if (!FindFolder(name, &dir, &last)) return false;
  const Listing& listing = ListingOf(dir);
  Match m = MatchIn(listing, last);
  const std::string& chosen = m.fallback.empty() ? m.name : m.fallback;
  if (IsDots(chosen)) return true;
  return listing.listed && TypeIn(listing, chosen) == EntryType::kDirectory;
}

ScopedLookup::ScopedLookup(NameLookup& lookup) : previous_(g_lookup) {
  g_lookup = &lookup;
}

ScopedLookup::~ScopedLookup() { g_lookup = previous_; }

IoResult OpenByName(std::string_view name, OpenMode mode,
                    std::string_view written) {
  if (g_lookup != nullptr) return g_lookup->Open(name, mode, written);
  NameLookup once;
  return once.Open(name, mode, written);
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
