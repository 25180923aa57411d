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

class TextReader {
 public:
  // Opens an existing regular file by its DOS name; nullopt when it cannot.
  static std::optional<TextReader> Open(std::string_view name);
  // Reads an open descriptor from its start; takes ownership.
  explicit TextReader(File file) : file_(std::move(file)) {}

  // Reads characters up to and including the next newline, or `max` of them,
  // whichever comes first, like fgets. False at the end of the file (Ctrl-Z
  // or the real end) with nothing read, or when a read fails.
  bool ReadPiece(std::string* out, size_t max);

 private:
  bool Fill();

  File file_;
  uint64_t offset_ = 0;
  std::string buf_;
  size_t pos_ = 0;
  bool done_ = false;
};

class TextAppender {
 public:
  // Opens for appending, creating it when absent (name resolved per DOS
  // rules, a new file spelled as in `written`, see OpenByName); nullopt when
  // it cannot be opened, with the errno in `*err` when `err` is not null.
  static std::optional<TextAppender> Open(std::string_view name,
                                          std::string_view written = {},
                                          int* err = nullptr);
  explicit TextAppender(File file) : file_(std::move(file)) {}
  TextAppender(TextAppender&&) = default;
  TextAppender& operator=(TextAppender&&) = default;
  ~TextAppender() { Flush(); }

  // Buffered; every "\n" is stored as "\r\n". Write errors are not reported:
  // the log is best effort and never stops a run.
  void Write(std::string_view text);
  void Flush();

 private:
  File file_;
  std::string buf_;
};

}  // namespace platform

#endif  // ARLIMAT_PLATFORM_TEXT_FILE_H_
