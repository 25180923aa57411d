/*
 * Moves and closes owned descriptors.
 */
#include "platform/os.h"

namespace platform {

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // Must precede the os_ change, since Reset closes through it.
    Reset();
    os_ = other.os_;
    fd_ = other.Release();
  }
  return *this;
}

void File::Reset() {
  if (fd_ >= 0) os_->Close(fd_);
  fd_ = -1;
}

}  // namespace platform
