// A plain sheet of the bank's nine pictures for docs/ (each picture as the
// show draws it in its scene is docs/images-in-scene.png, which the show's
// own code makes: tests/demo/contact_sheet.cpp). Depends on cairo for PNG.
#pragma once

#include <filesystem>
#include <vector>

#include "bank.h"

namespace imagebank {

// All pictures, ink black on paper, enlarged `zoom` times, no captions.
void WriteSheet(const std::filesystem::path& png, const std::vector<Bitmap>& pictures, int zoom);

}  // namespace imagebank
