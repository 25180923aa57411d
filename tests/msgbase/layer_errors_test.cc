#include "msgbase/layer_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "msgbase/api.h"

namespace msgbase {
namespace {

// One table for every operation: each errno the classifier names, at each
// operation, and a few it does not name, which take the operation's default.
TEST(LayerErrorTest, EachOperationMapsTheSystemsErrors) {
  struct Case {
    const char* name;
    int err;
    uint16_t open, read, look, lock, close;
  };
  const Case cases[] = {
      {"EBUSY", EBUSY, E_SHARE, E_SHARE, E_SHARE, E_SHARE, E_WRITE},
      {"ETXTBSY", ETXTBSY, E_SHARE, E_SHARE, E_SHARE, E_SHARE, E_WRITE},
      {"EAGAIN", EAGAIN, E_SHARE, E_SHARE, E_SHARE, E_SHARE, E_WRITE},
      {"EWOULDBLOCK", EWOULDBLOCK, E_SHARE, E_SHARE, E_SHARE, E_SHARE, E_WRITE},
      {"EMFILE", EMFILE, E_NOMEM, E_NOMEM, E_NOMEM, E_SHARE, E_WRITE},
      {"ENFILE", ENFILE, E_NOMEM, E_NOMEM, E_NOMEM, E_SHARE, E_WRITE},
      {"ENOMEM", ENOMEM, E_NOMEM, E_NOMEM, E_NOMEM, E_SHARE, E_WRITE},
      {"ENOENT", ENOENT, E_NOTFOUND, E_BADBASE, E_BADBASE, E_SHARE, E_WRITE},
      {"EACCES", EACCES, E_NOTFOUND, E_SHARE, E_BADBASE, E_SHARE, E_WRITE},
      {"EPERM", EPERM, E_NOTFOUND, E_SHARE, E_BADBASE, E_SHARE, E_WRITE},
      {"EIO", EIO, E_NOTFOUND, E_SHARE, E_BADBASE, E_SHARE, E_WRITE},
      {"ENXIO", ENXIO, E_NOTFOUND, E_SHARE, E_BADBASE, E_SHARE, E_WRITE},
      {"ENODEV", ENODEV, E_NOTFOUND, E_SHARE, E_BADBASE, E_SHARE, E_WRITE},
#ifdef ESTALE
      {"ESTALE", ESTALE, E_NOTFOUND, E_SHARE, E_BADBASE, E_SHARE, E_WRITE},
#endif
      {"ETIMEDOUT", ETIMEDOUT, E_NOTFOUND, E_SHARE, E_BADBASE, E_SHARE,
       E_WRITE},
      {"ENOLCK", ENOLCK, E_NOTFOUND, E_SHARE, E_BADBASE, E_SHARE, E_WRITE},
      {"ENOTCONN", ENOTCONN, E_NOTFOUND, E_SHARE, E_BADBASE, E_SHARE, E_WRITE},
#ifdef EREMOTEIO
      {"EREMOTEIO", EREMOTEIO, E_NOTFOUND, E_SHARE, E_BADBASE, E_SHARE,
       E_WRITE},
#endif
      {"ELOOP", ELOOP, E_NOTFOUND, E_BADBASE, E_BADBASE, E_SHARE, E_WRITE},
      {"EISDIR", EISDIR, E_NOTFOUND, E_BADBASE, E_BADBASE, E_SHARE, E_WRITE},
      {"EINVAL", EINVAL, E_NOTFOUND, E_BADBASE, E_BADBASE, E_SHARE, E_WRITE},
      {"EBADF", EBADF, E_NOTFOUND, E_BADBASE, E_BADBASE, E_SHARE, E_WRITE},
      {"ENOSPC", ENOSPC, E_NOTFOUND, E_BADBASE, E_BADBASE, E_SHARE, E_WRITE},
      {"EINTR", EINTR, E_NOTFOUND, E_BADBASE, E_BADBASE, E_SHARE, E_WRITE},
      {"EOPNOTSUPP", EOPNOTSUPP, E_NOTFOUND, E_BADBASE, E_BADBASE, E_SHARE,
       E_WRITE},
      {"no error: a short read", 0, E_NOTFOUND, E_BADBASE, E_NONE, E_SHARE,
       E_WRITE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LayerError(BaseStep::kOpen, c.err), c.open);
    EXPECT_EQ(LayerError(BaseStep::kRead, c.err), c.read);
    EXPECT_EQ(LayerError(BaseStep::kLook, c.err), c.look);
    EXPECT_EQ(LayerError(BaseStep::kLock, c.err), c.lock);
    EXPECT_EQ(LayerError(BaseStep::kClose, c.err), c.close);
    EXPECT_EQ(LayerError(BaseStep::kWrite, c.err), E_WRITE);
  }
}

}  // namespace
}  // namespace msgbase
