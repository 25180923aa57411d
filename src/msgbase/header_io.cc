#include "msgbase/header_io.h"

#include <string>

#include "msgbase/header.h"
#include "msgbase/layer.h"
#include "platform/names.h"
#include "platform/os.h"

namespace msgbase {

// A positioned read: setting the position and reading are one call, so a
// failed seek shows as a failed read.
int LoadHeaderFrom(int fd, std::string_view path, uint8_t* buf) {
  platform::IoResult r = platform::CurrentOs().ReadAt(fd, 0, buf, kHeaderSize);
  if (r.value == static_cast<int64_t>(kHeaderSize) && r.err == 0) return 1;
  if (r.err != 0)
    FailWith(LayerError(BaseStep::kRead, r.err), path, r.err);
  else
    FailWith(LayerError(BaseStep::kRead, 0), path, "short header");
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

// What a look's layer code stands for; an open that found no file at all
// is an absent one.
ImageOutcome OutcomeOf(uint16_t error, bool absent) {
  switch (error) {
    case E_NONE:
      return ImageOutcome::kRead;
    case E_NOTFOUND:
      return absent ? ImageOutcome::kAbsent : ImageOutcome::kNotOpened;
    case E_SHARE:
      return ImageOutcome::kHeld;
    case E_NOMEM:
      return ImageOutcome::kNoResources;
    default:
      return ImageOutcome::kUnreadable;
  }
}

}  // namespace

HeaderImage ReadHeaderImage(const std::string& name, uint8_t* buf) {
  HeaderImage out;
  platform::IoResult r =
      platform::OpenByName(name, platform::OpenMode::kReadOnly);
  if (!r.ok()) {
    out.err = r.err;
    out.error = LayerError(BaseStep::kOpen, r.err);
    out.outcome = OutcomeOf(
        out.error, platform::ClassifyError(platform::FileOp::kOpen, r.err) ==
                       platform::ErrorKind::kAbsent);
    return out;
  }
  platform::File file(static_cast<int>(r.value));
  out.opened = true;
  // ReadAt zero-fills what it did not read: a short file reads as zeros.
  platform::IoResult got =
      platform::CurrentOs().ReadAt(file.fd(), 0, buf, kHeaderSize);
  out.err = got.err;
  out.error = LayerError(BaseStep::kLook, got.err);
  out.outcome = OutcomeOf(out.error, false);
  return out;
}

}  // namespace msgbase
