// VGA output and the palette. Owns no state: the buffers live in the PC's
// memory (named by segment, frame_buffers.h) and the palette in the DAC,
// reached through ports 3C7h, 3C8h and 3C9h. Depends on the run-time (ports,
// memory, the calibrated delay), Blur and BackBuffer.
#include "gfx/video.h"

#include <cstring>

#include "gfx/blur.h"
#include "machine/runtime.h"

namespace {

constexpr uint16_t kDacReadIndex = 0x3C7;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint16_t kInputStatus = 0x3DA;
constexpr uint8_t kRetraceBit = 0x08;

// 32000 word stores or copies: to or from video memory they are bound by the
// bus; in main memory a REP STOSW/MOVSW of a 486 takes about 3 cycles a word.
void ChargeWords(uint16_t source, uint16_t destination) {
  if (source == kVideoSegment || destination == kVideoSegment)
    CpuChargeVideoWords(kFrameBytes / 2);
  else
    CpuCharge(3 * kFrameBytes / 2);
}

}  // namespace

void ClearBuffer(uint16_t buffer, uint8_t colour) {
  std::memset(MemPtr(buffer), colour, kFrameBytes);
  ChargeWords(buffer, buffer);
}

void PresentBuffer(uint16_t source, uint16_t destination) {
  // The show never passes overlapping buffers, so this equals the word-by-word copy.
  std::memmove(MemPtr(destination), MemPtr(source), kFrameBytes);
  ChargeWords(source, destination);
}

void WaitRetrace() {
  while (PortIn(kInputStatus) & kRetraceBit) {
  }
  while (!(PortIn(kInputStatus) & kRetraceBit)) {
  }
}

void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  PortOut(kDacWriteIndex, index);
  PortOut(kDacData, red);
  PortOut(kDacData, green);
  PortOut(kDacData, blue);
}

void GetDacEntry(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue) {
  PortOut(kDacReadIndex, index);
  red = PortIn(kDacData);
  green = PortIn(kDacData);
  blue = PortIn(kDacData);
}

void SetRamp(uint8_t red1, uint8_t green1, uint8_t blue1, uint8_t red2, uint8_t green2,
             uint8_t blue2, uint8_t first, uint8_t last) {
  if (last < first) return;
  const int32_t n = int32_t(last) - int32_t(first) + 1;
  // 8.8 fixed point; the step spans c2 - c1 + 1, so a falling ramp stops short.
  const int32_t step_r = ((int32_t(red2) - red1 + 1) * 256) / n;
  const int32_t step_g = ((int32_t(green2) - green1 + 1) * 256) / n;
  const int32_t step_b = ((int32_t(blue2) - blue1 + 1) * 256) / n;
  int32_t acc_r = int32_t(red1) * 256;
  int32_t acc_g = int32_t(green1) * 256;
  int32_t acc_b = int32_t(blue1) * 256;
  for (int32_t i = first; i <= last; ++i) {
    PortOut(kDacWriteIndex, uint8_t(i));
    PortOut(kDacData, uint8_t(acc_r / 256));
    PortOut(kDacData, uint8_t(acc_g / 256));
    PortOut(kDacData, uint8_t(acc_b / 256));
    acc_r += step_r;
    acc_g += step_g;
    acc_b += step_b;
  }
  CpuCharge(uint32_t(40 * n));
}

void FlashWhite() {
  SetDacEntry(15, 63, 63, 63);
  ClearBuffer(BackBuffer, 15);
  WaitRetrace();
  PresentBuffer(BackBuffer, kVideoSegment);
  Delay(50);
}

void FadeOut(uint8_t blur) {
  for (int step = 0; step < 64; ++step) {
    WaitRetrace();
    if (blur) {
      Blur(BackBuffer);
      PresentBuffer(BackBuffer, kVideoSegment);
    }
    for (int i = 0; i < 256; ++i) {
      uint8_t r, g, b;
      GetDacEntry(uint8_t(i), r, g, b);
      if (r > 0) --r;
      if (g > 0) --g;
      if (b > 0) --b;
      SetDacEntry(uint8_t(i), r, g, b);
    }
    CpuCharge(256 * 30);
  }
}
