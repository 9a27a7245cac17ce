// The VGA: the 256-entry DAC behind ports 3C6h-3C9h, input status 1 at 3DAh
// with the vertical retrace of a 70.086 Hz display, and the picture in
// memory (A000h in mode 13h, B800h in text mode 3). At the start of every
// vertical retrace the VGA hands the picture to the host (without its
// picture where the host does not take it: SinkTakes).
#pragma once

#include <cstdint>
#include <numeric>

#include "machine/sink.h"
#include "machine/types.h"

namespace machine {

// Display timing: 25.175 MHz dot clock, 800 dots by 449 lines.
constexpr uint32_t kVgaDotClockHz = 25175000;
constexpr uint32_t kVgaDotsPerLine = 800;
constexpr uint32_t kVgaLinesPerFrame = 449;
constexpr uint32_t kVgaRetraceStartLine = 412;
constexpr uint32_t kVgaRetraceEndLine = 414;
constexpr uint32_t kVgaActiveLines = 400;
constexpr uint32_t kVgaActiveDots = 640;
// The retrace rate as an exact fraction in lowest terms, kVgaRetraceRateNum /
// kVgaRetraceRateDen Hz: the dot clock over the dots of a frame, 125875 /
// 1796 Hz (70.086 Hz). The recorders and the window keep to it.
constexpr uint32_t kVgaFrameDots = kVgaDotsPerLine * kVgaLinesPerFrame;
constexpr uint32_t kVgaRetraceRateNum = kVgaDotClockHz / std::gcd(kVgaDotClockHz, kVgaFrameDots);
constexpr uint32_t kVgaRetraceRateDen = kVgaFrameDots / std::gcd(kVgaDotClockHz, kVgaFrameDots);

// Virtual time at which the vertical retrace of frame k starts.
VTime VgaRetraceStart(uint64_t k);
// Number of vertical retraces that have started so far.
uint64_t VgaRetraceCount();

// Mode set by the video BIOS: 13h or 03h. Clears video memory unless
// `keep_memory`, loads the default palette.
void VgaSetMode(uint8_t mode, bool keep_memory = false);
uint8_t VgaMode();

// The DAC's 256 entries of (r, g, b), 6 bits each.
const uint8_t* VgaPalette();

// The picture in video memory now, as the next retrace will hand it over
// (for a front end at the program's end, which no retrace follows). It
// points into the machine's memory.
Frame VgaPicture();

void VgaReset();

}  // namespace machine
