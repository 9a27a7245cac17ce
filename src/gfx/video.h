// Frame buffers, VGA output and the palette: clearing and presenting
// 64000-byte buffers, the retrace wait, DAC entries and ramps, the white
// flash and the fade to black.
#pragma once

#include <cstdint>

#include "gfx/frame_buffers.h"

void ClearBuffer(uint16_t buffer, uint8_t colour);
void PresentBuffer(uint16_t source, uint16_t destination);
void WaitRetrace();
void SetDacEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
void GetDacEntry(uint8_t index, uint8_t& red, uint8_t& green, uint8_t& blue);
void SetRamp(uint8_t red1, uint8_t green1, uint8_t blue1, uint8_t red2, uint8_t green2,
             uint8_t blue2, uint8_t first, uint8_t last);
void FlashWhite();
void FadeOut(uint8_t blur);
