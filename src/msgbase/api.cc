#include "msgbase/api.h"

#include <cstdlib>
#include <cstring>

#include "msgbase/layer.h"
#include "msgbase/squish_area.h"
#include "platform/os.h"

namespace msgbase {

uint16_t apiError = E_NONE;
ApiErrorCause apiErrorCause;

namespace {

AllocHooks g_hooks = {DefaultAlloc, DefaultFree, DefaultRealloc,
                      DefaultAlloc, DefaultFree, DefaultRealloc};
ApiInitInfo g_settings = {};
AreaHandle* g_open_areas = nullptr;

// A null hook keeps the slot's current function, which after an earlier start may be that caller's
// hook rather than the default.
template <typename Fn>
void TakeHook(Fn* slot, Fn given) {
  if (given != nullptr) *slot = given;
}

void CloseAllAreas() {
  AreaHandle* ha = g_open_areas;
  while (ha != nullptr) {
    // The link is read first, because the handle must not be touched once AreaClose has had it.
    AreaHandle* next = ha->apidata->pNextArea;
    AreaClose(ha);
    ha = next;
  }
  g_open_areas = nullptr;
}

}  // namespace

uint16_t DetectFileSharing() {
  return platform::CurrentOs().RecordLocksWork() ? 1 : 0;
}

void* DefaultAlloc(uint16_t size) { return std::malloc(size_t{size}); }
void DefaultFree(void* block) { std::free(block); }
void* DefaultRealloc(void* block, uint16_t size) {
  return std::realloc(block, size_t{size});
}

int16_t ApiStartup(ApiInitInfo* info) {
  std::memset(&g_settings, 0, sizeof g_settings);
  g_settings = *info;
  uint16_t share = DetectFileSharing();
  info->fSharePresent = share;
  g_settings.fSharePresent = share;
  // Version 0 ends the start here: settings and sharing result are stored, but the hooks given are
  // not taken.
  if (g_settings.wVersion == 0) return 0;
  TakeHook(&g_hooks.pfnAlloc, g_settings.pfnAlloc);
  TakeHook(&g_hooks.pfnFree, g_settings.pfnFree);
  TakeHook(&g_hooks.pfnRealloc, g_settings.pfnRealloc);
  TakeHook(&g_hooks.pfnFarAlloc, g_settings.pfnFarAlloc);
  TakeHook(&g_hooks.pfnFarFree, g_settings.pfnFarFree);
  TakeHook(&g_hooks.pfnFarRealloc, g_settings.pfnFarRealloc);
  return 0;
}

int16_t ApiShutdown() {
  CloseAllAreas();
  return 0;
}

AreaHandle* AreaOpen(const char* name, uint16_t mode, uint16_t type) {
  // Other area types and creation belong to the message layer, not here.
  if ((type & AREA_TYPE_SQUISH) == 0 || mode != AREA_MODE_EXISTING) {
    FailWith(E_BADARG, name != nullptr ? name : "",
             "not an existing Squish area");
    return nullptr;
  }
  return OpenSquishArea(name, mode, type);
}

void FailWith(uint16_t code, std::string_view file, std::string_view reason) {
  apiError = code;
  apiErrorCause.file.assign(file);
  apiErrorCause.reason.assign(reason);
  apiErrorCause.err = 0;
}

void FailWith(uint16_t code, std::string_view file, int err) {
  FailWith(code, file, platform::ErrorText(err));
  apiErrorCause.err = err;
}

// Returns 1 for a bad handle and 0 for a good one, and leaves apiErrorCause as it was.
int16_t CheckAreaHandle(const AreaHandle* ha) {
  if (ha == nullptr || (ha->dwAreaId & 0xFFFF) != kAreaIdLow ||
      (ha->dwAreaId >> 16) != kAreaIdHigh) {
    apiError = E_BADHANDLE;
    return 1;
  }
  return 0;
}

void RegisterArea(AreaHandle* ha) {
  ha->apidata->pNextArea = g_open_areas;
  g_open_areas = ha;
}

int16_t UnregisterArea(AreaHandle* ha) {
  if (g_open_areas == nullptr) {
    apiError = E_BADARG;
    return 0;
  }
  // The head has no predecessor to relink, so it is handled apart from the search below.
  if (g_open_areas == ha) {
    g_open_areas = ha->apidata->pNextArea;
    return 1;
  }
  for (AreaHandle* cur = g_open_areas; cur != nullptr;
       cur = cur->apidata->pNextArea) {
    if (cur->apidata->pNextArea == ha) {
      cur->apidata->pNextArea = ha->apidata->pNextArea;
      return 1;
    }
  }
  apiError = E_BADARG;
  return 0;
}

AreaHandle* OpenAreaList() { return g_open_areas; }
PathBuffers& LayerPathBuffers() {
  static PathBuffers buffers;
  return buffers;
}
const AllocHooks& CurrentAllocHooks() { return g_hooks; }
const ApiInitInfo& LayerSettings() { return g_settings; }

}  // namespace msgbase
