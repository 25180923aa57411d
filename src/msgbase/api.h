// The records and entry points of the message-base access layer: start-up and
// shutdown, the last-error code, the open-area list and the area handle.
#ifndef ARLIMAT_MSGBASE_API_H_
#define ARLIMAT_MSGBASE_API_H_

#include <cstdint>
#include <string>

namespace msgbase {

// A signed 32-bit offset into a Squish data file.
using FOFS = int32_t;

inline constexpr uint16_t E_NONE = 0;
inline constexpr uint16_t E_BADHANDLE = 1;
inline constexpr uint16_t E_BADBASE = 2;
inline constexpr uint16_t E_NOMEM = 3;
inline constexpr uint16_t E_WRITE = 4;
inline constexpr uint16_t E_NOTFOUND = 5;
inline constexpr uint16_t E_BADARG = 6;
inline constexpr uint16_t E_MSGOPEN = 7;
inline constexpr uint16_t E_NOTLOCKED = 8;
inline constexpr uint16_t E_SHARE = 9;

// The layer's last error. Every failing operation sets it; success leaves it
// alone, except that a Squish open sets E_NONE once its records exist.
extern uint16_t apiError;

// What lies behind apiError, for the tool's word to the sysop: the file
// concerned and why, in the system's words or a short reason of the layer's
// own. Set together with apiError by the calls that fail on a file, cleared
// with it by a Squish open; empty where nothing more is known.
struct ApiErrorCause {
  std::string file;
  std::string reason;
  int err = 0;  // the system's code behind the reason; 0: the layer's own
};
extern ApiErrorCause apiErrorCause;

using AllocFn = void* (*)(uint16_t size);
using FreeFn = void (*)(void* block);
using ReallocFn = void* (*)(void* block, uint16_t size);

struct ApiInitInfo {
  uint16_t wVersion;
  uint16_t wDefaultZone;
  uint16_t
      fSharePresent;  // written by ApiStartup; the caller's value is ignored
  AllocFn pfnAlloc;
  FreeFn pfnFree;
  ReallocFn pfnRealloc;
  AllocFn pfnFarAlloc;
  FreeFn pfnFarFree;
  ReallocFn pfnFarRealloc;
};

// The six hooks every block of the layer goes through.
struct AllocHooks {
  AllocFn pfnAlloc;
  FreeFn pfnFree;
  ReallocFn pfnRealloc;
  AllocFn pfnFarAlloc;
  FreeFn pfnFarFree;
  ReallocFn pfnFarRealloc;
};

inline constexpr uint16_t AREA_MODE_EXISTING = 0;
inline constexpr uint16_t AREA_TYPE_SQUISH = 0x02;
inline constexpr uint16_t AREA_TYPE_ECHO = 0x80;

inline constexpr uint16_t kAreaIdLow = 0x414D;
inline constexpr uint16_t kAreaIdHigh = 0x0201;
inline constexpr uint32_t kAreaId = uint32_t{kAreaIdHigh} << 16 | kAreaIdLow;
inline constexpr uint16_t kIndexId = 0x9fee;
inline constexpr uint16_t kMsgHeaderSize = 238;

struct AreaHandle;
struct SQDATA;

using AreaCloseFn = int16_t (*)(AreaHandle* ha);
// The message layer's operations; in this system each fails safely.
using AreaOpFn = int16_t (*)(AreaHandle* ha);

struct AreaOps {
  AreaCloseFn AreaClose;
  AreaOpFn MessageOpen;
  AreaOpFn MessageClose;
  AreaOpFn MessageRead;
  AreaOpFn MessageWrite;
  AreaOpFn MessageDelete;
  AreaOpFn AreaLockHold;
  AreaOpFn AreaLockRelease;
  AreaOpFn PositionSet;
  AreaOpFn PositionGet;
  AreaOpFn NumberToUid;
  AreaOpFn UidToNumber;
  AreaOpFn WaterMarkGet;
  AreaOpFn WaterMarkSet;
  AreaOpFn TextLengthGet;
  AreaOpFn ControlLengthGet;
  AreaOpFn UidNextGet;
};

struct AreaHandle {
  uint32_t dwAreaId;
  uint16_t cbHandle;
  uint16_t wType;
  uint32_t dwMsgCount;
  uint32_t dwCurrentMsg;
  uint32_t dwHighMsg;
  uint32_t dwWaterMark;
  uint16_t cbMsgHeader;
  uint8_t fEcho;
  AreaOps* pOps;
  SQDATA* apidata;
};

struct IndexHandle {
  uint16_t id;
  AreaHandle* pArea;
  uint32_t dwRecords;
  uint32_t dwFirstChanged;
  uint32_t dwLastChanged;
  uint16_t cLoads;
  uint16_t cSegments;
  void* pSegments;
};

struct SQDATA {
  uint16_t wHeaderLength;
  uint16_t wFrameHeaderLength;
  uint32_t dwLimitMsgs;
  uint16_t wLimitDays;
  uint16_t wLimitSkip;
  uint32_t dwUidCounter;
  FOFS foFirst;
  FOFS foLast;
  FOFS foFreeFirst;
  FOFS foFreeLast;
  FOFS foDataEnd;
  FOFS foCursorNext;
  FOFS foCursorPrev;
  FOFS foCursor;
  uint16_t fHaveExclusive;
  uint16_t cBaseLockHolds;
  uint16_t cAreaLockHolds;
  int hDataFile;
  int hIndexFile;
  AreaHandle* pNextArea;
  void* pOpenMsgs;
  IndexHandle* pIndex;
  // The path the data file was opened by, in a block of its own through the
  // hooks: under the lock it is asked whether it still names the held file.
  char* pszDataPath;
  // Set once a header write succeeded in this open: a failed close of the
  // data file can still lose that write.
  uint16_t fHeaderWritten;
};

// Block sizes travel through the hooks as 16-bit numbers.
static_assert(sizeof(AreaHandle) <= 0xFFFF && sizeof(SQDATA) <= 0xFFFF &&
              sizeof(AreaOps) <= 0xFFFF && sizeof(IndexHandle) <= 0xFFFF);

// Starts the layer with the caller's settings and writes the file-sharing
// result back into `info`. Always 0.
int16_t ApiStartup(ApiInitInfo* info);

// Closes every area still open and empties the open-area list. Always 0.
int16_t ApiShutdown();

// Opens an existing area by its base path (no extension). Null with apiError
// set when it cannot; E_BADARG for a type without AREA_TYPE_SQUISH or a mode
// other than AREA_MODE_EXISTING. The handle is owned by the layer until it is
// closed through pOps->AreaClose.
AreaHandle* AreaOpen(const char* name, uint16_t mode, uint16_t type);

}  // namespace msgbase

#endif  // ARLIMAT_MSGBASE_API_H_
