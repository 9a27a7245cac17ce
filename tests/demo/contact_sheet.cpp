// hazeloop_contact_sheet: pictures of the show for docs/, made by the show's
// own code on the virtual PC (default set-up), the same on every run.
//
//   hazeloop_contact_sheet [--contact PNG] [--images-in-scene PNG]
//
// --contact (docs/contact-sheet.png, also written when no option is given):
// the whole show played headless, one frame of every part of it, taken at
// fixed song positions, labelled, each frame at 4:3 (rows 1.2 times as tall
// as the pixels are wide).
//
// --images-in-scene (docs/images-in-scene.png): each picture of the image
// bank as its scene shows it (the scene's frame at a moment where the
// picture is drawn, from the same run of the show), then the pictures that
// no scene draws, drawn the plain way with the show's own DrawImage, SetRamp
// and Blur: grey on black, centred, drawn, blurred once and drawn again.
// Twice the size of the contact sheet's frames.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/blur.h"
#include "gfx/frame_buffers.h"
#include "gfx/image_bank.h"
#include "gfx/text.h"
#include "gfx/video.h"
#include "machine/devices/vga.h"
#include "machine/machine.h"
#include "machine/rom_font.h"
#include "machine/runtime.h"
#include "machine/sink.h"
#include "output/errors.h"
#include "output/png_file.h"
#include "player/song.h"
#include "start/show_start.h"

namespace {

struct Moment {
  const char* label;
  uint8_t order, row;
  // When set, the frame must also hold at least `pixels` of this colour
  // (the rebirth scene draws its foetus on about every other frame only).
  uint8_t colour = 0;
  int pixels = 0;
};

// One moment in each part of the show, in playing order (a taker waits for
// each in turn).
const Moment kContactMoments[] = {
    {"title", 1, 12},      {"title card", 1, 26}, {"rip", 4, 20},    {"rip noise", 4, 56},
    {"believe", 16, 30},   {"stars", 17, 40},     {"flash", 18, 6},  {"emblem", 18, 50},
    {"discharge", 21, 30}, {"rebirth", 24, 20},   {"alien", 28, 30}, {"credits", 32, 30},
    {"party", 37, 30},
};

// A moment of each scene that draws a picture, in playing order.
const Moment kSceneMoments[] = {
    {"skeleton (rip)", 4, 20},
    {"emblem", 18, 50},
    {"title (discharge)", 21, 30},
    {"foetus (rebirth)", 24, 28, 128, 6000},
    {"alien", 28, 30},
    {"face (party)", 37, 30},
};

struct PlainPicture {
  const char* label;
  uint16_t image;
};
const PlainPicture kPlainPictures[] = {
    {"logo", kImageLogo}, {"hooded", kImageHooded}, {"emblem (spare record)", kImageEmblemSpare}};

constexpr int kGap = 4;

// Tiles of 320x200 frames, each shown at 4:3 (scale x 320 by scale x 240)
// with a line of text under it, in a grid of `columns`.
class Sheet {
 public:
  Sheet(int count, int columns, int scale)
      : columns_(columns),
        scale_(scale),
        tile_w_(320 * scale),
        tile_h_(240 * scale),
        label_h_(14 * scale),
        width_(columns * (tile_w_ + kGap) + kGap),
        height_((count + columns - 1) / columns * (tile_h_ + label_h_ + kGap) + kGap),
        rgb_(size_t(width_) * size_t(height_) * 3, 24) {}

  // Tile `index`: 64000 palette indices and 256 six-bit DAC entries.
  void Tile(int index, const uint8_t* pixels, const uint8_t* palette, const std::string& label) {
    const int x0 = kGap + index % columns_ * (tile_w_ + kGap);
    const int y0 = kGap + index / columns_ * (tile_h_ + label_h_ + kGap);
    for (int y = 0; y < tile_h_; ++y) {
      const int sy = y * 200 / tile_h_;
      for (int x = 0; x < tile_w_; ++x) {
        const uint8_t* c = palette + 3 * pixels[sy * 320 + x / scale_];
        Put(x0 + x, y0 + y, uint8_t(c[0] * 255 / 63), uint8_t(c[1] * 255 / 63),
            uint8_t(c[2] * 255 / 63));
      }
    }
    for (size_t i = 0; i < label.size(); ++i)
      for (int gy = 0; gy < 8 * scale_; ++gy)
        for (int gx = 0; gx < 8 * scale_; ++gx)
          if (RomFont8x8[uint8_t(label[i]) * 8 + gy / scale_] & (0x80 >> (gx / scale_)))
            Put(x0 + 8 * scale_ * int(i) + gx, y0 + tile_h_ + 3 * scale_ + gy, 230, 230, 230);
  }

