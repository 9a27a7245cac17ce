// PNG files, complete or not at all (file.h): the chunks written
// here, the image data compressed with libdeflate. The one PNG writer of the
// tree: the recorder's frames and the tests' picture sheets. Safe to call
// from several threads at once.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// An 8-bit palette PNG: width x height palette indices, rows packed, and 256
// colours as 8-bit (r, g, b). Throws HostError; a failure leaves no file
// under `path`. Quick by default (the recorder writes thousands); `smallest`
// takes the time to make the file as small as deflate can (a picture written
// once, enlarged, whose rows repeat).
void WritePalettePng(const std::string& path, int width, int height, const uint8_t* pixels,
                     const uint8_t* rgb, bool smallest = false);

// An 8-bit RGB PNG: width x height (r, g, b) pixels, rows packed.
void WriteRgbPng(const std::string& path, int width, int height, const uint8_t* rgb);

}  // namespace host
