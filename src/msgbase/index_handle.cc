#include "msgbase/index_handle.h"

#include <cstdio>
#include <cstdlib>

#include "msgbase/layer.h"

namespace msgbase {

IndexHandle* NewIndexHandle(AreaHandle* ha) {
  auto* ix = static_cast<IndexHandle*>(
      CurrentAllocHooks().pfnAlloc(static_cast<uint16_t>(sizeof(IndexHandle))));
  if (ix == nullptr) return nullptr;
  // The block is not cleared: dwRecords and pSegments are set by whoever
  // loads the index, and nothing reads them before that.
  ix->id = kIndexId;
  ix->pArea = ha;
  ix->dwFirstChanged = 0xFFFFFFFFu;
  ix->dwLastChanged = 0xFFFFFFFFu;
  ix->cLoads = 0;
  ix->cSegments = 0;
  return ix;
}

int FreeIndexHandle(IndexHandle* ix) {
  if (ix == nullptr || ix->id != kIndexId) {
    std::fputs("arlimat: internal error: bad index handle\n", stderr);
    std::abort();
  }
  // cLoads is never raised here: nothing loads the index, so nothing is
  // written back.
  ix->id = 0;
  CurrentAllocHooks().pfnFree(ix);
  return 1;
}

}  // namespace msgbase
