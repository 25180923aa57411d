/*
 * Brings logs and console text into a form that tests can compare byte for byte.
 */
#include "support/log_stamps.h"

#include <regex>

#include "tool/output.h"

namespace testing_support {

std::string MaskLogStamps(const std::string& log) {
  // A one-digit hour matches only with its blank: " 9:05:00" is masked, "09:05:00" stays.
  static const std::regex kHeader(
      "\r\nArlimat: ([1-9]|[12][0-9]|3[01])/([1-9]|1[0-2])/[0-9]{4} "
      "( [0-9]|1[0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\r\n");
  return std::regex_replace(log, kHeader, "\r\nArlimat: <stamp>\r\n");
}

std::string ToDos(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string BannerThen(std::string_view rest) {
  return std::string(tool::kBanner) + "\n" + std::string(rest);
}

}  // namespace testing_support
