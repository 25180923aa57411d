// Builds base header images for fixtures: a valid empty base by default.
//   HeaderBytes().MaxMsgs(500).Days(30).WriteBase(dir.Path("area"));
#ifndef ARLIMAT_TESTS_SUPPORT_HEADER_BYTES_H_
#define ARLIMAT_TESTS_SUPPORT_HEADER_BYTES_H_

#include <cstdint>
#include <string>

#include "msgbase/header.h"

namespace testing_support {

class HeaderBytes {
 public:
  HeaderBytes();

  HeaderBytes& HeaderLen(uint16_t v) {
    h_.cbHeader = v;
    return *this;
  }
  HeaderBytes& MsgCount(uint32_t v) {
    h_.dwMsgCount = v;
    return *this;
  }
  HeaderBytes& HighMsg(uint32_t v) {
    h_.dwHighMsg = v;
    return *this;
  }
  // Sets dwMsgCount, dwHighMsg and a dwNextId past them.
  HeaderBytes& Messages(uint32_t n);
  HeaderBytes& SkipMsgs(uint32_t v) {
    h_.dwSkipCount = v;
    return *this;
  }
  HeaderBytes& WaterMark(uint32_t v) {
    h_.dwWaterMark = v;
    return *this;
  }
  HeaderBytes& NextId(uint32_t v) {
    h_.dwNextId = v;
    return *this;
  }
  HeaderBytes& BaseName(const std::string& name);
  HeaderBytes& FirstFrame(int32_t v) {
    h_.foFirstFrame = v;
    return *this;
  }
  HeaderBytes& LastFrame(int32_t v) {
    h_.foLastFrame = v;
    return *this;
  }
  HeaderBytes& FreeFrame(int32_t v) {
    h_.foFreeFrame = v;
    return *this;
  }
  HeaderBytes& LastFreeFrame(int32_t v) {
    h_.foLastFreeFrame = v;
    return *this;
  }
  HeaderBytes& EndOfFile(int32_t v) {
    h_.foEndOfFile = v;
    return *this;
  }
  HeaderBytes& MaxMsgs(uint32_t v) {
    h_.dwMsgLimit = v;
    return *this;
  }
  HeaderBytes& Days(uint16_t v) {
    h_.wAgeLimit = v;
    return *this;
  }
  HeaderBytes& FrameHeaderLen(uint16_t v) {
    h_.cbFrameHeader = v;
    return *this;
  }
  HeaderBytes& Reserved1(uint16_t v) {
    h_.wReserved1 = v;
    return *this;
  }
  HeaderBytes& Reserved2Fill(uint8_t v);

  const msgbase::BaseHeader& header() const { return h_; }
  // The 256 bytes of the header.
  std::string Bytes() const;
  // base + ".sqd" holding the header followed by `tail`, and an empty
  // base + ".sqi" unless with_index is false.
  void WriteBase(const std::string& base, bool with_index = true,
                 const std::string& tail = "") const;

 private:
  msgbase::BaseHeader h_;
};

// A 256-byte image whose byte i is i (a distinct byte in every position).
std::string DistinctBytes();

}  // namespace testing_support

#endif  // ARLIMAT_TESTS_SUPPORT_HEADER_BYTES_H_
