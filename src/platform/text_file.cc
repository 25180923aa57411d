#include "platform/text_file.h"

#include <algorithm>

#include "platform/names.h"

namespace platform {
namespace {
constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kFlushAt = 64 * 1024;
constexpr char kCtrlZ = 26;
}  // namespace

std::optional<TextReader> TextReader::Open(std::string_view name) {
  IoResult r = OpenByName(name, OpenMode::kReadOnly);
  if (!r.ok()) return std::nullopt;
  return TextReader(File(static_cast<int>(r.value)));
}

bool TextReader::Fill() {
  if (done_) return false;
  buf_.resize(kReadChunk);
  IoResult r = CurrentOs().ReadAt(file_.fd(), offset_, buf_.data(), kReadChunk);
  size_t got = r.value > 0 ? static_cast<size_t>(r.value) : 0;
  offset_ += got;
  buf_.resize(got);
  pos_ = 0;
  // A failed read ends the file as its real end would.
  if (got < kReadChunk) done_ = true;
  size_t z = buf_.find(kCtrlZ);
  if (z != std::string::npos) {
    buf_.resize(z);
    done_ = true;
  }
  return !buf_.empty();
}

bool TextReader::ReadPiece(std::string* out, size_t max) {
  out->clear();
  while (out->size() < max) {
    if (pos_ >= buf_.size() && !Fill()) break;
    // Copies runs up to the next CR or LF at once; a CR is dropped and does
    // not count towards max.
    auto begin = buf_.begin() + static_cast<std::ptrdiff_t>(pos_);
    auto end = begin + static_cast<std::ptrdiff_t>(
                           std::min(buf_.size() - pos_, max - out->size()));
    auto stop =
        std::find_if(begin, end, [](char c) { return c == '\r' || c == '\n'; });
    out->append(begin, stop);
    pos_ += static_cast<size_t>(stop - begin);
    if (stop == end) continue;
    ++pos_;
    if (*stop == '\n') {
      out->push_back('\n');
      break;
    }
  }
  return !out->empty();
}

std::optional<TextAppender> TextAppender::Open(std::string_view name,
                                               std::string_view written,
                                               int* err) {
  IoResult r = OpenByName(name, OpenMode::kAppendCreate, written);
  if (!r.ok()) {
    if (err != nullptr) *err = r.err;
    return std::nullopt;
  }
  return TextAppender(File(static_cast<int>(r.value)));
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
  CurrentOs().WriteAt(file_.fd(), kAtEnd, buf_.data(), buf_.size());
  buf_.clear();
}

}  // namespace platform
