// The window's screenshots: the picture on show at 4:3 (kScreenshotWidth x
// kScreenshotHeight) as a PNG in the current folder.
#pragma once

#include <cstdint>
#include <string>

#include "start/screen.h"

namespace host {

// Writes `s` under a name of its own (the retrace's number, as the frame
// recorder names frames; a name that exists is never written over), and
// says where on standard error; returns the same in a few words for the
// window's title.
std::string WriteScreenshot(const Screen& s, uint64_t index);

}  // namespace host
