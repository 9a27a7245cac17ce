// hazeloop-imagebank: builds the ImageBank block from the drawings listed in
// data/images/images.txt and, on request, the sheet of its pictures for
// docs/.
//
//   hazeloop-imagebank --manifest FILE [--cpp FILE] [--bin FILE]
//                      [--sheet PNG] [--zoom N]
//
// The record offsets must come out as the program names them in
// gfx/image_bank.h; the tool stops with an error otherwise.
#include <array>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "bank.h"
#include "gfx/image_bank.h"
#include "sheet.h"

namespace {

constexpr std::array<unsigned, 9> kOffsets = {kImageLogo,        kImageFoetus, kImageSkeleton,
                                              kImageEmblemSpare, kImageEmblem, kImageTitle,
                                              kImageHooded,      kImageAlien,  kImageFace};

int Usage() {
  std::fputs(
      "usage: hazeloop-imagebank --manifest FILE [--cpp FILE] [--bin FILE]\n"
      "                          [--sheet PNG] [--zoom N]\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string manifest, cpp, bin, sheet;
  int zoom = 2;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (arg == "--manifest") {
      manifest = value;
    } else if (arg == "--cpp") {
      cpp = value;
    } else if (arg == "--bin") {
      bin = value;
    } else if (arg == "--sheet") {
      sheet = value;
    } else if (arg == "--zoom") {
      zoom = std::stoi(value);
      if (zoom < 1 || zoom > 8) return Usage();
    } else {
      return Usage();
    }
  }
  if (manifest.empty()) return Usage();

  try {
    const auto entries = imagebank::ReadManifest(manifest);
    if (entries.size() != kOffsets.size()) {
      std::fprintf(stderr, "%s: the bank holds %zu pictures, not %zu\n", manifest.c_str(),
                   kOffsets.size(), entries.size());
      return 1;
    }
    std::vector<imagebank::Bitmap> pictures;
    for (const auto& entry : entries) pictures.push_back(imagebank::Rasterise(entry));
    std::vector<unsigned> offsets;
    const auto bank = imagebank::PackBank(pictures, offsets);
    for (std::size_t i = 0; i < kOffsets.size(); ++i) {
      if (offsets[i] != kOffsets[i]) {
        std::fprintf(stderr, "%s: record %zu (%s) lands at %u, the program expects %u\n",
                     manifest.c_str(), i, entries[i].name.c_str(), offsets[i], kOffsets[i]);
        return 1;
      }
    }
    if (bank.size() != ImageBankSize) {
      std::fprintf(stderr, "%s: the bank is %zu bytes, the program expects %u\n", manifest.c_str(),
                   bank.size(), ImageBankSize);
      return 1;
    }
    if (!cpp.empty()) imagebank::WriteBankSource(cpp, bank, entries, offsets);
    if (!bin.empty()) imagebank::WriteBankBinary(bin, bank);
    if (!sheet.empty()) imagebank::WriteSheet(sheet, pictures, zoom);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hazeloop-imagebank: %s\n", e.what());
    return 1;
  }
  return 0;
}
