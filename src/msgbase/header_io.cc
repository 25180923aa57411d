#include "msgbase/header_io.h"

#include <string>

#include "msgbase/header.h"
#include "msgbase/layer.h"
#include "platform/names.h"
#include "platform/os.h"

namespace msgbase {

using platform::ErrorKind;

uint16_t LayerError(FileOp op, int err) {
  const ErrorKind kind = platform::ClassifyError(op, err);
  switch (op) {
    case FileOp::kOpen:
      if (kind == ErrorKind::kHeld) return E_SHARE;
      return kind == ErrorKind::kNoResources ? E_NOMEM : E_NOTFOUND;
    case FileOp::kRead:
      if (kind == ErrorKind::kNoResources) return E_NOMEM;
      // A refusal or a failing device or share: the base is there, so
      // another program (or a share that comes back) holds it.
      return kind == ErrorKind::kHeld || kind == ErrorKind::kRefused
                 ? E_SHARE
                 : E_BADBASE;
    case FileOp::kLock:
      return E_SHARE;
    case FileOp::kWrite:
    case FileOp::kClose:
      return E_WRITE;
    case FileOp::kStat:
    case FileOp::kList:
      break;
  }
  return E_BADBASE;
}

// A positioned read: setting the position and reading are one call, so a
// failed seek shows as a failed read.
int LoadHeaderFrom(int fd, std::string_view path, uint8_t* buf) {
  platform::IoResult r = platform::CurrentOs().ReadAt(fd, 0, buf, kHeaderSize);
  if (r.value == static_cast<int64_t>(kHeaderSize) && r.err == 0) return 1;
  if (r.err != 0)
    FailWith(LayerError(FileOp::kRead, r.err), path, r.err);
  else
    FailWith(LayerError(FileOp::kRead, 0), path, "short header");
  return 0;
}

int LoadHeader(AreaHandle* ha, uint8_t* buf) {
  return LoadHeaderFrom(ha->apidata->hDataFile, DataPathOf(ha->apidata), buf);
}

int StoreHeader(AreaHandle* ha, const uint8_t* buf) {
  platform::IoResult r = platform::CurrentOs().WriteAt(ha->apidata->hDataFile,
                                                       0, buf, kHeaderSize);
  if (r.value == static_cast<int64_t>(kHeaderSize) && r.err == 0) {
    ha->apidata->fHeaderWritten = 1;
    return 1;
  }
  // Bytes that went out before the failure left a header that is neither
  // the old one nor the new: that, not the system's reason, is the news.
  if (r.err != 0 && r.value <= 0)
    FailWith(E_WRITE, DataPathOf(ha->apidata), r.err);
  else
    FailWith(E_WRITE, DataPathOf(ha->apidata),
             "only " + std::to_string(r.value > 0 ? r.value : 0) + " of its " +
                 std::to_string(kHeaderSize) +
                 " header bytes were written; the header may be damaged");
  return 0;
}

namespace {

// How an open or a read of a header outside any area went, by the kind of
// its failure.
ImageOutcome OutcomeOf(FileOp op, int err) {
  switch (platform::ClassifyError(op, err)) {
    case ErrorKind::kNone:
      return ImageOutcome::kRead;
    case ErrorKind::kAbsent:
      if (op == FileOp::kOpen) return ImageOutcome::kAbsent;
      break;
    case ErrorKind::kHeld:
      return ImageOutcome::kHeld;
    case ErrorKind::kNoResources:
      return ImageOutcome::kNoResources;
    default:
      break;
  }
  return op == FileOp::kOpen ? ImageOutcome::kNotOpened
                             : ImageOutcome::kUnreadable;
}

}  // namespace

HeaderImage ReadHeaderImage(const std::string& name, uint8_t* buf) {
  HeaderImage out;
  platform::IoResult r =
      platform::OpenByName(name, platform::OpenMode::kReadOnly);
  if (!r.ok()) {
    out.err = r.err;
    out.outcome = OutcomeOf(FileOp::kOpen, r.err);
    if (out.outcome == ImageOutcome::kRead)
      out.outcome = ImageOutcome::kNotOpened;
    return out;
  }
  platform::File file(static_cast<int>(r.value));
  out.opened = true;
  // ReadAt zero-fills what it did not read: a short file reads as zeros.
  platform::IoResult got =
      platform::CurrentOs().ReadAt(file.fd(), 0, buf, kHeaderSize);
  out.err = got.err;
  out.outcome = OutcomeOf(FileOp::kRead, got.err);
  return out;
}

}  // namespace msgbase
