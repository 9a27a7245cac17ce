// 8-bit palette PNG files of a screen (libpng), complete or not at all.
#pragma once

#include <string>

#include "host/screen.h"

namespace host {

// Writes `s` to `path` as an 8-bit palette PNG with its 256 colours
// (throws HostError; a failure leaves no file under `path`).
void WritePalettePng(const std::string& path, const Screen& s);

}  // namespace host
