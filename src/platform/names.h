// DOS file-name semantics on a POSIX file system: `\` and `/` both separate,
// repeated separators count as one, trailing blanks are dropped, and a
// component missing in its exact spelling is matched regardless of the case
// of ASCII letters (the first variant in byte order wins). Only regular files
// are opened: a name whose chosen entry is anything else counts as absent.
#ifndef ARLIMAT_PLATFORM_NAMES_H_
#define ARLIMAT_PLATFORM_NAMES_H_

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/os.h"

namespace platform {

// The folders as one run sees them. Each folder is listed at its first use
// and names are matched against that listing; when the open of the chosen
// spelling finds nothing, the folder is listed once more and the name matched
// again, at most once per folder. Nothing looks at timestamps, so a busy
// folder or a skewed clock changes nothing; what appears later is seen by
// the next run.
class NameLookup {
 public:
  NameLookup() = default;
  NameLookup(const NameLookup&) = delete;
  NameLookup& operator=(const NameLookup&) = delete;

  // Opens `name` through CurrentOs(); ENOENT when the name is absent. For
  // kAppendCreate, a last component of which no case variant exists is
  // created as it is spelled in `written` (the same name before it was turned
  // to capitals), or as given when `written` is empty or another name. On
  // success `opened_as`, when given, receives the on-disk path opened.
  IoResult Open(std::string_view name, OpenMode mode,
                std::string_view written = {},
                std::string* opened_as = nullptr);

  // True when `name` stands for a directory (the root included).
  bool IsDirectory(std::string_view name);

 private:
  // Lets the name sets be searched with a string_view, without a copy.
  struct ViewHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const {
      return std::hash<std::string_view>{}(s);
    }
  };
  using NameSet = std::unordered_set<std::string, ViewHash, std::equal_to<>>;
  template <typename V>
  using NameMap = std::unordered_map<std::string, V, ViewHash, std::equal_to<>>;

  // Only names holding a capital are kept, and the few entries that are not
  // regular files: an all-lower-case name can be tried directly, and any
  // variant with a capital sorts before it, so a folder of lower-case files
  // costs no memory.
  struct Listing {
    bool listed = false;    // false: unreadable; only exact spellings are tried
    bool relisted = false;  // its one second listing is spent
    NameSet capital_names;
    NameMap<std::string> first_variant;  // folded -> first in byte order
    NameMap<EntryType> not_regular;
  };

  struct Match {
    std::string name;  // the spelling chosen
    // An all-lower-case name whose capital variants were seen: when `name`
    // is not there, this first variant is.
    std::string fallback;
  };

  struct Folder {
    std::string disk;  // the on-disk path
    Listing* listing = nullptr;
  };

  Listing& ListingOf(const std::string& dir, bool fresh = false);
  // The folder that holds the last component of `name`, which goes to
  // `last`; null when a folder on the way is missing.
  const Folder* FindFolder(std::string_view name, std::string_view* last);
  const Folder* WalkTo(std::string_view name);
  static Match MatchIn(const Listing& listing, std::string_view comp);
  static EntryType TypeIn(const Listing& listing, const std::string& name);
  // `name` inside `dir`, in a buffer reused from call to call.
  const std::string& PathIn(const std::string& dir, std::string_view name);
  IoResult OpenExisting(const Folder& folder, std::string_view last,
                        OpenMode mode);
  IoResult OpenToAppend(const Folder& folder, std::string_view last,
                        std::string_view spelling);

  NameMap<Listing> listings_;  // on-disk folder -> listing
  NameMap<Folder> folders_;    // folder as given, separators cleaned
  std::string key_;
  std::string path_;
};

// Installs `lookup` for its lifetime as the one OpenByName uses.
class ScopedLookup {
 public:
  explicit ScopedLookup(NameLookup& lookup);
  ~ScopedLookup();
  ScopedLookup(const ScopedLookup&) = delete;
  ScopedLookup& operator=(const ScopedLookup&) = delete;

 private:
  NameLookup* previous_;
};

// NameLookup::Open through the installed lookup, or through one of its own
// that lives for this call only.
IoResult OpenByName(std::string_view name, OpenMode mode,
                    std::string_view written = {},
                    std::string* opened_as = nullptr);

// NameLookup::IsDirectory, the same way.
bool IsDirectoryName(std::string_view name);

// What separates the entries of PATH.
#ifdef _WIN32
inline constexpr char kPathListSeparator = ';';
#else
inline constexpr char kPathListSeparator = ':';
#endif

// ASCII letters only; other bytes stay as they are.
char AsciiLower(char c);
char AsciiUpper(char c);

}  // namespace platform

#endif  // ARLIMAT_PLATFORM_NAMES_H_
