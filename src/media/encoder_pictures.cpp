// A screen as YUV planes or as its own palette's indices.
#include "media/encoder_pictures.h"

#include <cmath>

namespace host {

void YuvPictures::SetSize(int width, int height, int chroma_w, int chroma_h) {
  width_ = width;
  height_ = height;
  chroma_w_ = chroma_w;
  chroma_h_ = chroma_h;
}

// Limited range, rounded.
void YuvPictures::TakePalette(const Screen& screen) {
  // White (255, 255, 255) gives Y 235 with U and V 128; pure blue gives 32, 240 and 118. Results
  // stay within 16 to 240, so the casts cannot wrap.
  for (int i = 0; i < 256; ++i) {
    double r = screen.rgb[i * 3], g = screen.rgb[i * 3 + 1], b = screen.rgb[i * 3 + 2];
    double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    y_of_[i] = uint8_t(std::lround(16 + y * 219.0 / 255.0));
    u_of_[i] = uint8_t(std::lround(128 + (b - y) / 1.8556 * 224.0 / 255.0));
    v_of_[i] = uint8_t(std::lround(128 + (r - y) / 1.5748 * 224.0 / 255.0));
  }
}

// The tables turn palette indices into plane values, so TakePalette must have run for this palette
// first. U and V share a size and so a scaler.
void YuvPictures::Fill(const Screen& screen, AVFrame* f) {
  const uint8_t* idx = screen.pixels.data();
  luma_.Scale(idx, screen.width, screen.height, y_of_, 1, width_, height_, f->data[0],
              size_t(f->linesize[0]));
  chroma_.Scale(idx, screen.width, screen.height, u_of_, 1, chroma_w_, chroma_h_, f->data[1],
                size_t(f->linesize[1]));
  chroma_.Scale(idx, screen.width, screen.height, v_of_, 1, chroma_w_, chroma_h_, f->data[2],
                size_t(f->linesize[2]));
}

void FillPalettePicture(const Screen& screen, int width, int height, AVFrame* f) {
  uint8_t remap[256];
  auto* pal = reinterpret_cast<uint32_t*>(f->data[1]);
  int colours = 0;
  // Colours A, B, A, C give the palette A, B, C and remap 0, 1, 0, 2.
  for (int i = 0; i < 256; ++i) {
    const uint32_t c = screen.argb[size_t(i)];
    int at = 0;
    while (at < colours && pal[at] != c) ++at;
    if (at == colours) pal[colours++] = c;
    remap[i] = uint8_t(at);
  }
  for (int i = colours; i < 256; ++i) pal[i] = 0xFF000000u;
  // Division rounds down, so the source row stays below screen.height: 200 lines fitted to 400
  // take rows 0, 0, 1, 1; 400 fitted to 200 take 0, 2, 4.
  for (int y = 0; y < height; ++y) {
    const uint8_t* row =
        screen.pixels.data() + size_t(y * screen.height / height) * size_t(screen.width);
    uint8_t* out = f->data[0] + size_t(y) * size_t(f->linesize[0]);
    for (int x = 0; x < width; ++x) out[x] = remap[row[x * screen.width / width]];
  }
}

}  // namespace host
