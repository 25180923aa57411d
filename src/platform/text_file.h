// DOS text files: reading drops carriage returns and stops at Ctrl-Z;
// writing stores every newline as CR LF.
#ifndef ARLIMAT_PLATFORM_TEXT_FILE_H_
#define ARLIMAT_PLATFORM_TEXT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os.h"

namespace platform {

// Reads a file line by line as the file stood at its open: each read of it is
// followed by a look at the open file's size and modification time, and
// nothing of a read is handed out once either differs from the open's.
class TextReader {
 public:
  enum class Status {
    kLine,     // a line was read
    kEnd,      // Ctrl-Z or the real end, the file unchanged to there
    kChanged,  // the file changed since its open
    kFailed,   // a read or a look at the file failed; see error()
  };

  // Opens an existing regular file by its DOS name; nullopt when it cannot.
  static std::optional<TextReader> Open(std::string_view name);
  // Reads an open descriptor from its start; takes ownership. The file as it
  // stands now is the one every later read is compared with.
  explicit TextReader(File file);

  // The next line whole, however long, with its newline when it has one; a
  // last line without one is handed out only after the read that reached the
  // end found the file unchanged. The view stays valid until the next call.
  // After kChanged or kFailed every later call returns the same.
  Status ReadLine(std::string_view* line);
  // The errno behind kFailed.
  int error() const { return err_; }

  // Where a look ahead of ReadLine stands: a place in the text, and the
  // number of the line that begins there (1-based).
  struct Peek {
    uint64_t at = 0;
    uint64_t line = 0;
  };
  // The next line after `*peek` among those already read and checked, as
  // ReadLine will hand them out, with its number; false when the next one
  // is not read yet, or at the end. A place that ReadLine has passed moves
  // on to ReadLine's. Reads nothing and changes nothing of what ReadLine
  // returns: it only shows what comes. The view stays valid until the next
  // call of ReadLine.
  bool PeekLine(Peek* peek, std::string_view* line) const;

 private:
  Status Fill();

  File file_;
  FileStat opened_;
  uint64_t offset_ = 0;
  // Read text less its carriage returns, from the start of the line being
  // read, then room for the next chunk: it grows only with the longest line.
  std::string buf_;
  size_t len_ = 0;      // bytes of buf_ that hold text
  size_t pos_ = 0;      // start of the line being read
  size_t scan_ = 0;     // searched for a newline up to here
  uint64_t base_ = 0;   // the place in the text of buf_'s first byte
  uint64_t lines_ = 0;  // lines handed out
  bool at_end_ = false;
  Status stop_ = Status::kLine;  // kLine while reading can go on
  int err_ = 0;
};

class TextAppender {
 public:
  // Opens for appending, creating it when absent (name resolved per DOS
  // rules, a new file spelled as in `written`, see OpenByName); nullopt when
  // it cannot be opened, with the errno in `*err` when `err` is not null;
  // kErrForeignHardLink when a run as root finds that another user may have
  // linked the name to the file (NameLookup::JudgeWritten).
  static std::optional<TextAppender> Open(std::string_view name,
                                          std::string_view written = {},
                                          int* err = nullptr);
  explicit TextAppender(File file) : file_(std::move(file)) {}
  TextAppender(TextAppender&&) = default;
  TextAppender& operator=(TextAppender&&) = default;
  ~TextAppender() { Flush(); }

  // Buffered; every "\n" is stored as "\r\n". A failed write never stops a
  // run: the log is best effort, and later writes are still tried.
  void Write(std::string_view text);
  void Flush();
  // The errno of the first write that failed, or 0: a caller says it once.
  int error() const { return err_; }

 private:
  File file_;
  std::string buf_;
  int err_ = 0;
};

}  // namespace platform

#endif  // ARLIMAT_PLATFORM_TEXT_FILE_H_
