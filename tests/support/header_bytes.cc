/*
 * Collects header fields in memory through chained setters and encodes them only when the bytes or
 * files are asked for. The setters don't check one value against another, so a test can also build
 * an inconsistent header.
 */
#include "support/header_bytes.h"

#include <algorithm>

#include "support/temp_dir.h"

namespace testing_support {

HeaderBytes::HeaderBytes() {
  h_.cbHeader = 256;
  h_.dwNextId = 1;
  h_.foEndOfFile = 256;
  h_.cbFrameHeader = 28;
}

HeaderBytes& HeaderBytes::Messages(uint32_t n) {
  h_.dwMsgCount = n;
  h_.dwHighMsg = n;
  // With n = 3, count and high message are 3 and the next id is 4.
  h_.dwNextId = n + 1;
  return *this;
}

HeaderBytes& HeaderBytes::BaseName(const std::string& name) {
  h_.achBaseName.fill(0);
  // Copies at most one byte less than the field holds, so a long name still ends in a zero.
  std::copy_n(name.begin(), std::min(name.size(), h_.achBaseName.size() - 1),
              h_.achBaseName.begin());
  return *this;
}

HeaderBytes& HeaderBytes::Reserved2Fill(uint8_t v) {
  h_.abReserved2.fill(v);
  return *this;
}

std::string HeaderBytes::Bytes() const {
  uint8_t buf[msgbase::kHeaderSize] = {};
  msgbase::EncodeHeader(h_, buf);
  return std::string(reinterpret_cast<const char*>(buf), sizeof buf);
}

void HeaderBytes::WriteBase(const std::string& base, bool with_index,
                            const std::string& tail) const {
  WriteFile(base + ".sqd", Bytes() + tail);
  if (with_index) WriteFile(base + ".sqi", "");
}

std::string DistinctBytes() {
  std::string s(msgbase::kHeaderSize, '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(i);
  return s;
}

}  // namespace testing_support
