// hazeloop-imagebank: builds the ImageBank block from the drawings listed in
// data/images/images.txt and, on request, the sheet of its pictures for
// docs/.
//
//   hazeloop-imagebank --manifest FILE [--cpp FILE] [--bin FILE]
//                      [--sheet PNG] [--zoom N]
//
// The record offsets must come out as the program names them in
// gfx/image_bank.h; the tool stops with an error otherwise.
#include <CLI/CLI.hpp>
#include <array>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

#include "bank.h"
#include "gfx/image_bank.h"
#include "output/exit_codes.h"
#include "sheet.h"

namespace {

// Entries are matched by position, so this order must be the manifest's order; the array's length
// also sets how many pictures the manifest must list.
constexpr std::array<unsigned, 9> kOffsets = {kImageLogo,        kImageFoetus, kImageSkeleton,
                                              kImageEmblemSpare, kImageEmblem, kImageTitle,
                                              kImageHooded,      kImageAlien,  kImageFace};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"hazeloop-imagebank: the ImageBank block from data/images", "hazeloop-imagebank"};
  std::string manifest, cpp, bin, sheet;
  int zoom = 2;
  app.add_option("--manifest", manifest, "the list of drawings")->required()->type_name("FILE");
  app.add_option("--cpp", cpp, "write the C++ source that defines ImageBank")->type_name("FILE");
  app.add_option("--bin", bin, "write the block as raw bytes")->type_name("FILE");
  app.add_option("--sheet", sheet, "write a sheet of the pictures")->type_name("PNG");
  app.add_option("--zoom", zoom, "the sheet's zoom (default 2)")->check(CLI::Range(1, 8));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help as a ParseError too; exit() prints the text and returns 0 for it, so
    // only real usage errors give kExitUsage.
    return app.exit(e) == 0 ? 0 : host::kExitUsage;
  }

  try {
    const auto entries = imagebank::ReadManifest(manifest);
    // Checked before anything is indexed: the loop below reads offsets and entries up to
    // kOffsets.size(), and WriteSheet picks pictures by fixed indices 0 to 8.
    if (entries.size() != kOffsets.size()) {
      std::fprintf(stderr, "%s: the bank holds %zu pictures, not %zu\n", manifest.c_str(),
                   kOffsets.size(), entries.size());
      return 1;
    }
    std::vector<imagebank::Bitmap> pictures;
    for (const auto& entry : entries) pictures.push_back(imagebank::Rasterise(entry));
    std::vector<unsigned> offsets;
    // A record takes 4 size bytes, its bits rounded up to whole bytes and a closing 0xFF: a 16 x
    // 16 picture takes 4 + 32 + 1 = 37 bytes.
    const auto bank = imagebank::PackBank(pictures, offsets);
    // An offset depends only on the records before it, so a picture of the wrong size shows up as
    // a mismatch at the record after it.
    for (std::size_t i = 0; i < kOffsets.size(); ++i) {
      if (offsets[i] != kOffsets[i]) {
        std::fprintf(stderr, "%s: record %zu (%s) lands at %u, the program expects %u\n",
                     manifest.c_str(), i, entries[i].name.c_str(), offsets[i], kOffsets[i]);
        return 1;
      }
    }
    // The last picture's size moves no offset; only this total, which includes the ten closing
    // zeros, catches it.
    if (bank.size() != ImageBankSize) {
      std::fprintf(stderr, "%s: the bank is %zu bytes, the program expects %u\n", manifest.c_str(),
                   bank.size(), ImageBankSize);
      return 1;
    }
    // Files are written only once every check has passed, so a mismatch leaves earlier output
    // untouched; with no output option the run is just a check.
    if (!cpp.empty()) imagebank::WriteBankSource(cpp, bank, entries, offsets);
    if (!bin.empty()) imagebank::WriteBankBinary(bin, bank);
    if (!sheet.empty()) imagebank::WriteSheet(sheet, pictures, zoom);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hazeloop-imagebank: %s\n", e.what());
    return 1;
  }
  return 0;
}
