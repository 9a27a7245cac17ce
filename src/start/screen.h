// The display's picture as the host sees it: what the VGA showed at a
// retrace, copied out of the machine, as palette indices with the palette in
// 8-bit RGB. Mode 13h gives 320x200; the 80x25 text mode gives 640x400
// (8x8 characters of the ROM font, each row doubled). Both fill a 4:3 screen.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "machine/sink.h"

namespace host {

// One retrace's picture as the machine handed it over (a copy that a front
// end can keep past the callback).
struct FrameCopy {
  uint64_t index = 0;
  machine::VTime time = 0;
  uint8_t mode = 0;
  std::array<uint8_t, 64000> pixels{};      // mode 13h
  std::array<uint8_t, 80 * 25 * 2> text{};  // text mode
  std::array<uint8_t, 768> palette{};       // 6-bit DAC values

  void CopyFrom(const machine::Frame& f);
  // The copy as the machine's frame (pointing into this copy).
  machine::Frame View() const;
};

// DOS's prompt on the text screen that a program leaves at its end, drawn by
// the host (the show's own output stays as it is): "C:\>" under the
// program's last line, with a blank line between as COMMAND.COM leaves one,
// and the cursor after it, on or off as it blinks. A screen in graphics
// mode is left alone.
void AddDosPrompt(FrameCopy& f, bool cursor_on);
// The VGA blinks the cursor at a sixteenth of the display's rate: on for 8
// retraces, off for 8.
constexpr uint64_t kCursorBlinkRetraces = 8;
constexpr bool CursorOnAt(uint64_t retraces_since_end) {
  return (retraces_since_end / kCursorBlinkRetraces) % 2 == 0;
}

struct Screen {
  int width = 320;
  int height = 200;
  std::vector<uint8_t> pixels;       // width x height palette indices
  std::array<uint8_t, 768> rgb{};    // 8-bit (r, g, b) per index
  std::array<uint32_t, 256> argb{};  // the same as 0xFFRRGGBB
};

// 6-bit DAC component to 8 bits: 0 -> 0, 63 -> 255, evenly between.
constexpr uint8_t Dac6To8(uint8_t v) {
  return uint8_t(((v & 0x3F) << 2) | ((v & 0x3F) >> 4));
}

// Screenshots (the window's F12, --record FILE.png) are 4:3, with each pixel
// of mode 13h exactly 5 by 6.
constexpr int kScreenshotWidth = 1600, kScreenshotHeight = 1200;

void ScreenFromFrame(const machine::Frame& f, Screen& out);
void ScreenFromCopy(const FrameCopy& f, Screen& out);

// Scales a picture of palette indices to any size at least as large, with
// sharp pixels: each source pixel covers a block of the output, and an output
// pixel that straddles two source pixels takes their mix by the area each
// covers (the look of an integer scale, at any scale). Each index stands for
// `channels` bytes of a table (RGB, or one of the video's Y, U and V); the
// mix is linear, so scaling Y, U and V apart gives what scaling RGB and then
// converting would. Each source row is widened once, and an output row that
// shows one source row alone is a copy of it.
class SharpScaler {
 public:
  // `channels` is 1 to 4. Only the output rows that show any of the source
  // rows [from, to) are written (the others keep what they had); returns
  // those output rows as [first, end).
  struct Rows {
    int first, end;
  };
  Rows Scale(const uint8_t* indices, int src_w, int src_h, const uint8_t* table, int channels,
             int out_w, int out_h, uint8_t* out, size_t out_stride, int from = 0, int to = 1 << 30);
  // The screen in RGB24, out_width x out_height, rows packed.
  void ScaleRgb(const Screen& s, int out_width, int out_height, uint8_t* rgb);

 private:
  struct Tap {
    int a;   // first source index
    int b;   // second source index
    int wa;  // weight of a, 0 to 256 (b gets the rest)
  };
  // Neighbouring output pixels of a row with the same tap.
  struct Run {
    Tap tap;
    int count;
  };
  static std::vector<Tap> Taps(int src, int dst);
  template <int kChannels>
  Rows ScaleRows(const uint8_t* indices, const uint8_t* table, uint8_t* out, size_t out_stride,
                 int from, int to);
  int src_w_ = 0, src_h_ = 0, dst_w_ = 0, dst_h_ = 0;
  std::vector<Tap> cols_, rows_;
  std::vector<Run> runs_;  // the columns' taps
  std::vector<uint8_t> row_a_, row_b_;
};

}  // namespace host
