// DOS file-name rules on each platform's file system, the one contract of
// both lookups: `\` and `/` both separate, repeated separators count as one,
// trailing blanks are dropped, and the case of ASCII letters does not tell
// two names apart. Only regular files are opened: a name that stands for
// anything else counts as absent, with a reason of its own (EISDIR,
// kErrNotRegular).
//
// POSIX (names_posix.cc): the file system keeps case, so a component missing
// in its exact spelling is matched against its folder's listing regardless
// of case (the first variant in byte order wins). A symbolic link as the
// last component is followed only when every link of its chain belongs to
// this process's user or to the owner of the regular file the chain ends at;
// a refused link gives kErrForeignLink, which callers take for an absent
// name. Nothing is created through a link. Links among the folders on the
// way are followed unjudged, as the system follows them.
//
// Windows (names_windows.cc): the system ignores case and takes both
// separators and drive letters itself, so a name goes to it as given, less
// its trailing blanks, and no folder is listed; how a path is spelt for the
// system, and which names are devices, is windows_paths.cc's. The pieces
// both lookups share are in name_parts.h.
#ifndef ARLIMAT_PLATFORM_NAMES_H_
#define ARLIMAT_PLATFORM_NAMES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/os.h"
#include "platform/word_at_a_time.h"  // the ASCII case helpers

namespace platform {

// The folders as one run sees them. Each folder is listed at its first use
// and names are matched against that listing; when the open of the chosen
// spelling finds nothing, the folder is listed once more and the name matched
// again, at most once per folder. Nothing looks at timestamps, so a busy
// folder or a skewed clock changes nothing; what appears later is seen by
// the next run. Windows ignores case itself: there a name goes to the system
// as given, less its trailing blanks, and no folder is listed for it.
class NameLookup {
 public:
  NameLookup();
  ~NameLookup();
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

  // What `opened_as`, a path that Open gave, stands for now, following
  // links, as Os::StatPath tells it. The whole path is walked, from the root
  // or the working folder, never from a folder the lookup holds: a folder
  // moved away, replaced or mounted over since its listing must not answer
  // for the name. Opens nothing.
  FileStat StatOpened(const std::string& opened_as);

  // From now on, listings keep a mark beside each entry whose name ends in
  // `suffix` (ASCII case aside): the data files of bases, a few bytes each.
  // Windows lists no folder, and keeps none.
  void MarkEntriesEndingIn(std::string_view suffix);
  // Marks the entry that the last successful Open chose in its folder's
  // listing with `mark` (not 0), unless it, or an entry of that listing with
  // the same inode number (a hard link), bears a mark already: that earlier
  // mark is returned, else 0. No system call; 0 where no listing showed the
  // entry.
  uint64_t MarkOpened(uint64_t mark);

  // 0, or kErrForeignHardLink when this process runs as root and `st`, the
  // fstat of a file about to be written that Open gave as `opened_as`, may
  // be another user's hard link to a file that user may not write: it has
  // more than one link, does not belong to the owner of the folder it lies
  // in, and that folder may be written by a user other than root and the
  // file's owner (its owner, who may change its bits, or its group or others
  // by their bits). A file of one link costs
  // nothing; the folder is looked at once a run, through the descriptor its
  // listing keeps when there is one. Or the system's code when the folder
  // cannot be looked at.
  int JudgeWritten(const std::string& opened_as, const FileStat& st);

  // How messages to the sysop name `name`, a name looked up (a base's in
  // capitals) that squish.cfg writes as `written` (the same text before its
  // line was turned to capitals; another text counts as none): so that the
  // sysop can paste it. POSIX: the folders the lookup found, in their
  // spelling on disk, and the rest as written, with `/`, relative where
  // `name` is; the last component is the one on disk when `found` (it
  // opened, or something is there that did not open). Windows: as written,
  // with `\`. Asks the system nothing: a folder this run did not list
  // counts as not found. May throw std::bad_alloc.
  std::string Shown(std::string_view name, std::string_view written,
                    bool found);

