// Checks of recorded video for the host's tests: ffprobe's fields, a decoded
// picture, and the frame recorder's PNG scaled as the recorders scale it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "machine/devices/vga.h"
#include "png_read.h"

namespace hosttest {

// The display's retrace period in seconds, and its rate as ffprobe writes a
// stream's r_frame_rate.
constexpr double kFrame = double(machine::kVgaRetraceRateDen) / machine::kVgaRetraceRateNum;
inline std::string DisplayRateText() {
  return std::to_string(machine::kVgaRetraceRateNum) + "/" +
         std::to_string(machine::kVgaRetraceRateDen);
}

// "key=value" lines of ffprobe for one stream ("v:0", "a:0") or the format.
std::map<std::string, std::string> Probe(const std::string& file, const std::string& stream);

// Output picture n of the video, decoded to RGB by ffmpeg (raw, so that no
// colour handling of a PNG reader gets in between).
bool Decode(const std::string& file, int n, int w, int h, RgbImage& out);

// The frame recorder's PNG, scaled to the video's size as the recorder does.
RgbImage Reference(const std::string& png, int w, int h);

// The text screen (80x25 characters and attributes) of a program that set
// text mode and wrote `line`: the line at the top, light grey on black.
std::vector<uint8_t> TextCells(const std::string& line);
// That screen as the host shows it at the end: DOS's prompt "C:\>" two rows
// below the line, the cursor (an underline) after it when `cursor_on`.
std::vector<uint8_t> EndScreenCells(const std::string& line, bool cursor_on = true);
// The end screen as the host draws it (with the default palette), at w x h.
RgbImage EndScreen(const std::string& line, int w, int h, bool cursor_on = true);

}  // namespace hosttest
