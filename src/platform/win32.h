// Pieces of the Windows platform that its files share and its tests reach.
// Included only where _WIN32 is defined.
#ifndef ARLIMAT_PLATFORM_WIN32_H_
#define ARLIMAT_PLATFORM_WIN32_H_

#include <string>
#include <string_view>

namespace platform {

// The errno that stands for a Win32 error code. The layer tells two classes
// apart, and this is where a Win32 error joins one: access denied, sharing
// and lock violations, network and device errors become errnos the layer
// takes for "held elsewhere" (a lock violation is EAGAIN, as a held record
// lock is on POSIX); names that are not there become ENOENT; a file system
// that has no byte-range locks gives ENOTSUP; everything else EINVAL.
int ErrnoFromWin32(unsigned long err);

// Names are bytes: valid UTF-8 is taken as UTF-8, anything else in the ANSI
// code page, as the `A` calls would take it.
std::wstring WideName(std::string_view name);
// The UTF-8 bytes of a name the system gives.
std::string NarrowName(std::wstring_view name);

// A manual-reset event that is set once a stop is asked for; waits that a
// stop cuts short wait on it.
void* StopEvent();

// The handler CatchStopSignals installs for console events (Ctrl-C 2,
// Ctrl-Break 21, a console close 1, as StopSignal then gives); TRUE when it
// took the event. A console close does not return: the run ends first.
int OnConsoleEvent(unsigned long event);

}  // namespace platform

#endif  // ARLIMAT_PLATFORM_WIN32_H_
