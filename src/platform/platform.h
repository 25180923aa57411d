// The one object a run reaches its system through: the Os, and the folders
// as this run lists them. One scoped guard installs it; everything that
// opens a file by name or asks the clock goes through the installed one.
#ifndef ARLIMAT_PLATFORM_PLATFORM_H_
#define ARLIMAT_PLATFORM_PLATFORM_H_

#include "platform/names.h"
#include "platform/os.h"

namespace platform {

class Platform {
 public:
  explicit Platform(Os& os) : os_(os) {}
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  Os& os() const { return os_; }
  NameLookup& names() { return names_; }

 private:
  Os& os_;
  NameLookup names_;
};

// The platform installed now; with none, the real system with one lookup
// kept for the whole process.
Platform& CurrentPlatform();

// Makes a platform of `os` with a lookup of its own (no folder listed yet)
// and installs it for its lifetime.
class ScopedPlatform {
 public:
  explicit ScopedPlatform(Os& os = SystemOs());
  ~ScopedPlatform();
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

  Platform& platform() { return platform_; }

 private:
  Platform platform_;
  Platform* previous_;
};

}  // namespace platform

#endif  // ARLIMAT_PLATFORM_PLATFORM_H_
