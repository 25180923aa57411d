#include "platform/os.h"

#include "platform/names.h"

namespace platform {
namespace {
Os* g_current = nullptr;
}  // namespace

Os& CurrentOs() { return g_current != nullptr ? *g_current : SystemOs(); }

// The cache is dropped while the Os that filled it is still current, so its
// descriptors go back to the Os they came from.
ScopedOs::ScopedOs(Os& os) : previous_(g_current) {
  ForgetCachedNames();
  g_current = &os;
}

ScopedOs::~ScopedOs() {
  ForgetCachedNames();
  g_current = previous_;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Reset();
    fd_ = other.Release();
  }
  return *this;
}

void File::Reset() {
  if (fd_ >= 0) CurrentOs().Close(fd_);
  fd_ = -1;
}

}  // namespace platform
