// Preview pictures of the image bank for docs/: a plain sheet of all nine
// pictures, and each picture drawn the way its scene draws it (its colour,
// its palette, its position and the show's blur). Depends on cairo for PNG.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "bank.h"

namespace imagebank {

// All pictures, ink black on paper, enlarged `zoom` times, no captions.
void WriteSheet(const std::filesystem::path& png, const std::vector<Bitmap>& pictures, int zoom);

// Nine 320x200 frames in a 3 x 3 grid, enlarged `zoom` times: the six scenes
// that draw a picture, then the three pictures that no scene draws.
void WriteScenes(const std::filesystem::path& png, const std::vector<std::uint8_t>& bank, int zoom);

}  // namespace imagebank
