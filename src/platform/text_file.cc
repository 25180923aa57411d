#include "platform/text_file.h"

#include <cstring>

#include "platform/names.h"

namespace platform {
namespace {
constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kFlushAt = 64 * 1024;
constexpr char kCtrlZ = 26;

// Moves the text between carriage returns down over them, one run at a time
// (a Unix file has none, a DOS file one a line); the length left.
size_t DropCarriageReturns(char* text, size_t n) {
  size_t out = 0;
  for (size_t from = 0; from < n;) {
    const void* cr = std::memchr(text + from, '\r', n - from);
    const size_t stop =
        cr == nullptr
            ? n
            : static_cast<size_t>(static_cast<const char*>(cr) - text);
    if (out != from) std::memmove(text + out, text + from, stop - from);
    out += stop - from;
    from = stop + 1;
  }
  return out;
}

}  // namespace

std::optional<TextReader> TextReader::Open(std::string_view name) {
  IoResult r = OpenByName(name, OpenMode::kReadOnly);
  if (!r.ok()) return std::nullopt;
  return TextReader(File(static_cast<int>(r.value)));
}

TextReader::TextReader(File file)
    : file_(std::move(file)), opened_(CurrentOs().StatFd(file_.fd())) {
  if (opened_.err != 0) {
    stop_ = Status::kFailed;
    err_ = opened_.err;
  }
}

TextReader::Status TextReader::Fill() {
  // The line begun so far moves to the front, so the buffer holds only it
  // and the new chunk.
  const size_t old = len_ - pos_;
  base_ += pos_;
  if (pos_ != 0) std::memmove(buf_.data(), buf_.data() + pos_, old);
  scan_ -= pos_;
  pos_ = 0;
  len_ = old;
  // The bytes past the text are only room to read into: the buffer grows
  // with the longest line, and is not cleared for each chunk.
  if (buf_.size() < old + kReadChunk) buf_.resize(old + kReadChunk);
  Os& os = CurrentOs();
  IoResult r = os.ReadAt(file_.fd(), offset_, buf_.data() + old, kReadChunk);
  // A failed read is no end of the file: what follows would be missing.
  if (r.err != 0) {
    err_ = r.err;
    return stop_ = Status::kFailed;
  }
  const size_t got = static_cast<size_t>(r.value);
  offset_ += got;
  if (got < kReadChunk) at_end_ = true;
  // Checked before any of this read is used: a line made of two versions of
  // the file could give a limit that neither holds.
  FileStat now = os.StatFd(file_.fd());
  if (now.err != 0) {
    err_ = now.err;
    return stop_ = Status::kFailed;
  }
  if (now.size != opened_.size || now.mtime_ns != opened_.mtime_ns)
    return stop_ = Status::kChanged;
  char* text = buf_.data() + old;
  size_t n = got;
  if (const void* z = std::memchr(text, kCtrlZ, got)) {
    n = static_cast<size_t>(static_cast<const char*>(z) - text);
    at_end_ = true;
  }
  len_ = old + DropCarriageReturns(text, n);
  return Status::kLine;
}

TextReader::Status TextReader::ReadLine(std::string_view* line) {
  for (;;) {
    if (stop_ != Status::kLine) return stop_;
    const char* const text = buf_.data();
    if (const void* nl = std::memchr(text + scan_, '\n', len_ - scan_)) {
      const size_t end =
          static_cast<size_t>(static_cast<const char*>(nl) - text) + 1;
      *line = std::string_view(text + pos_, end - pos_);
      pos_ = scan_ = end;
      ++lines_;
      return Status::kLine;
    }
    scan_ = len_;
    if (at_end_) {
      if (pos_ == len_) return Status::kEnd;
      *line = std::string_view(text + pos_, len_ - pos_);
      pos_ = len_;
      ++lines_;
      return Status::kLine;
    }
    Fill();
  }
}

bool TextReader::PeekLine(Peek* peek, std::string_view* line) const {
  if (stop_ != Status::kLine) return false;
  if (peek->at < base_ + pos_) *peek = {base_ + pos_, lines_ + 1};
  const size_t from = static_cast<size_t>(peek->at - base_);
  if (from >= len_) return false;
  const char* const text = buf_.data();
  size_t end;
  if (const void* nl = std::memchr(text + from, '\n', len_ - from))
    end = static_cast<size_t>(static_cast<const char*>(nl) - text) + 1;
  else if (at_end_)
    end = len_;
  else
    return false;
  *line = std::string_view(text + from, end - from);
  peek->at = base_ + end;
  ++peek->line;
  return true;
}

std::optional<TextAppender> TextAppender::Open(std::string_view name,
                                               std::string_view written,
                                               int* err) {
  std::string opened_as;
  IoResult r = OpenByName(name, OpenMode::kAppendCreate, written, &opened_as);
  if (!r.ok()) {
    if (err != nullptr) *err = r.err;
    return std::nullopt;
  }
  File file(static_cast<int>(r.value));
  // Run as root, the log may be another user's hard link to a file of root's.
  Os& os = CurrentOs();
  if (os.UserId() == 0) {
    FileStat st = os.StatFd(file.fd());
    int refused = st.err != 0 ? st.err : JudgeWrittenName(opened_as, st);
    if (refused != 0) {
      if (err != nullptr) *err = refused;
      return std::nullopt;
    }
  }
  return TextAppender(std::move(file));
}

void TextAppender::Write(std::string_view text) {
  if (buf_.capacity() < kFlushAt) buf_.reserve(kFlushAt + 256);
  for (size_t nl; (nl = text.find('\n')) != std::string_view::npos;
       text.remove_prefix(nl + 1)) {
    buf_.append(text.substr(0, nl));
    buf_.append("\r\n");
  }
  buf_.append(text);
  if (buf_.size() >= kFlushAt) Flush();
}

void TextAppender::Flush() {
  if (!file_.valid() || buf_.empty()) return;
  IoResult r =
      CurrentOs().WriteAt(file_.fd(), kAtEnd, buf_.data(), buf_.size());
  if (r.err != 0 && err_ == 0) err_ = r.err;
  buf_.clear();
}

}  // namespace platform
