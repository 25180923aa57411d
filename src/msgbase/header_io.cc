#include "msgbase/header_io.h"

#include <cerrno>

#include "msgbase/header.h"
#include "platform/names.h"
#include "platform/os.h"

namespace msgbase {

uint16_t ReadErrorCode(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EBUSY:
    case ETXTBSY:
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
      return E_SHARE;
    default:
      return E_BADBASE;
  }
}

// A positioned read: setting the position and reading are one call, so a
// failed seek shows as a failed read.
int LoadHeader(AreaHandle* ha, uint8_t* buf) {
  platform::IoResult r =
      platform::CurrentOs().ReadAt(ha->apidata->hDataFile, 0, buf, kHeaderSize);
  if (r.value == static_cast<int64_t>(kHeaderSize) && r.err == 0) return 1;
  apiError = ReadErrorCode(r.err);
  return 0;
}

int StoreHeader(AreaHandle* ha, const uint8_t* buf) {
  platform::IoResult r = platform::CurrentOs().WriteAt(ha->apidata->hDataFile,
                                                       0, buf, kHeaderSize);
  if (r.value == static_cast<int64_t>(kHeaderSize) && r.err == 0) return 1;
  apiError = E_WRITE;
  return 0;
}

HeaderImage ReadHeaderImage(const std::string& name, uint8_t* buf) {
  HeaderImage out;
  out.file = name;
  platform::IoResult r =
      platform::OpenByName(name, platform::OpenMode::kReadOnly);
  if (!r.ok()) {
    out.err = r.err;
    out.outcome =
        r.err == ENOENT ? ImageOutcome::kAbsent : ImageOutcome::kNotOpened;
    return out;
  }
  platform::File file(static_cast<int>(r.value));
  // ReadAt zero-fills what it did not read.
  platform::IoResult got =
      platform::CurrentOs().ReadAt(file.fd(), 0, buf, kHeaderSize);
  out.err = got.err;
  out.outcome = got.err == 0 ? ImageOutcome::kRead : ImageOutcome::kUnreadable;
  return out;
}

}  // namespace msgbase
