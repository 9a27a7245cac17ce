// PNG files of a screen (libpng): 8-bit palette frames, complete or not at
// all, and RGB pictures.
#pragma once

#include <cstdio>
#include <string>

#include "host/screen.h"

namespace host {

// Writes `s` to `path` as an 8-bit palette PNG with its 256 colours
// (throws HostError; a failure leaves no file under `path`).
void WritePalettePng(const std::string& path, const Screen& s);

// Writes a width x height RGB24 picture (rows packed) as a PNG to `file`,
// an open stream; `path` names it in errors (throws HostError).
void WriteRgbPng(FILE* file, const std::string& path, int width, int height, const uint8_t* rgb);

}  // namespace host
