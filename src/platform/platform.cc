/*
 * Keeps the installed platform in a global that nested guards stack.
 */
#include "platform/platform.h"

namespace platform {
namespace {
Platform* g_current = nullptr;
}  // namespace

Platform& CurrentPlatform() {
  if (g_current != nullptr) return *g_current;
  static Platform system(SystemOs());
  return system;
}

Os& CurrentOs() { return CurrentPlatform().os(); }

ScopedPlatform::ScopedPlatform(Os& os) : platform_(os), previous_(g_current) {
  g_current = &platform_;
}

// Guards must end in reverse order, or g_current is left at a destroyed platform.
ScopedPlatform::~ScopedPlatform() { g_current = previous_; }

}  // namespace platform
