// DOS file-name semantics on a POSIX file system: `\` and `/` both separate,
// repeated separators count as one, trailing blanks are dropped, and a
// component missing in its exact spelling is matched regardless of the case
// of ASCII letters (the first variant in byte order wins). Only regular files
// are opened: a name whose chosen entry is anything else counts as absent.
//
// A symbolic link as the last component is followed only when every link of
// its chain belongs to this process's user or to the owner of the regular
// file the chain ends at; a refused link gives kErrForeignLink, which callers
// take for an absent name. Nothing is created through a link. Links among the
// folders on the way are followed unjudged, as the system follows them.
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

  // Opens `name` through CurrentOs(); ENOENT when the name is absent,
  // kErrForeignLink for a refused link, and the system's refusal of
  // descriptors or memory (EMFILE, ENFILE, ENOMEM) as it came, never as an
  // absence. For kAppendCreate, a last component of which no case variant
  // exists is created as it is spelled in `written` (the same name before it
  // was turned to capitals), or as given when `written` is empty or another
  // name. On success `opened_as`, when given, receives the on-disk path
  // opened (the end of the chain, for a link).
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
    int err = 0;  // descriptors or memory refused: every lookup here fails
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

  IoResult OpenOrThrow(std::string_view name, OpenMode mode,
                       std::string_view written);
  bool IsDirectoryOrThrow(std::string_view name);
  Listing& ListingOf(const std::string& dir, bool fresh = false);
  // The folder that holds the last component of `name`, which goes to
  // `last`; null when a folder on the way is missing, or, with `err` set,
  // when the system refused descriptors or memory.
  const Folder* FindFolder(std::string_view name, std::string_view* last,
                           int* err);
  const Folder* WalkTo(std::string_view name, int* err);
  static Match MatchIn(const Listing& listing, std::string_view comp);
  static EntryType TypeIn(const Listing& listing, const std::string& name);
  // `name` inside `dir`, in a buffer reused from call to call.
  const std::string& PathIn(const std::string& dir, std::string_view name);
  IoResult OpenExisting(const Folder& folder, std::string_view last,
                        OpenMode mode);
  // The entry `name` of `folder` as its listing shows it.
  IoResult OpenEntry(const Folder& folder, const std::string& name,
                     OpenMode mode);
  IoResult OpenToAppend(const Folder& folder, std::string_view last,
                        std::string_view spelling);
  // Opens `path` without following a link; a link found there is judged.
  // `check_type`: no listing vouches for it, so fstat must show a regular
  // file.
  IoResult OpenPath(std::string path, OpenMode mode, bool check_type);
  // Judges the link `path` and opens the file its chain ends at.
  IoResult OpenThroughLink(const std::string& path, OpenMode mode);
  // 0 with the end of the chain in `target` and what it is in `st`, or
  // ENOENT, ELOOP, kErrForeignLink or a system error.
  int JudgeLink(const std::string& path, std::string* target, FileStat* st);

  NameMap<Listing> listings_;  // on-disk folder -> listing
  NameMap<Folder> folders_;    // folder as given, separators cleaned
  std::string key_;
  std::string path_;
  // The name met an entry that is no regular file, or a link: the listing
  // or the system answered it, so it is not tried as given.
  bool answered_ = false;
};

// NameLookup::Open through the installed platform's lookup.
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
