// The layer's own state and checks, shared by its modules: the open-area
// list, the allocator hooks, the settings copy and the handle check.
#ifndef ARLIMAT_MSGBASE_LAYER_H_
#define ARLIMAT_MSGBASE_LAYER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "msgbase/api.h"

namespace msgbase {

// Sets apiError and its cause: the file and the system's text for `err`, or
// a short reason of the layer's own.
void FailWith(uint16_t code, std::string_view file, int err);
void FailWith(uint16_t code, std::string_view file, std::string_view reason);

// The path the area's data file was opened by; empty before the open.
inline std::string_view DataPathOf(const SQDATA* sq) {
  return sq->pszDataPath != nullptr ? sq->pszDataPath : "";
}

// Buffers for the names of the base being worked on. One operation follows
// another in the layer's process-wide state, so they stay from call to call
// and a name costs the heap nothing. Each holds its name until the next call
// that sets it.
struct PathBuffers {
  std::string file;       // the base file an open asks for
  std::string data_path;  // the data file as an open opened it
  std::string stat_path;  // the data file's name, stat'ed under the lock
};
PathBuffers& LayerPathBuffers();

// 0 when `ha` is a valid open area; 1 with E_BADHANDLE when not.
int16_t CheckAreaHandle(const AreaHandle* ha);

// 1 when `ha` was found in the open-area list and unlinked; 0 with E_BADARG.
int16_t UnregisterArea(AreaHandle* ha);

// Puts `ha` at the head of the open-area list.
void RegisterArea(AreaHandle* ha);

// The area opened last, or null.
AreaHandle* OpenAreaList();

// Nonzero when the system has byte-range locks, 0 when not. Nothing is
// probed: whether a file system gives them shows at each base's own lock.
uint16_t DetectFileSharing();

// The layer's hooks and its copy of the settings.
const AllocHooks& CurrentAllocHooks();
const ApiInitInfo& LayerSettings();

// The layer's default heap hooks (16-bit sizes widened).
void* DefaultAlloc(uint16_t size);
void DefaultFree(void* block);
void* DefaultRealloc(void* block, uint16_t size);

// Closes an area (slot 1 of AreaOps): 0 when closed, -1 with apiError when not.
int16_t AreaClose(AreaHandle* ha);

}  // namespace msgbase

#endif  // ARLIMAT_MSGBASE_LAYER_H_
