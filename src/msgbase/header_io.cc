#include "msgbase/header_io.h"

#include <cerrno>

#include "msgbase/header.h"
#include "msgbase/layer.h"
#include "platform/names.h"
#include "platform/os.h"

namespace msgbase {
namespace {

bool NoResources(int err) {
  return err == EMFILE || err == ENFILE || err == ENOMEM;
}

// Refusals and the errors of devices and network shares: the base is there,
// so another program (or a share that comes back) holds it.
bool ReadHeldElsewhere(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
    case EIO:
    case ENXIO:
    case ENODEV:
#ifdef ESTALE
    case ESTALE:
#endif
    case ETIMEDOUT:
    case ENOLCK:
    case ENOTCONN:
#ifdef EREMOTEIO
    case EREMOTEIO:
#endif
      return true;
    default:
      return HeldElsewhere(err);
  }
}

}  // namespace

bool HeldElsewhere(int err) {
  switch (err) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EBUSY:
    case ETXTBSY:
      return true;
    default:
      return false;
  }
}

uint16_t LayerError(FileOp op, int err) {
  switch (op) {
    case FileOp::kOpen:
      if (HeldElsewhere(err)) return E_SHARE;
      return NoResources(err) ? E_NOMEM : E_NOTFOUND;
    case FileOp::kRead:
      if (err == ENOMEM) return E_NOMEM;
      return ReadHeldElsewhere(err) ? E_SHARE : E_BADBASE;
    case FileOp::kLock:
      return E_SHARE;
    case FileOp::kWrite:
    case FileOp::kClose:
      return E_WRITE;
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
  if (r.err != 0)
    FailWith(E_WRITE, DataPathOf(ha->apidata), r.err);
  else
    FailWith(E_WRITE, DataPathOf(ha->apidata), "short write");
  return 0;
}

HeaderImage ReadHeaderImage(const std::string& name, uint8_t* buf) {
  HeaderImage out;
  out.file = name;
  platform::IoResult r =
      platform::OpenByName(name, platform::OpenMode::kReadOnly);
  if (!r.ok()) {
    out.err = r.err;
    if (r.err == ENOENT)
      out.outcome = ImageOutcome::kAbsent;
    else if (HeldElsewhere(r.err))
      out.outcome = ImageOutcome::kHeld;
    else if (NoResources(r.err))
      out.outcome = ImageOutcome::kNoResources;
    else
      out.outcome = ImageOutcome::kNotOpened;
    return out;
  }
  platform::File file(static_cast<int>(r.value));
  // ReadAt zero-fills what it did not read: a short file reads as zeros.
  platform::IoResult got =
      platform::CurrentOs().ReadAt(file.fd(), 0, buf, kHeaderSize);
  out.err = got.err;
  if (got.err == 0)
    out.outcome = ImageOutcome::kRead;
  else if (HeldElsewhere(got.err))
    out.outcome = ImageOutcome::kHeld;
  else if (NoResources(got.err))
    out.outcome = ImageOutcome::kNoResources;
  else
    out.outcome = ImageOutcome::kUnreadable;
  return out;
}

}  // namespace msgbase
