// Pieces of the Windows platform that its files share and its tests reach.
// Included only where _WIN32 is defined.
#ifndef ARLIMAT_PLATFORM_WIN32_H_
#define ARLIMAT_PLATFORM_WIN32_H_

#include <string>
#include <string_view>
#include <vector>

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
// Every spelling a name's bytes may stand for, most likely first and none
// twice: UTF-8 when they are valid UTF-8, then the ANSI and the OEM code
// pages (DOS tools write squish.cfg in the OEM page).
std::vector<std::wstring> WideNames(std::string_view name);

// `path` in the `\\?\` form that lifts the 260-character limit: `/` becomes
// `\`, `.` and `..` are resolved, a relative path is made absolute against
// `cwd`, and a UNC name `\\server\share` becomes `\\?\UNC\server\share`. A
// path already in that form, or in the device form `\\.\`, stays as it is.
std::wstring LongPathForm(std::wstring_view path, std::wstring_view cwd);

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
