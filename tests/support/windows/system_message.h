// What Windows says of its error codes, asked of the system by the test
// itself, for comparing with what the tool prints.
#ifndef ARLIMAT_TESTS_SUPPORT_WINDOWS_SYSTEM_MESSAGE_H_
#define ARLIMAT_TESTS_SUPPORT_WINDOWS_SYSTEM_MESSAGE_H_

#include <string>

namespace testing_support {

// FormatMessage's text for the Win32 code `code` in the language the system
// picks, less the line break and blanks at its end, in the bytes the console
// shows it in: its output code page, or the OEM page where there is no console.
std::string SystemMessage(unsigned long code);

}  // namespace testing_support

#endif  // ARLIMAT_TESTS_SUPPORT_WINDOWS_SYSTEM_MESSAGE_H_
