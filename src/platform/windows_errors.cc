// The Windows platform's errors. Its calls return Win32 codes, tagged apart
// from errnos (win32.h), and this file sorts them into the kinds the code
// above the seam tells apart: a sharing or lock violation is held elsewhere,
// a name that is not there is absent, a file system without byte-range locks
// gives none, no handles or memory is out of resources. Their text is the
// system's own, from FormatMessage. Errnos still come from the fake platform
// and the checks made above the seam; they keep their POSIX kinds and the C
// runtime's texts, so the tests shared by both platforms speak one language.
#include <windows.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/errnos.h"
#include "platform/os.h"
#include "platform/win32.h"

namespace platform {

static_assert(!IsWin32Error(kErrForeignLink) && !IsWin32Error(kErrNotRegular) &&
                  !IsWin32Error(kErrForeignHardLink),
              "the tool's own codes are no Win32 codes");

const int kErrNameTooLong = Win32Error(ERROR_FILENAME_EXCED_RANGE);
const int kErrNoMemory = Win32Error(ERROR_NOT_ENOUGH_MEMORY);
const int kErrNotPermitted = Win32Error(ERROR_ACCESS_DENIED);

namespace {

ErrorKind ClassifyWin32(FileOp op, unsigned long code) {
  switch (code) {
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_NETWORK_ACCESS_DENIED:
      return op == FileOp::kLock ? ErrorKind::kHeld : ErrorKind::kRefused;
    // Another program's open, mapping or lock of the file or its drive.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_DRIVE_LOCKED:
    case ERROR_PATH_BUSY:
    case ERROR_BUSY:
      return ErrorKind::kHeld;
    // Devices and network shares that fail may come back: the file is there.
    case ERROR_NOT_READY:
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_WRITE_FAULT:
    case ERROR_READ_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_NETPATH:
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_BAD_NET_RESP:
    case ERROR_NETWORK_UNREACHABLE:
    case ERROR_SEM_TIMEOUT:
      return ErrorKind::kRefused;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_DELETE_PENDING:  // deleted, only still open elsewhere
      return ErrorKind::kAbsent;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return op == FileOp::kLock ? ErrorKind::kNoLocks : ErrorKind::kOther;
    case ERROR_TOO_MANY_OPEN_FILES:
    case ERROR_SHARING_BUFFER_EXCEEDED:  // the system's table of shared opens
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ErrorKind::kNoResources;
    default:
      return ErrorKind::kOther;
  }
}

// The console shows bytes in its output code page; without a console, the
// OEM page is the one a console will show the redirected text in later, and
// the one DOS tools write squish.cfg's paths in.
UINT ConsolePage() {
  UINT page = GetConsoleOutputCP();
  return page != 0 ? page : CP_OEMCP;
}

std::string InConsolePage(std::wstring_view text) {
  if (text.empty()) return {};
  const UINT page = ConsolePage();
  const int len = static_cast<int>(text.size());
  int n = WideCharToMultiByte(page, 0, text.data(), len, nullptr, 0, nullptr,
                              nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(page, 0, text.data(), len, out.data(), n, nullptr,
                      nullptr);
  return out;
}

// The system's message in the language it picks for this user, on one line:
// each line break inside becomes a blank, the one at its end goes with any
// blanks before it.
std::string SystemText(unsigned long code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER |
                               FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, static_cast<DWORD>(code), 0,
                           reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::wstring text(buf != nullptr ? buf : L"", n);
  LocalFree(buf);
  while (!text.empty() &&
         (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
    text.pop_back();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != L'\r' && text[i] != L'\n') continue;
    size_t end = text.find_first_not_of(L"\r\n", i);
    text.replace(i, end - i, L" ");
  }
  std::string out = InConsolePage(text);
  if (out.empty()) out = "Windows error " + std::to_string(code);
  return out;
}

}  // namespace

ErrorKind ClassifyError(FileOp op, int err) {
  if (IsWin32Error(err)) return ClassifyWin32(op, Win32Code(err));
  return ClassifyErrno(op, err);
}

std::string ErrorText(int err) {
  if (IsWin32Error(err)) return SystemText(Win32Code(err));
  // A folder is refused by the lookup, not the system: the words are the
  // tool's own, as POSIX systems say it, whatever the C runtime's are.
  if (err == EISDIR) return "Is a directory";
  return ErrnoText(err);
}

}  // namespace platform
