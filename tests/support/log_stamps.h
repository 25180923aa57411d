// Comparing whole logs of one or more runs byte for byte: the date and time
// of each run header are checked for their exact format and masked.
#ifndef ARLIMAT_TESTS_SUPPORT_LOG_STAMPS_H_
#define ARLIMAT_TESTS_SUPPORT_LOG_STAMPS_H_

#include <string>
#include <string_view>

namespace testing_support {

// `log` with the date and time of every run header
// "\r\nArlimat: D/M/YYYY HH:MM:SS\r\n" (the hour padded with a blank)
// replaced by "<stamp>". A header in any other format stays as it is, so a
// comparison with the expected text shows it.
std::string MaskLogStamps(const std::string& log);

// `text` with every "\n" as "\r\n", the way the log stores it.
std::string ToDos(std::string_view text);

// The console of a run that got past the banner: the banner line, then `rest`.
std::string BannerThen(std::string_view rest);

}  // namespace testing_support

#endif  // ARLIMAT_TESTS_SUPPORT_LOG_STAMPS_H_
