// The pictures the video recorder hands its encoders, made from a retrace's
// screen (start/screen.h): 4:3 Y, U and V planes of limited-range BT.709,
// scaled sharply (H.264, VP9), or the screen's own palette indices with its
// colours (GIF). Depends on libavutil's frames and the sharp scaler.
#pragma once

extern "C" {
#include <libavutil/frame.h>
}

#include <cstdint>

#include "start/screen.h"

namespace host {

class YuvPictures {
 public:
  // Frames of width x height, their U and V planes chroma_w x chroma_h
  // (the same for 4:4:4, half each way for 4:2:0).
  void SetSize(int width, int height, int chroma_w, int chroma_h);
  // The screen's palette as BT.709 Y, U and V, for the pictures after it.
  void TakePalette(const Screen& screen);
  // Y at full size; U and V scaled straight to their own size, which is
  // their 2x2 box average in 4:2:0.
  void Fill(const Screen& screen, AVFrame* frame);

 private:
  int width_ = 0, height_ = 0, chroma_w_ = 0, chroma_h_ = 0;
  SharpScaler luma_, chroma_;
  uint8_t y_of_[256] = {}, u_of_[256] = {}, v_of_[256] = {};
};

// A PAL8 frame of width x height with the screen's own colours: each colour
// once, at the first of the palette's entries that holds it (a palette may
// hold a colour twice), the entries after the last colour black. A screen
// of the other mode's size is fitted by repeating pixels or leaving them
// out.
void FillPalettePicture(const Screen& screen, int width, int height, AVFrame* frame);

}  // namespace host
