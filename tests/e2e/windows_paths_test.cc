// Paths as Windows takes them, end to end: a base whose path is longer than
// the 260 characters of the ordinary form, and a squish.cfg written by a DOS
// tool, whose names are in the OEM code page.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32.h"
#include "support/config_dir.h"
#include "support/header_bytes.h"
#include "support/log_stamps.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testing_support::BannerThen;
using testing_support::ConfigDir;
using testing_support::HeaderBytes;
using testing_support::RunResult;

// The test's own file calls, in the long form, since the C runtime's stop
// at 260 characters.
std::wstring Long(const std::string& path) {
  return L"\\\\?\\" + platform::WideName(path);
}

void PutFile(const std::wstring& path, const std::string& bytes) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD done = 0;
  EXPECT_TRUE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()),
                        &done, nullptr));
  CloseHandle(h);
}

std::string GetFile(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "(cannot open)";
  std::string out(1024, '\0');
  DWORD done = 0;
  ::ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &done, nullptr);
  CloseHandle(h);
  out.resize(done);
  return out;
}

TEST(WindowsLongPaths, BaseBeyond260CharactersIsReset) {
  ConfigDir dir;
  std::string folder = dir.path();
  std::vector<std::wstring> made;
  while (folder.size() < 300) {
    folder += "\\" + std::string(40, 'f') + std::to_string(made.size());
    made.push_back(Long(folder));
    ASSERT_TRUE(CreateDirectoryW(made.back().c_str(), nullptr))
        << GetLastError();
  }
  const std::string base = folder + "\\long";
  ASSERT_GT(base.size(), 260u);
  PutFile(Long(base + ".sqd"), HeaderBytes().Messages(3).MaxMsgs(100).Bytes());
  PutFile(Long(base + ".sqi"), "");
  dir.Config("EchoArea L " + base + " -$M500\n");

  RunResult r = dir.Run();
  EXPECT_TRUE(r.ExitedWith(0)) << testing_support::Describe(r);
  std::string shown = base;
  for (char& c : shown)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  EXPECT_EQ(r.out, BannerThen("   " + shown + "\n"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(GetFile(Long(base + ".sqd")),
            HeaderBytes().Messages(3).MaxMsgs(500).Bytes());

  DeleteFileW(Long(base + ".sqd").c_str());
  DeleteFileW(Long(base + ".sqi").c_str());
  for (auto it = made.rbegin(); it != made.rend(); ++it)
    RemoveDirectoryW(it->c_str());
}

// The OEM page's byte for a letter that the ANSI page reads as another
// character: the base is found by its OEM spelling.
TEST(WindowsCodePages, NameInTheOemCodePageFindsItsBase) {
  const char oem_byte = '\x82';  // é in 437 and 850, a quote mark in 1252
  wchar_t as_oem = 0, as_ansi = 0;
  MultiByteToWideChar(CP_OEMCP, 0, &oem_byte, 1, &as_oem, 1);
  MultiByteToWideChar(CP_ACP, 0, &oem_byte, 1, &as_ansi, 1);
  ASSERT_NE(as_oem, as_ansi) << "pages " << GetOEMCP() << " and " << GetACP();

  ConfigDir dir;
  const std::wstring base =
      Long(dir.path()) + L"\\caf" + std::wstring(1, as_oem);
  PutFile(base + L".sqd", HeaderBytes().Messages(2).MaxMsgs(100).Bytes());
  PutFile(base + L".sqi", "");
  dir.Config("LOGFILE arlimat.log\nEchoArea C caf" + std::string(1, oem_byte) +
             " -$M500\n");

  RunResult r = dir.Run({"-R"});
  EXPECT_TRUE(r.ExitedWith(0)) << testing_support::Describe(r);
  EXPECT_EQ(r.out, BannerThen("   CAF" + std::string(1, oem_byte) +
                              "\n      Skipmsg = 0, maxmsg = 100, days = 0\n"));
  EXPECT_EQ(r.err, "");

  r = dir.Run();
  EXPECT_TRUE(r.ExitedWith(0)) << testing_support::Describe(r);
  EXPECT_EQ(GetFile(base + L".sqd"),
            HeaderBytes().Messages(2).MaxMsgs(500).Bytes());
}

}  // namespace
