#include "msgbase/area_probe.h"

#include <string>

#include "msgbase/api.h"
#include "msgbase/header.h"
#include "msgbase/header_io.h"
#include "platform/names.h"
#include "platform/os.h"

namespace msgbase {
namespace {

// The file as the layer's open would take it, opened for reading only; an
// invalid File when the read-write open would fail. Read permission comes
// from the open itself, write permission from the system's word.
platform::File OpenLikeTheLayer(const std::string& name) {
  std::string path;
  platform::IoResult r =
      platform::OpenByName(name, platform::OpenMode::kReadOnly, {}, &path);
  if (!r.ok()) return platform::File();
  platform::File file(static_cast<int>(r.value));
  if (platform::CurrentOs().WriteAccess(path) != 0) return platform::File();
  return file;
}

uint16_t Fail(uint16_t code) {
  apiError = code;
  return code;
}

}  // namespace

uint16_t ProbeSquishArea(const char* name, AreaLimits* limits) {
  if (name == nullptr) return Fail(E_BADARG);
  std::string base(name);
  platform::File data = OpenLikeTheLayer(base + ".sqd");
  if (!data.valid()) return Fail(E_NOTFOUND);
  if (!OpenLikeTheLayer(base + ".sqi").valid()) return Fail(E_NOTFOUND);
  uint8_t buf[kHeaderSize];
  platform::IoResult r =
      platform::CurrentOs().ReadAt(data.fd(), 0, buf, sizeof buf);
  if (r.value != static_cast<int64_t>(kHeaderSize) || r.err != 0)
    return Fail(ReadErrorCode(r.err));
  if (!CheckHeader(buf)) return Fail(E_BADBASE);
  BaseHeader h = DecodeHeader(buf);
  limits->dwLimitMsgs = h.dwMsgLimit;
  limits->wLimitSkip = static_cast<uint16_t>(h.dwSkipCount);
  limits->wLimitDays = h.wAgeLimit;
  return E_NONE;
}

}  // namespace msgbase
