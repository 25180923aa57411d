// Pieces of the Windows platform that its files share and its tests reach.
// Included only where _WIN32 is defined.
#ifndef ARLIMAT_PLATFORM_WIN32_H_
#define ARLIMAT_PLATFORM_WIN32_H_

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A Win32 error code as the platform's calls return it: tagged with a bit
// that no errno and no code of the tool's own has, so that ClassifyError and
// ErrorText still take the errnos of the fake platform and of the checks
// above the seam. Never 0, so a failure never reads as success; the
// system's codes stay far below the tag.
inline constexpr int kWin32Tag = 0x40000000;
constexpr int Win32Error(unsigned long code) {
  return kWin32Tag | static_cast<int>(code & 0x3FFFFFFFu);
}
constexpr bool IsWin32Error(int err) { return (err & kWin32Tag) != 0; }
constexpr unsigned long Win32Code(int err) {
  return static_cast<unsigned long>(err & ~kWin32Tag);
}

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
