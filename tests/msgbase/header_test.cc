/*
 * Decodes header images whose bytes are known and compares the fields, encodes images back and
 * compares the bytes, then runs the header check on boundary values. U8 and Encoded bridge between
 * strings and the raw byte pointers of the codec, so a whole image is compared with one string
 * equality. The last test gives each header to FirstBrokenRule as a struct and to CheckHeader as
 * bytes, and the two must agree on whether it is accepted.
 */
#include "msgbase/header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "support/header_bytes.h"

namespace msgbase {
namespace {

using testing_support::DistinctBytes;
using testing_support::HeaderBytes;

// The pointer borrows the string's buffer, so the string must outlive its use. A temporary passed
// straight into a DecodeHeader call lasts until that whole expression ends, which is long enough.
const uint8_t* U8(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.data());
}

std::string Encoded(const BaseHeader& h) {
  std::string out(kHeaderSize, '\xAA');
  EncodeHeader(h, reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

TEST(HeaderCodecTest, DecodesEveryFieldAtItsOffset) {
  // Byte i of the image is i, so each field shows where it was taken from.
  const BaseHeader h = DecodeHeader(U8(DistinctBytes()));
  EXPECT_EQ(h.cbHeader, 0x0100);
  EXPECT_EQ(h.wReserved1, 0x0302);
  // Numbers are stored low byte first: bytes 4 to 7 hold 04 05 06 07 and read as 0x07060504.
  EXPECT_EQ(h.dwMsgCount, 0x07060504u);
  EXPECT_EQ(h.dwHighMsg, 0x0B0A0908u);
  EXPECT_EQ(h.dwSkipCount, 0x0F0E0D0Cu);
  EXPECT_EQ(h.dwWaterMark, 0x13121110u);
  EXPECT_EQ(h.dwNextId, 0x17161514u);
  // The name starts at offset 24 and takes 80 bytes, so the next field starts at 104, which is the
  // 0x68 in the low byte of foFirstFrame.
  for (size_t i = 0; i < kBaseNameSize; ++i)
    EXPECT_EQ(h.achBaseName[i], 24 + i) << i;
  EXPECT_EQ(h.foFirstFrame, 0x6B6A6968);
  EXPECT_EQ(h.foLastFrame, 0x6F6E6D6C);
  EXPECT_EQ(h.foFreeFrame, 0x73727170);
  EXPECT_EQ(h.foLastFreeFrame, 0x77767574);
  EXPECT_EQ(h.foEndOfFile, 0x7B7A7978);
  EXPECT_EQ(h.dwMsgLimit, 0x7F7E7D7Cu);
  EXPECT_EQ(h.wAgeLimit, 0x8180);
  EXPECT_EQ(h.cbFrameHeader, 0x8382);
  for (size_t i = 0; i < kReserved2Size; ++i)
    EXPECT_EQ(h.abReserved2[i], 132 + i) << i;
}

TEST(HeaderCodecTest, FrameOffsetsAreSigned) {
  std::string image = DistinctBytes();
  for (size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<char>(255 - i);
  // Byte i is now 255 - i, so offset 104 holds 0x97 and offset 107 holds 0x94. That sets the top
  // bit of foFirstFrame, which must come out negative, while dwMsgCount stays a large unsigned
  // value.
  const BaseHeader h = DecodeHeader(U8(image));
  EXPECT_EQ(h.foFirstFrame, static_cast<int32_t>(0x94959697u));
  EXPECT_LT(h.foFirstFrame, 0);
  EXPECT_EQ(h.foEndOfFile, static_cast<int32_t>(0x84858687u));
  EXPECT_EQ(h.dwMsgCount, 0xF8F9FAFBu);
  EXPECT_EQ(h.cbFrameHeader, 0x7C7D);
}

TEST(HeaderCodecTest, EncodeAfterDecodeGivesTheSameBytes) {
  std::string reversed = DistinctBytes();
  for (size_t i = 0; i < reversed.size(); ++i)
    reversed[i] = static_cast<char>(255 - i);
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::string random(kHeaderSize, '\0');
  for (char& c : random) c = static_cast<char>(rng());
  struct Case {
    const char* name;
    std::string image;
  };
  const Case cases[] = {
      {"distinct bytes", DistinctBytes()},
      {"reversed bytes", reversed},
      {"random bytes", random},
      {"all ones", std::string(kHeaderSize, '\xFF')},
      {"all zeros", std::string(kHeaderSize, '\0')},
      {"a valid base",
       HeaderBytes().Messages(3).BaseName("C:\\MAIL\\X").Bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The output buffer starts filled, so a byte the encoder skips shows.
    EXPECT_EQ(Encoded(DecodeHeader(U8(c.image))), c.image);
  }
}

TEST(CheckHeaderTest, AppliesEveryRuleAtItsBoundary) {
  constexpr int32_t kTopBit = INT32_MIN;
  struct Case {
    const char* name;
    HeaderBytes header;
    int broken_rule;  // 0: accepted
  };
  // Where a header here breaks several rules, the lowest number is expected: 1000001 messages with
  // next id 999999 exceed both next id + 1 and the million, and give 2, not 4. Next id + 1 wraps
  // in 32 bits, so with 0xFFFFFFFF the bound is 0: one message breaks rule 2 and an empty base
  // passes. Frame offsets compare as signed numbers, so those with the top bit set lie below the
  // end of file.
  const Case cases[] = {
      {"a new empty base", HeaderBytes(), 0},
      {"cbHeader 255", HeaderBytes().HeaderLen(255), 6},
      {"cbHeader 256", HeaderBytes().HeaderLen(256), 0},
      {"cbHeader 1023", HeaderBytes().HeaderLen(1023), 0},
      {"cbHeader 1024", HeaderBytes().HeaderLen(1024), 6},
      {"cbHeader 0", HeaderBytes().HeaderLen(0), 6},
      {"one million messages", HeaderBytes().Messages(1000000).NextId(999999),
       0},
      {"one more, beyond the next id",
       HeaderBytes().Messages(1000001).NextId(999999), 2},
      {"one more, within the next id",
       HeaderBytes().Messages(1000001).NextId(1000001), 4},
      {"count 5 with highest 6", HeaderBytes().MsgCount(5).HighMsg(6).NextId(7),
       5},
      {"count above highest", HeaderBytes().MsgCount(6).HighMsg(5).NextId(7),
       1},
      {"highest beyond the next id",
       HeaderBytes().MsgCount(0).HighMsg(3).NextId(1), 3},
      {"count equal to next id + 1", HeaderBytes().Messages(5).NextId(4), 0},
      {"count beyond next id + 1", HeaderBytes().Messages(5).NextId(3), 2},
      {"next id all ones with a message",
       HeaderBytes().Messages(1).NextId(0xFFFFFFFFu), 2},
      {"next id all ones, empty", HeaderBytes().NextId(0xFFFFFFFFu), 0},
      {"end of file 0, empty", HeaderBytes().EndOfFile(0), 11},
      {"end of file negative", HeaderBytes().EndOfFile(-1), 7},
      {"first frame at the end", HeaderBytes().FirstFrame(256), 0},
      {"first frame past the end", HeaderBytes().FirstFrame(257), 7},
      {"last frame past the end", HeaderBytes().LastFrame(257), 8},
      {"free frame past the end", HeaderBytes().FreeFrame(257), 9},
      {"last free frame past the end", HeaderBytes().LastFreeFrame(257), 10},
      {"frame offsets with the top bit set",
       HeaderBytes()
           .FirstFrame(kTopBit)
           .LastFrame(kTopBit)
           .FreeFrame(kTopBit)
           .LastFreeFrame(kTopBit | 0x100),
       0},
      {"fields outside the rules are not looked at",
       HeaderBytes()
           .SkipMsgs(0xFFFFFFFFu)
           .MaxMsgs(0xFFFFFFFFu)
           .Days(0xFFFF)
           .FrameHeaderLen(0)
           .Reserved1(0xFFFF)
           .Reserved2Fill(0xFF)
           .WaterMark(0xFFFFFFFFu)
           .BaseName("junk"),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string image = c.header.Bytes();
    EXPECT_EQ(FirstBrokenRule(c.header.header()), c.broken_rule);
    // Cleared for each case, so that the error of an earlier refusal does not show up in an
    // accepted one.
    apiError = E_NONE;
    EXPECT_EQ(CheckHeader(U8(image)), c.broken_rule == 0 ? 1 : 0);
    EXPECT_EQ(apiError, c.broken_rule == 0 ? E_NONE : E_BADBASE);
  }
}

}  // namespace
}  // namespace msgbase
