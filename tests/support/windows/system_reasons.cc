#include <windows.h>

#include <string>

#include "support/cause_lines.h"
#include "support/windows/system_message.h"

namespace testing_support {

std::string SystemMessage(unsigned long code) {
  wchar_t buf[1024];
  DWORD n =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, static_cast<DWORD>(code), 0, buf, 1024, nullptr);
  // On failure `n` is 0, which gives an empty text.
  std::wstring text(buf, n);
  while (!text.empty() &&
         (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
    text.pop_back();
  UINT page = GetConsoleOutputCP() != 0 ? GetConsoleOutputCP() : CP_OEMCP;
  char out[4096];
  int len =
      WideCharToMultiByte(page, 0, text.data(), static_cast<int>(text.size()),
                          out, sizeof out, nullptr, nullptr);
  // The length was passed explicitly, so `out` has no terminating NUL and `len` alone bounds it; 0
  // means failure or an empty text.
  return std::string(out, static_cast<size_t>(len > 0 ? len : 0));
}

std::string ReasonFor(SystemFailure failure) {
  switch (failure) {
    case SystemFailure::kNoFile:
      return SystemMessage(ERROR_FILE_NOT_FOUND);
    case SystemFailure::kNoFolder:
      return SystemMessage(ERROR_PATH_NOT_FOUND);
    case SystemFailure::kDenied:
      return SystemMessage(ERROR_ACCESS_DENIED);
    case SystemFailure::kInUse:
      return SystemMessage(ERROR_SHARING_VIOLATION);
  }
  return {};
}

const bool kNamesAsWritten = true;

std::string AsShown(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

}  // namespace testing_support
