#include "msgbase/area_probe.h"

#include <string>

#include "msgbase/api.h"
#include "msgbase/header.h"
#include "msgbase/header_io.h"
#include "msgbase/layer.h"
#include "platform/names.h"
#include "platform/os.h"

namespace msgbase {
namespace {

// Opens the file as the layer's open would take it, for reading only, into
// `file`; E_NONE, or the code the read-write open would fail with, with its
// cause. Read permission comes from the open itself, write permission from
// the system's word.
uint16_t OpenLikeTheLayer(const std::string& name, platform::File* file,
                          std::string* path) {
  platform::IoResult r =
      platform::OpenByName(name, platform::OpenMode::kReadOnly, {}, path);
  if (!r.ok()) {
    uint16_t code = LayerError(FileOp::kOpen, r.err);
    FailWith(code, name, r.err);
    return code;
  }
  platform::File opened(static_cast<int>(r.value));
  if (int err = platform::CurrentOs().WriteAccess(*path); err != 0) {
    FailWith(E_NOTFOUND, *path, err);
    return E_NOTFOUND;
  }
  *file = std::move(opened);
  return E_NONE;
}

}  // namespace

uint16_t ProbeSquishArea(const char* name, AreaLimits* limits) {
  if (name == nullptr) {
    FailWith(E_BADARG, "", "no base path");
    return E_BADARG;
  }
  std::string base(name);
  platform::File data;
  std::string data_path;
  if (uint16_t code = OpenLikeTheLayer(base + ".sqd", &data, &data_path))
    return code;
  platform::File index;
  std::string index_path;
  if (uint16_t code = OpenLikeTheLayer(base + ".sqi", &index, &index_path))
    return code;
  uint8_t buf[kHeaderSize];
  platform::IoResult r =
      platform::CurrentOs().ReadAt(data.fd(), 0, buf, sizeof buf);
  if (r.err != 0) {
    uint16_t code = LayerError(FileOp::kRead, r.err);
    FailWith(code, data_path, r.err);
    return code;
  }
  if (r.value != static_cast<int64_t>(kHeaderSize)) {
    FailWith(LayerError(FileOp::kRead, 0), data_path, "short header");
    return apiError;
  }
  int rule = 0;
  if (!CheckHeader(buf, &rule)) {
    FailWith(E_BADBASE, data_path, BrokenRuleReason(rule));
    return E_BADBASE;
  }
  BaseHeader h = DecodeHeader(buf);
  limits->dwLimitMsgs = h.dwMsgLimit;
  limits->wLimitSkip = static_cast<uint16_t>(h.dwSkipCount);
  limits->wLimitDays = h.wAgeLimit;
  return E_NONE;
}

}  // namespace msgbase