  void Write(const char* path) const { host::WriteRgbPng(path, width_, height_, rgb_.data()); }

 private:
  void Put(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = &rgb_[(size_t(y) * size_t(width_) + size_t(x)) * 3];
    p[0] = r;
    p[1] = g;
    p[2] = b;
  }

  int columns_, scale_, tile_w_, tile_h_, label_h_, width_, height_;
  std::vector<uint8_t> rgb_;
};

// Takes a tile at the first mode-13h frame at or past each moment of a list.
struct MomentTaker {
  const Moment* moments;
  int count;
  Sheet* sheet;
  bool with_position;  // the label ends with the song position
  int next = 0;

  void OnFrame(const machine::Frame& f) {
    if (next >= count || f.mode != 0x13) return;
    const Moment& m = moments[next];
    const uint8_t order = SongOrder(), row = SongRow();
    if (order < m.order || (order == m.order && row < m.row)) return;
    if (m.pixels > 0 && std::count(f.pixels, f.pixels + 64000, m.colour) < m.pixels) return;
    std::string label = std::to_string(next + 1) + " " + m.label;
    if (with_position) {
      char at[16];
      std::snprintf(at, sizeof at, "  (%d:%02d)", order, row);
      label += at;
    }
    sheet->Tile(next, f.pixels, f.palette, label);
    ++next;
  }
};

struct ShowSink : machine::Sink {
  std::vector<MomentTaker*> takers;
  void OnFrame(const machine::Frame& f) override {
    for (MomentTaker* t : takers) t->OnFrame(f);
  }
};

// Draws a picture the plain way into a heap buffer of a freshly loaded
// program and puts the buffer and the DAC into tile `index`.
void PlainTile(Sheet& sheet, int index, const PlainPicture& p) {
  machine::ProgramLoad(machine::MachineConfig{});
  Registers r;
  r.ax = 0x0013;
  Intr(0x10, r);
  const uint16_t buffer = GetMem(kFrameBytes).seg;
  SetRamp(0, 0, 0, 63, 63, 63, 0, 255);
  ClearBuffer(buffer, 0);
  DrawImage(buffer, ImageBank, p.image, -1, -1, 200);
  Blur(buffer);
  DrawImage(buffer, ImageBank, p.image, -1, -1, 160);
  sheet.Tile(index, MemPtr(buffer), machine::VgaPalette(),
             std::to_string(index + 1) + " " + p.label + ", in no scene");
}

}  // namespace

int main(int argc, char** argv) {
  const char* contact_path = nullptr;
  const char* images_path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (i + 1 < argc && std::strcmp(argv[i], "--contact") == 0) {
      contact_path = argv[++i];
    } else if (i + 1 < argc && std::strcmp(argv[i], "--images-in-scene") == 0) {
      images_path = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: hazeloop_contact_sheet [--contact PNG] [--images-in-scene PNG]\n");
      return 2;
    }
  }
  if (!contact_path && !images_path) contact_path = "docs/contact-sheet.png";

  constexpr int kContactCount = int(std::size(kContactMoments));
  constexpr int kSceneCount = int(std::size(kSceneMoments));
  Sheet contact(kContactCount, 4, 1);
  Sheet images(kSceneCount + int(std::size(kPlainPictures)), 3, 2);
  MomentTaker contact_taker{kContactMoments, kContactCount, &contact, true};
  MomentTaker scene_taker{kSceneMoments, kSceneCount, &images, false};

  ShowSink sink;
  if (contact_path) sink.takers.push_back(&contact_taker);
  if (images_path) sink.takers.push_back(&scene_taker);
  const int code = host::StartShow(host::DemoShow(), host::Setup{}, sink);
  for (const MomentTaker* t : sink.takers) {
    if (code != 0 || t->next != t->count) {
      std::fprintf(stderr, "hazeloop_contact_sheet: the show ended with %d after %d of %d frames\n",
                   code, t->next, t->count);
      return 1;
    }
  }
  if (images_path) {
    for (int i = 0; i < int(std::size(kPlainPictures)); ++i)
      PlainTile(images, kSceneCount + i, kPlainPictures[i]);
  }

  try {
    for (auto [path, sheet] :
         {std::pair{contact_path, &contact}, std::pair{images_path, &images}}) {
      if (!path) continue;
      sheet->Write(path);
      std::printf("%s\n", path);
    }
  } catch (const host::HostError& e) {
    std::fprintf(stderr, "hazeloop_contact_sheet: %s\n", e.what());
    return e.exit_code;
  }
  return 0;
}
