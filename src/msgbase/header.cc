/*
 * Converts the base header between its little-endian bytes and BaseHeader, and decides whether a
 * header is acceptable. DecodeHeader and EncodeHeader use the same offsets, so decoding and
 * encoding again gives identical bytes. CheckHeader decodes first and leaves the judgement to
 * FirstBrokenRule, adding only the error code.
 */
#include "msgbase/header.h"

#include <algorithm>
#include <cstring>

namespace msgbase {
namespace {
// The cast keeps the bit pattern: bytes FF FF FF FF become -1.
FOFS GetFofs(const uint8_t* p) { return static_cast<FOFS>(GetLe32(p)); }
void PutFofs(uint8_t* p, FOFS v) { PutLe32(p, static_cast<uint32_t>(v)); }
}  // namespace

BaseHeader DecodeHeader(const uint8_t* buf) {
  BaseHeader h;
  h.cbHeader = GetLe16(buf + kOffHeaderLen);
  h.wReserved1 = GetLe16(buf + kOffReserved1);
  h.dwMsgCount = GetLe32(buf + kOffMsgCount);
  h.dwHighMsg = GetLe32(buf + kOffHighMsg);
  h.dwSkipCount = GetLe32(buf + kOffSkipCount);
  h.dwWaterMark = GetLe32(buf + kOffWaterMark);
  h.dwNextId = GetLe32(buf + kOffNextId);
  std::copy_n(buf + kOffBaseName, kBaseNameSize, h.achBaseName.begin());
  h.foFirstFrame = GetFofs(buf + kOffFirstFrame);
  h.foLastFrame = GetFofs(buf + kOffLastFrame);
  h.foFreeFrame = GetFofs(buf + kOffFreeFrame);
  h.foLastFreeFrame = GetFofs(buf + kOffLastFreeFrame);
  h.foEndOfFile = GetFofs(buf + kOffEndOfFile);
  h.dwMsgLimit = GetLe32(buf + kOffMsgLimit);
  h.wAgeLimit = GetLe16(buf + kOffAgeLimit);
  h.cbFrameHeader = GetLe16(buf + kOffFrameHeaderLen);
  std::copy_n(buf + kOffReserved2, kReserved2Size, h.abReserved2.begin());
  return h;
}

// Writes all 256 bytes, reserved fields included, so the buffer needs no clearing beforehand.
void EncodeHeader(const BaseHeader& h, uint8_t* buf) {
  PutLe16(buf + kOffHeaderLen, h.cbHeader);
  PutLe16(buf + kOffReserved1, h.wReserved1);
  PutLe32(buf + kOffMsgCount, h.dwMsgCount);
  PutLe32(buf + kOffHighMsg, h.dwHighMsg);
  PutLe32(buf + kOffSkipCount, h.dwSkipCount);
  PutLe32(buf + kOffWaterMark, h.dwWaterMark);
  PutLe32(buf + kOffNextId, h.dwNextId);
  std::copy_n(h.achBaseName.begin(), kBaseNameSize, buf + kOffBaseName);
  PutFofs(buf + kOffFirstFrame, h.foFirstFrame);
  PutFofs(buf + kOffLastFrame, h.foLastFrame);
  PutFofs(buf + kOffFreeFrame, h.foFreeFrame);
  PutFofs(buf + kOffLastFreeFrame, h.foLastFreeFrame);
  PutFofs(buf + kOffEndOfFile, h.foEndOfFile);
  PutLe32(buf + kOffMsgLimit, h.dwMsgLimit);
  PutLe16(buf + kOffAgeLimit, h.wAgeLimit);
  PutLe16(buf + kOffFrameHeaderLen, h.cbFrameHeader);
  std::copy_n(h.abReserved2.begin(), kReserved2Size, buf + kOffReserved2);
}

// The order decides which number is reported. An all-zero header passes rules 1 to 5 and stops at
// 6, as its cbHeader is 0.
int FirstBrokenRule(const BaseHeader& h) {
  // The +1 bounds wrap in 32 bits: a dwNextId of all ones gives 0.
  const uint32_t id_bound = h.dwNextId + 1u;
  if (!(h.dwMsgCount <= h.dwHighMsg)) return 1;
  if (!(h.dwMsgCount <= id_bound)) return 2;
  if (!(h.dwHighMsg <= id_bound)) return 3;
  if (!(h.dwMsgCount <= kMaxMsgCount)) return 4;
  // Count 5, high 7 and next id 9 pass the four rules above and fail only here.
  if (!(h.dwMsgCount == h.dwHighMsg)) return 5;
  if (!(h.cbHeader >= kMinHeaderLen && h.cbHeader < kMaxHeaderLenExclusive))
    return 6;
  // Offsets compare as signed numbers, and one equal to foEndOfFile is accepted.
  if (!(h.foFirstFrame <= h.foEndOfFile)) return 7;
  if (!(h.foLastFrame <= h.foEndOfFile)) return 8;
  if (!(h.foFreeFrame <= h.foEndOfFile)) return 9;
  if (!(h.foLastFreeFrame <= h.foEndOfFile)) return 10;
  if (!(h.foEndOfFile != 0)) return 11;
  return 0;
}

int CheckHeader(const uint8_t* buf, int* broken_rule) {
  int rule = FirstBrokenRule(DecodeHeader(buf));
  // Written on success too, as 0, so the caller's variable never keeps an old number.
  if (broken_rule != nullptr) *broken_rule = rule;
  if (rule != 0) {
    apiError = E_BADBASE;
    return 0;
  }
  return 1;
}

std::string BrokenRuleReason(int rule) {
  return "header check " + std::to_string(rule) + " failed";
}

}  // namespace msgbase
