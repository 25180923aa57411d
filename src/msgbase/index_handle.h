#ifndef ARLIMAT_MSGBASE_INDEX_HANDLE_H_
#define ARLIMAT_MSGBASE_INDEX_HANDLE_H_

#include "msgbase/api.h"

namespace msgbase {

// A new index handle for `ha` from pfnAlloc, or null when memory is short.
IndexHandle* NewIndexHandle(AreaHandle* ha);

// Releases the handle; 1 when freed. An id that is not the index id means the
// layer's own bookkeeping is broken, and the program stops.
int FreeIndexHandle(IndexHandle* ix);

}  // namespace msgbase

#endif  // ARLIMAT_MSGBASE_INDEX_HANDLE_H_
