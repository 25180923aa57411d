// How the Windows platform spells paths for the system: the long form and
// the code pages a name's bytes are tried in.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/win32.h"

namespace platform {
namespace {

TEST(WindowsLongPathForm, ResolvesAndPrefixesEveryKindOfPath) {
  struct Case {
    const wchar_t* name;
    const wchar_t* path;
    // Rows with a full path give an unrelated folder here, so a result that wrongly took its drive
    // or share from it would differ from want.
    const wchar_t* cwd;
    // Compared exactly, case included: "con" must come back as \\.\CON, and Com1.log as \\.\COM1
    // without its extension.
    const wchar_t* want;
  } cases[] = {
      {L"drive path", L"C:\\fido\\echo\\a", L"D:\\x",
       L"\\\\?\\C:\\fido\\echo\\a"},
      {L"forward slashes", L"C:/fido/echo/a", L"D:\\x",
       L"\\\\?\\C:\\fido\\echo\\a"},
      {L"repeated separators", L"C:\\\\fido//\\echo\\", L"D:\\x",
       L"\\\\?\\C:\\fido\\echo"},
      {L"dot and dotdot", L"C:\\fido\\.\\mail\\..\\echo\\a", L"D:\\x",
       L"\\\\?\\C:\\fido\\echo\\a"},
      {L"dotdot past the root", L"C:\\..\\..\\fido", L"D:\\x",
       L"\\\\?\\C:\\fido"},
      {L"drive root", L"C:\\", L"D:\\x", L"\\\\?\\C:\\"},
      {L"relative", L"echo\\a", L"C:\\fido", L"\\\\?\\C:\\fido\\echo\\a"},
      {L"relative dotdot", L"..\\mail\\a", L"C:\\fido\\echo",
       L"\\\\?\\C:\\fido\\mail\\a"},
      {L"relative to a share", L"a", L"\\\\srv\\fido\\echo",
       L"\\\\?\\UNC\\srv\\fido\\echo\\a"},
      {L"rooted takes the drive", L"\\fido\\a", L"C:\\x\\y",
       L"\\\\?\\C:\\fido\\a"},
      {L"rooted takes the share", L"\\echo\\a", L"\\\\srv\\fido\\x",
       L"\\\\?\\UNC\\srv\\fido\\echo\\a"},
      {L"drive-relative on the same drive", L"c:echo", L"C:\\fido",
       L"\\\\?\\C:\\fido\\echo"},
      {L"drive-relative on another drive", L"E:echo", L"C:\\fido",
       L"\\\\?\\E:\\echo"},
      {L"unc", L"\\\\srv\\fido\\echo\\a", L"C:\\x",
       L"\\\\?\\UNC\\srv\\fido\\echo\\a"},
      {L"unc with slashes", L"//srv/fido/echo/a", L"C:\\x",
       L"\\\\?\\UNC\\srv\\fido\\echo\\a"},
      {L"dotdot keeps the share", L"\\\\srv\\fido\\..\\..\\a", L"C:\\x",
       L"\\\\?\\UNC\\srv\\fido\\a"},
      {L"already long", L"\\\\?\\C:\\fido\\..\\a", L"C:\\x",
       L"\\\\?\\C:\\fido\\..\\a"},
      {L"device form", L"\\\\.\\pipe\\x", L"C:\\x", L"\\\\.\\pipe\\x"},
      {L"device name", L"NUL", L"C:\\fido", L"\\\\.\\NUL"},
      {L"device name in a folder", L"C:\\fido\\con", L"D:\\x", L"\\\\.\\CON"},
      {L"device name with an extension", L"C:\\fido\\Com1.log", L"D:\\x",
       L"\\\\.\\COM1"},
      {L"device name with blanks", L"C:\\fido\\lpt9 .sqd", L"D:\\x",
       L"\\\\.\\LPT9"},
      {L"device name as a folder", L"C:\\nul\\a", L"D:\\x",
       L"\\\\?\\C:\\nul\\a"},
      {L"no device name", L"C:\\fido\\COM0.LOG", L"D:\\x",
       L"\\\\?\\C:\\fido\\COM0.LOG"},
      {L"device name inside a name", L"C:\\fido\\NULL.LOG", L"D:\\x",
       L"\\\\?\\C:\\fido\\NULL.LOG"},
      {L"empty", L"", L"C:\\x", L""},
      {L"relative with no current folder", L"echo\\a", L"", L"echo\\a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(NarrowName(c.name));
    EXPECT_EQ(LongPathForm(c.path, c.cwd), std::wstring(c.want));
  }
}

// A byte whose character differs between the ANSI and the OEM pages: the
// OEM reading is offered after the ANSI one.
TEST(WindowsNames, BytesAreTriedAsUtf8ThenAnsiThenOem) {
  // ASCII bytes read alike in each page, and equal readings must collapse into a single entry.
  EXPECT_EQ(WideNames("area"), std::vector<std::wstring>{L"area"});
  // Only the first reading is checked, because the ones after it depend on the code pages of the
  // machine.
  EXPECT_EQ(WideNames("caf\xC3\xA9").front(), L"caf\u00e9");
  // With a length of -1 the count includes the closing null, hence n - 1: two bytes in a
  // single-byte page give n = 3 and a string of 2. A failed conversion gives 0 and an empty
  // string.
  auto in = [](UINT page, const char* bytes) {
    wchar_t wide[16] = {};
    int n = MultiByteToWideChar(page, 0, bytes, -1, wide, 16);
    return std::wstring(wide, static_cast<size_t>(n > 0 ? n - 1 : 0));
  };
  // 0x82 cannot begin a UTF-8 character, so the UTF-8 reading drops out and just the two code
  // pages remain.
  const char* bytes = "\x82\xE9";  // é in 437 and 850, other letters in 1252
  std::wstring ansi = in(CP_ACP, bytes);
  std::wstring oem = in(CP_OEMCP, bytes);
  // Where both pages read the bytes alike, the two-entry list expected below could not arise, so
  // the test stops here and prints the pages.
  ASSERT_NE(ansi, oem) << "pages " << GetACP() << " and " << GetOEMCP();
  EXPECT_EQ(WideNames(bytes), (std::vector<std::wstring>{ansi, oem}));
}

}  // namespace
}  // namespace platform
