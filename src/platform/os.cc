#include "platform/os.h"

namespace platform {
namespace {
Os* g_current = nullptr;
}  // namespace

Os& CurrentOs() { return g_current != nullptr ? *g_current : SystemOs(); }

ScopedOs::ScopedOs(Os& os) : previous_(g_current) { g_current = &os; }

ScopedOs::~ScopedOs() { g_current = previous_; }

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
