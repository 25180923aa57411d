// How the Windows platform spells a path for the system. A path in the
// `\\?\` form is taken as it stands, up to the file system's own limit of
// about 32767 characters, where the ordinary form stops at 260; that form
// does no resolving of its own, so separators, `.` and `..` are resolved
// here first. A name's bytes may come from any of three code pages: UTF-8,
// the ANSI page and, for a squish.cfg written by DOS tools, the OEM page.
// The `\\?\` form would also make a file of a DOS device name (`NUL`,
// `COM1.LOG`), one that Explorer cannot delete; such a name stands for its
// device instead, as in the ordinary form, and the device counts as absent.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32.h"

namespace platform {

namespace {

bool IsSlash(wchar_t c) { return c == L'\\' || c == L'/'; }

bool HasDrive(std::wstring_view p) {
  return p.size() >= 2 && p[1] == L':' &&
         ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z'));
}

bool IsUnc(std::wstring_view p) {
  return p.size() >= 2 && IsSlash(p[0]) && IsSlash(p[1]);
}

// The path made absolute against `cwd`: a rooted path takes the drive of
// `cwd`, a drive-relative one (`D:x`) the folder `cwd` when it is on that
// drive and the drive's root otherwise.
std::wstring Absolute(std::wstring_view path, std::wstring_view cwd) {
  if (IsUnc(path)) return std::wstring(path);
  if (HasDrive(path)) {
    if (path.size() > 2 && IsSlash(path[2])) return std::wstring(path);
    bool same = HasDrive(cwd) && (cwd[0] | 0x20) == (path[0] | 0x20);
    std::wstring base =
        same ? std::wstring(cwd) : std::wstring(path.substr(0, 2));
    return base + L'\\' + std::wstring(path.substr(2));
  }
  if (!path.empty() && IsSlash(path[0])) {
    // The root of the drive or share of `cwd`.
    std::wstring_view root = cwd.substr(0, HasDrive(cwd) ? 2 : 0);
    if (IsUnc(cwd)) {
      size_t share = cwd.find_first_of(L"\\/", 2);
      if (share != std::wstring_view::npos)
        share = cwd.find_first_of(L"\\/", share + 1);
      root = cwd.substr(0, share);
    }
    return std::wstring(root) + std::wstring(path);
  }
  // Without a current folder the system resolves the name as it stands.
  if (cwd.empty()) return std::wstring(path);
  return std::wstring(cwd) + L'\\' + std::wstring(path);
}

wchar_t Upper(wchar_t c) { return c >= L'a' && c <= L'z' ? c - 32 : c; }

// The device a last component names, as the ordinary form reads it: the
// part before its first dot, less trailing blanks, is a device name of DOS
// in any case. Empty when it names none.
std::wstring DeviceOf(std::wstring_view comp) {
  std::wstring_view stem = comp.substr(0, comp.find(L'.'));
  while (!stem.empty() && stem.back() == L' ') stem.remove_suffix(1);
  std::wstring up;
  for (wchar_t c : stem) up += Upper(c);
  for (const wchar_t* name : {L"CON", L"PRN", L"AUX", L"NUL"})
    if (up == name) return up;
  if (up.size() == 4 &&
      (up.compare(0, 3, L"COM") == 0 || up.compare(0, 3, L"LPT") == 0) &&
      up[3] >= L'1' && up[3] <= L'9')
    return up;
  return {};
}

}  // namespace

std::wstring LongPathForm(std::wstring_view path, std::wstring_view cwd) {
  if (path.empty()) return {};
  if (path.substr(0, 4) == L"\\\\?\\" || path.substr(0, 4) == L"\\\\.\\")
    return std::wstring(path);
  const std::wstring whole = Absolute(path, cwd);
  std::wstring_view rest = whole;
  std::wstring out;
  size_t keep = 0;  // components of the root that `..` never climbs past
  if (IsUnc(rest)) {
    out = L"\\\\?\\UNC";
    rest.remove_prefix(2);
    keep = 2;
  } else if (HasDrive(rest)) {
    out = L"\\\\?\\";
    out.append(rest.substr(0, 2));
    rest.remove_prefix(2);
  } else {
    return whole;  // no root to stand on: left to the system
  }
  std::vector<std::wstring_view> comps;
  while (!rest.empty()) {
    size_t end = 0;
    while (end < rest.size() && !IsSlash(rest[end])) ++end;
    std::wstring_view comp = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    if (comp.empty() || comp == L".") continue;
    if (comp == L".." && comps.size() > keep) {
      comps.pop_back();
      continue;
    }
    if (comp == L"..") continue;
    comps.push_back(comp);
  }
  if (!comps.empty()) {
    std::wstring device = DeviceOf(comps.back());
    if (!device.empty()) return L"\\\\.\\" + device;
  }
  for (std::wstring_view comp : comps) {
    out += L'\\';
    out.append(comp);
  }
  if (comps.empty() && keep == 0) out += L'\\';
  return out;
}

std::vector<std::wstring> WideNames(std::string_view name) {
  std::vector<std::wstring> out;
  if (name.empty()) return {std::wstring()};
  int len = static_cast<int>(name.size());
  struct Page {
    UINT page;
    DWORD flags;
  };
  // Valid UTF-8 is taken for UTF-8 first; the single-byte pages convert any
  // bytes at all.
  const Page pages[] = {
      {CP_UTF8, MB_ERR_INVALID_CHARS}, {CP_ACP, 0}, {CP_OEMCP, 0}};
  for (const Page& p : pages) {
    int n = MultiByteToWideChar(p.page, p.flags, name.data(), len, nullptr, 0);
    if (n <= 0) continue;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(p.page, p.flags, name.data(), len, wide.data(), n);
    bool seen = false;
    for (const std::wstring& w : out) seen = seen || w == wide;
    if (!seen) out.push_back(std::move(wide));
  }
  return out;
}

}  // namespace platform
