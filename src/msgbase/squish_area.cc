#include "msgbase/squish_area.h"

#include <cstring>
#include <string>
#include <utility>

#include "msgbase/base_lock.h"
#include "msgbase/header.h"
#include "msgbase/header_io.h"
#include "msgbase/index_handle.h"
#include "msgbase/layer.h"
#include "msgbase/layer_errors.h"
#include "msgbase/limits.h"
#include "platform/names.h"
#include "platform/os.h"

namespace msgbase {
namespace {

// The message layer's operations are not part of this tool: each refuses.
int16_t NotSupported(AreaHandle*) {
  apiError = E_BADARG;
  return -1;
}

constexpr AreaOps kSquishOps = {
    AreaClose,    NotSupported, NotSupported, NotSupported, NotSupported,
    NotSupported, NotSupported, NotSupported, NotSupported, NotSupported,
    NotSupported, NotSupported, NotSupported, NotSupported, NotSupported,
    NotSupported, NotSupported};

void* AllocBlock(size_t size) {
  return CurrentAllocHooks().pfnAlloc(static_cast<uint16_t>(size));
}
void FreeBlock(void* block) {
  if (block != nullptr) CurrentAllocHooks().pfnFree(block);
}

AreaHandle* NewAreaHandle(uint16_t type) {
  auto* ha = static_cast<AreaHandle*>(AllocBlock(sizeof(AreaHandle)));
  if (ha == nullptr) return nullptr;
  std::memset(ha, 0, sizeof *ha);
  ha->dwAreaId = kAreaId;
  ha->cbHandle = static_cast<uint16_t>(sizeof(AreaHandle));
  ha->wType = static_cast<uint16_t>(type & ~AREA_TYPE_ECHO);
  ha->fEcho = (type & AREA_TYPE_ECHO) != 0 ? 1 : 0;
  return ha;
}

// One base file, opened as `access` asks, its name as opened in `*path`
// (which may be null for an update). Looking only, read permission comes
// from the open itself and write permission from the system's word.
uint16_t OpenBaseFile(std::string_view name, BaseAccess access,
                      platform::File* file, std::string* path) {
  const platform::OpenMode mode = access == BaseAccess::kUpdate
                                      ? platform::OpenMode::kReadWriteExisting
                                      : platform::OpenMode::kReadOnly;
  platform::IoResult r = platform::OpenByName(name, mode, {}, path);
  if (!r.ok()) {
    const uint16_t code = LayerError(BaseStep::kOpen, r.err);
    FailWith(code, name, r.err);
    return code;
  }
  platform::File opened(static_cast<int>(r.value));
  if (access == BaseAccess::kLookOnly) {
    if (int err = platform::CurrentOs().WriteAccess(*path); err != 0) {
      FailWith(E_NOTFOUND, *path, err);
      return E_NOTFOUND;
    }
  }
  *file = std::move(opened);
  return E_NONE;
}

// Blocks come in 16-bit sizes; no system this builds for opens a longer
// path, so one that does not fit is refused as the system refuses such names.
char* KeepPath(std::string_view path) {
  if (path.size() >= 0xFFFF) {
    FailWith(E_NOTFOUND, path, platform::kErrNameTooLong);
    return nullptr;
  }
  auto* block = static_cast<char*>(AllocBlock(path.size() + 1));
  if (block == nullptr) {
    FailWith(E_NOMEM, path, "out of memory");
    return nullptr;
  }
  std::memcpy(block, path.data(), path.size());
  block[path.size()] = '\0';
  return block;
}

int RewindArea(AreaHandle* ha) {
  SQDATA* sq = ha->apidata;
  sq->foCursorNext = sq->foFirst;
  sq->foCursorPrev = 0;
  sq->foCursor = 0;
  ha->dwCurrentMsg = 0;
  ha->cbMsgHeader = kMsgHeaderSize;
  return 1;
}

int OpenExistingArea(AreaHandle* ha, const char* name) {
  BaseFiles files;
  uint8_t buf[kHeaderSize];
  if (OpenBase(name, BaseAccess::kUpdate, &files, buf) != E_NONE) return 0;
  SQDATA* sq = ha->apidata;
  sq->pszDataPath = KeepPath(files.data_path);
  if (sq->pszDataPath == nullptr) return 0;
  sq->hDataFile = files.data.Release();
  sq->hIndexFile = files.index.Release();
  HeaderToMemory(ha, buf);
  RewindArea(ha);
  return 1;
}

// No message is ever opened through this tool, so there is nothing to close.
int CloseOpenMessages(AreaHandle* ha) {
  return ha->apidata->pOpenMsgs == nullptr ? 1 : 0;
}

void FreeBlocks(AreaHandle* ha) {
  FreeBlock(ha->pOps);
  if (ha->apidata != nullptr) FreeBlock(ha->apidata->pszDataPath);
  FreeBlock(ha->apidata);
  FreeBlock(ha);
}

}  // namespace

uint16_t OpenBase(std::string_view name, BaseAccess access, BaseFiles* files,
                  uint8_t* buf) {
  BaseFiles opened;
  // Both names in one buffer: the index's differs only in its extension.
  PathBuffers& paths = LayerPathBuffers();
  std::string& file = paths.file;
  file.assign(name).append(".sqd");
  if (uint16_t code =
          OpenBaseFile(file, access, &opened.data, &paths.data_path))
    return code;
  opened.data_path = paths.data_path;
  file.replace(file.size() - 3, 3, "sqi");
  // An update never names the index file again.
  std::string index_path;
  if (uint16_t code =
          OpenBaseFile(file, access, &opened.index,
                       access == BaseAccess::kUpdate ? nullptr : &index_path))
    return code;
  if (!LoadHeaderFrom(opened.data.fd(), opened.data_path, buf)) return apiError;
  int rule = 0;
  if (!CheckHeader(buf, &rule)) {
    FailWith(E_BADBASE, opened.data_path, BrokenRuleReason(rule));
    return E_BADBASE;
  }
  *files = std::move(opened);
  return E_NONE;
}

const AreaOps& SquishOps() { return kSquishOps; }

AreaHandle* OpenSquishArea(const char* name, uint16_t mode, uint16_t type) {
  if (name == nullptr) {
    FailWith(E_BADARG, "", "no base path");
    return nullptr;
  }
  AreaHandle* ha = NewAreaHandle(type);
  if (ha == nullptr) {
    FailWith(E_NOMEM, name, "out of memory");
    return nullptr;
  }
  ha->apidata = static_cast<SQDATA*>(AllocBlock(sizeof(SQDATA)));
  if (ha->apidata != nullptr) {
    std::memset(ha->apidata, 0, sizeof(SQDATA));
    ha->apidata->hDataFile = -1;
    ha->apidata->hIndexFile = -1;
    ha->pOps = static_cast<AreaOps*>(AllocBlock(sizeof(AreaOps)));
  }
  if (ha->pOps != nullptr) {
    *ha->pOps = kSquishOps;
    ha->apidata->pIndex = NewIndexHandle(ha);
  }
  if (ha->apidata == nullptr || ha->pOps == nullptr ||
      ha->apidata->pIndex == nullptr) {
    FailWith(E_NOMEM, name, "out of memory");
    FreeBlocks(ha);
    return nullptr;
  }
  apiError = E_NONE;
  apiErrorCause = {};
  if (mode != AREA_MODE_EXISTING || !OpenExistingArea(ha, name)) {
    if (mode != AREA_MODE_EXISTING) apiError = E_BADARG;
    FreeIndexHandle(ha->apidata->pIndex);
    FreeBlocks(ha);
    return nullptr;
  }
  RegisterArea(ha);
  return ha;
}

int HeaderToMemory(AreaHandle* ha, const uint8_t* buf) {
  BaseHeader h = DecodeHeader(buf);
  SQDATA* sq = ha->apidata;
  sq->wHeaderLength = h.cbHeader;
  sq->wFrameHeaderLength = h.cbFrameHeader;
  const AreaLimits limits = HeldLimits(h);
  sq->wLimitSkip = limits.wLimitSkip;
  sq->dwLimitMsgs = limits.dwLimitMsgs;
  sq->wLimitDays = limits.wLimitDays;
  sq->dwUidCounter = h.dwNextId;
  sq->foFirst = h.foFirstFrame;
  sq->foLast = h.foLastFrame;
  sq->foFreeFirst = h.foFreeFrame;
  sq->foFreeLast = h.foLastFreeFrame;
  sq->foDataEnd = h.foEndOfFile;
  ha->dwMsgCount = h.dwMsgCount;
  // The highest number comes from the count, not from dwHighMsg.
  ha->dwHighMsg = h.dwMsgCount;
  ha->dwWaterMark = h.dwWaterMark;
  return 1;
}

int MemoryToHeader(const AreaHandle* ha, uint8_t* buf) {
  const SQDATA* sq = ha->apidata;
  BaseHeader h;  // every field not set below stays zero
  h.cbHeader = sq->wHeaderLength;
  h.cbFrameHeader = sq->wFrameHeaderLength;
  h.dwSkipCount = sq->wLimitSkip;
  h.dwMsgLimit = sq->dwLimitMsgs;
  h.wAgeLimit = sq->wLimitDays;
  h.dwNextId = sq->dwUidCounter;
  h.foFirstFrame = sq->foFirst;
  h.foLastFrame = sq->foLast;
  h.foFreeFrame = sq->foFreeFirst;
  h.foLastFreeFrame = sq->foFreeLast;
  h.foEndOfFile = sq->foDataEnd;
  h.dwMsgCount = ha->dwMsgCount;
  h.dwHighMsg = ha->dwHighMsg;
  h.dwWaterMark = ha->dwWaterMark;
  std::memset(buf, 0, kHeaderSize);
  EncodeHeader(h, buf);
  return 1;
}

int CloseBaseFiles(AreaHandle* ha) {
  SQDATA* sq = ha->apidata;
  platform::Os& os = platform::CurrentOs();
  int err = 0;
  if (sq->hDataFile >= 0) err = os.Close(sq->hDataFile);
  if (sq->hIndexFile >= 0) os.Close(sq->hIndexFile);
  sq->hDataFile = -1;
  sq->hIndexFile = -1;
  return err;
}

int16_t AreaClose(AreaHandle* ha) {
  if (CheckAreaHandle(ha) != 0) return -1;
  if (!CloseOpenMessages(ha)) {
    apiError = E_MSGOPEN;
    return -1;
  }
  SQDATA* sq = ha->apidata;
  if (sq->fHaveExclusive) LeaveExclusive(ha);
  // cAreaLockHolds belongs to the message layer's area lock; it stays 0 here.
  FreeIndexHandle(sq->pIndex);
  sq->pIndex = nullptr;
  // Network file systems report a failed write at the close: the header
  // written in this open may not have reached the file. The area is closed
  // all the same.
  int err = CloseBaseFiles(ha);
  if (err != 0 && sq->fHeaderWritten)
    FailWith(LayerError(BaseStep::kClose, err), DataPathOf(sq), err);
  UnregisterArea(ha);
  ha->dwAreaId = 0;
  FreeBlocks(ha);
  return 0;
}

}  // namespace msgbase
