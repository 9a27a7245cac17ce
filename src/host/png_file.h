// 8-bit palette PNG files of a screen (libpng), complete or not at all.
#pragma once

#include <string>

#include "host/screen.h"

namespace host {

// Writes `s` to `path` as an 8-bit palette PNG with its 256 colours
// (throws HostError; a failure leaves no file under `path`). Quick by
// default (the recorder writes thousands); `smallest` takes the time to
// make the file as small as libpng can (a picture written once, enlarged,
// whose rows repeat).
void WritePalettePng(const std::string& path, const Screen& s, bool smallest = false);

}  // namespace host
