// hazeloop-imagebank: the record packing on a small fixture, the checks on
// its inputs, and that a build gives the same bank every time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bank.h"
#include "gfx/image_bank.h"

namespace fs = std::filesystem;

namespace {

fs::path SourceDir() {
  const char* dir = std::getenv("HAZELOOP_SOURCE_DIR");
  return dir != nullptr ? fs::path(dir) : fs::path(".");
}

fs::path TempDir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("hazeloop-imagebank-" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path) << text;
}

// A 5 x 3 "F" (15 pixels, so the second bit byte is partly padding):
//   #####
//   #..#.
//   #....
TEST(ImageBankTool, PacksRowsUnpaddedLeastSignificantBitFirst) {
  imagebank::Bitmap f;
  f.width = 5;
  f.height = 3;
  f.ink = {1, 1, 1, 1, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0, 0};
  imagebank::Bitmap dot;
  dot.width = 1;
  dot.height = 1;
  dot.ink = {1};
  std::vector<unsigned> offsets;
  const auto bank = imagebank::PackBank({f, dot}, offsets);
  // Pixels 0-7 -> bits 0-7 of byte 4: 1,1,1,1,1,1,0,0 = 0x3F; pixels 8-14: 1,0,1 -> 0x05.
  const std::vector<std::uint8_t> expected = {5, 0, 3, 0, 0x3F, 0x05, 0xFF,  // the F
                                              1, 0, 1, 0, 0x01, 0xFF,        // the dot
                                              0, 0, 0, 0, 0,    0,    0,    0, 0, 0};
  EXPECT_EQ(bank, expected);
  EXPECT_EQ(offsets, (std::vector<unsigned>{0, 7}));
}

TEST(ImageBankTool, RejectsMalformedTablesAndMisfitDrawings) {
  const fs::path dir = TempDir("inputs");
  WriteText(dir / "small.svg",
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"4\"><rect width=\"4\" "
            "height=\"4\"/></svg>");
  const char* const bad_tables[] = {
      "a small.svg 8\n",               // size missing
      "a small.svg 8 4\n",             // ink missing
      "a small.svg 8 4 grey\n",        // ink neither light nor dark
      "a small.svg 0 4 light\n",       // empty picture
      "a small.svg 8 4 light more\n",  // trailing field
  };
  for (const char* table : bad_tables) {
    SCOPED_TRACE(table);
    WriteText(dir / "bad.txt", table);
    EXPECT_THROW(imagebank::ReadManifest(dir / "bad.txt"), std::runtime_error);
  }

  WriteText(dir / "good.txt", "# comment\n\na small.svg 8 4 light  # trailing comment\n");
  const auto entries = imagebank::ReadManifest(dir / "good.txt");
  ASSERT_EQ(entries.size(), 1u);
  const auto picture = imagebank::Rasterise(entries[0]);
  ASSERT_EQ(picture.ink.size(), 32u);
  EXPECT_TRUE(picture.At(0, 0));
  EXPECT_TRUE(picture.At(3, 3));
  EXPECT_FALSE(picture.At(4, 0));
  EXPECT_FALSE(picture.At(7, 3));

  auto misfit = entries[0];
  misfit.width = 9;  // the drawing says 8
  EXPECT_THROW(imagebank::Rasterise(misfit), std::runtime_error);
  misfit = entries[0];
  misfit.source = dir / "missing.svg";
  EXPECT_THROW(imagebank::Rasterise(misfit), std::runtime_error);
}

// Two runs of the tool give the same bytes, and those are the bytes the
// program embeds.
TEST(ImageBankTool, BuildsTheEmbeddedBankReproducibly) {
  const fs::path dir = TempDir("repro");
  const fs::path manifest = SourceDir() / "data" / "images" / "images.txt";
  for (const char* run : {"1", "2"}) {
    std::ostringstream command;
    command << '"' << HAZELOOP_IMAGEBANK_TOOL << "\" --manifest \"" << manifest.string()
            << "\" --cpp \"" << (dir / (std::string("bank") + run + ".cpp")).string()
            << "\" --bin \"" << (dir / (std::string("bank") + run + ".bin")).string() << '"';
    ASSERT_EQ(std::system(command.str().c_str()), 0) << command.str();
  }
  const std::string first = ReadAll(dir / "bank1.bin");
  EXPECT_EQ(first, ReadAll(dir / "bank2.bin"));
  EXPECT_EQ(ReadAll(dir / "bank1.cpp"), ReadAll(dir / "bank2.cpp"));
  ASSERT_EQ(first.size(), ImageBankSize);
  EXPECT_EQ(first, std::string(reinterpret_cast<const char*>(ImageBank), ImageBankSize));
}

}  // namespace
