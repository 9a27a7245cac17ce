// Checks of recorded video for the host's tests: ffprobe's fields, a decoded
// picture, and the frame recorder's PNG scaled as the recorders scale it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "png_read.h"

namespace hosttest {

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
// That screen as the host draws it (with the default palette), at w x h.
RgbImage TextScreen(const std::string& line, int w, int h);

}  // namespace hosttest
