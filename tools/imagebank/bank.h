// The image bank builder: reads the table of contents of data/images, turns
// each drawing into a 1-bit picture of exactly its size and packs the records
// into the ImageBank block. Depends on librsvg and cairo for rasterising.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace imagebank {

// One line of the table of contents: a record of the bank.
struct Entry {
  std::string name;
  std::filesystem::path source;
  unsigned width = 0;
  unsigned height = 0;
  bool light_ink =
      true;  // ink shows light on a dark screen ("light") or dark on a light one ("dark")
};

// A 1-bit picture, one byte (0 or 1) per pixel, row by row.
struct Bitmap {
  unsigned width = 0;
  unsigned height = 0;
  bool light_ink = true;
  std::vector<std::uint8_t> ink;

  bool At(unsigned x, unsigned y) const { return ink[y * width + x] != 0; }
};

// Reads the table of contents; source paths are resolved against its folder.
// Throws std::runtime_error with the file and line on a malformed line.
std::vector<Entry> ReadManifest(const std::filesystem::path& manifest);

// Renders the drawing to exactly entry.width x entry.height pixels over white
// paper and keeps every pixel darker than mid-grey as ink. Throws when the
// drawing cannot be read or its own size differs from the entry's.
Bitmap Rasterise(const Entry& entry);

// Packs the pictures as bank records, appends the ten closing zero bytes and
// returns the block together with the offset of each record.
std::vector<std::uint8_t> PackBank(const std::vector<Bitmap>& pictures,
                                   std::vector<unsigned>& offsets);

// Writes the block as a C++ source that defines ImageBank.
void WriteBankSource(const std::filesystem::path& path, const std::vector<std::uint8_t>& bank,
                     const std::vector<Entry>& entries, const std::vector<unsigned>& offsets);

// Writes the block as raw bytes.
void WriteBankBinary(const std::filesystem::path& path, const std::vector<std::uint8_t>& bank);

}  // namespace imagebank