  // The path that Open(name, kReadOnly) would open first, from what this
  // run's listings and walks already hold: true with it in `*path` when the
  // name's folder was walked and listed and its chosen entry is a regular
  // file. Lists, opens and marks nothing. Windows, which lists nothing,
  // answers from the name alone: the path its open takes, for any name
  // with a last component. What reads ahead of a run asks this.
  bool PredictOpen(std::string_view name, std::string* path);
  // Keeps `n` descriptors for another use (what reads ahead) out of those
  // the folders may hold; asked before the first lookup. Nothing on
  // Windows, which holds no folder.
  void SetDescriptorsUsedElsewhere(size_t n);
  // The folder that a lookup of `name` would list next, as the Os is asked
  // to list it: true with it in `*dir` when a folder on the name's way has
  // no listing yet and the listings made so far decide its spelling (no
  // link, no unreadable or refused listing before it). Lists, opens and
  // asks nothing; false on Windows. What reads ahead of a run asks this.
  bool PredictListing(std::string_view name, std::string* dir);
  // Makes the listing of `dir`, a folder PredictListing gave, that folder's
  // first, unless it has one: where reading ahead has listed it already, so
  // that the folders below it can be predicted in turn. Nothing on Windows.
  void ListAhead(const std::string& dir);
  // Grows by one with each folder a walk finds: a name that PredictOpen
  // could not answer may be answered once it has grown.
  uint64_t FoldersFound() const;
  // Grows by one with each listing made: a name that PredictListing or
  // PredictOpen could not answer may be answered once it has grown.
  uint64_t FoldersListed() const;
  // Whether `dir`, a folder PredictListing gave, has a listing this run.
  bool HasListing(const std::string& dir) const;

  // Lets go of the folder descriptors held, unclosed, for a process that
  // ends next: its exit closes them, without a call each. Later lookups
  // hold folders anew.
  void LeaveFoldersToExit();

 private:
  // What each platform keeps of the folders a run has seen; its own file
  // defines it.
  struct Impl;

  // The platform's own lookup; both may throw std::bad_alloc.
  IoResult OpenOrThrow(std::string_view name, OpenMode mode,
                       std::string_view written);
  bool IsDirectoryOrThrow(std::string_view name);
  // The path of the last open tried.
  const std::string& LastPath() const;

  std::unique_ptr<Impl> impl_;
};

// NameLookup::Open through the installed platform's lookup.
IoResult OpenByName(std::string_view name, OpenMode mode,
                    std::string_view written = {},
                    std::string* opened_as = nullptr);

// NameLookup::IsDirectory, the same way.
bool IsDirectoryName(std::string_view name);

// NameLookup::StatOpened, the same way.
FileStat StatOpenedName(const std::string& opened_as);

// NameLookup::MarkOpened, the same way.
uint64_t MarkOpenedName(uint64_t mark);

// NameLookup::JudgeWritten, the same way.
int JudgeWrittenName(const std::string& opened_as, const FileStat& st);

// NameLookup::Shown, the same way.
std::string ShownName(std::string_view name, std::string_view written,
                      bool found);

// Whether a failed open's code `err` says that something answers to the name
// (a file the system refused, a folder, a FIFO, a refused link), so that
// messages name it as found: anything but an absent name or folder.
bool NameAnswered(int err);

// What separates the entries of PATH: ':' on POSIX, ';' on Windows.
extern const char kPathListSeparator;

// Whether a name that begins or ends with `"` names no file (Windows, where
// the quotes of `set SQUISH="C:\fido"` stay in the value).
extern const bool kQuotesNameNoFile;

// `name` less its trailing blanks and tabs, which are no part of a name.
std::string_view TrimmedName(std::string_view name);

}  // namespace platform

#endif  // ARLIMAT_PLATFORM_NAMES_H_
