// Copies of the display's picture, the text screen drawn with the ROM font,
// and the sharp scaler of the window, the video recorder and screenshots.
#include "start/screen.h"

#include <algorithm>
#include <cstring>

#include "machine/rom_font.h"

namespace host {

namespace {

void SetPalette(const uint8_t* dac, Screen& out) {
  for (int i = 0; i < 256; ++i) {
    uint8_t r = Dac6To8(dac[i * 3]), g = Dac6To8(dac[i * 3 + 1]), b = Dac6To8(dac[i * 3 + 2]);
    out.rgb[i * 3] = r;
    out.rgb[i * 3 + 1] = g;
    out.rgb[i * 3 + 2] = b;
    out.argb[i] = 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
  }
}

// 80x25 cells of 8x16 pixels: the character's 8x8 ROM glyph with each row
// shown twice, foreground colour from the attribute's low nibble, background
// from bits 4 to 6 (bit 7 is the blink bit). The text-mode colours are the
// DAC's first 16 entries.
void DrawText(const uint8_t* cells, Screen& out) {
  out.width = 640;
  out.height = 400;
  out.pixels.resize(size_t(640) * 400);
  for (int row = 0; row < 25; ++row)
    for (int col = 0; col < 80; ++col) {
      uint8_t ch = cells[(row * 80 + col) * 2], attr = cells[(row * 80 + col) * 2 + 1];
      uint8_t fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
      for (int y = 0; y < 16; ++y) {
        uint8_t bits = RomFont8x8[ch * 8 + y / 2];
        uint8_t* p = &out.pixels[size_t(row * 16 + y) * 640 + size_t(col) * 8];
        for (int x = 0; x < 8; ++x) p[x] = (bits & (0x80 >> x)) ? fg : bg;
      }
    }
}

void FromParts(uint8_t mode, const uint8_t* pixels, const uint8_t* text, const uint8_t* dac,
               Screen& out) {
  SetPalette(dac, out);
  if (mode == 0x13 && pixels) {
    out.width = 320;
    out.height = 200;
    out.pixels.assign(pixels, pixels + 64000);
  } else if (text) {
    DrawText(text, out);
  } else {
    out.width = 320;
    out.height = 200;
    out.pixels.assign(64000, 0);
  }
}

}  // namespace

void FrameCopy::CopyFrom(const machine::Frame& f) {
  index = f.index;
  time = f.time;
  mode = f.mode;
  if (f.pixels) std::memcpy(pixels.data(), f.pixels, pixels.size());
  if (f.text) std::memcpy(text.data(), f.text, text.size());
  if (f.palette) std::memcpy(palette.data(), f.palette, palette.size());
}

machine::Frame FrameCopy::View() const {
  machine::Frame f;
  f.index = index;
  f.time = time;
  f.mode = mode;
  f.pixels = pixels.data();
  f.text = text.data();
  f.palette = palette.data();
  return f;
}

void AddDosPrompt(FrameCopy& f, bool cursor_on) {
  if (f.mode == 0x13) return;
  constexpr int kRows = 25, kCols = 80;
  auto cell = [&](int row, int col) { return &f.text[size_t(row * kCols + col) * 2]; };
  int last = -1;  // the program's last line with anything on it
  for (int row = 0; row < kRows; ++row)
    for (int col = 0; col < kCols; ++col)
      if (cell(row, col)[0] != ' ' && cell(row, col)[0] != 0) last = row;
  int row = last < 0 ? 0 : last + 2;
  if (row >= kRows) {
    // The screen scrolls up, as the BIOS scrolls it, with blank lines below.
    const int up = row - (kRows - 1);
    std::memmove(cell(0, 0), cell(up, 0), size_t(kRows - up) * kCols * 2);
    for (int r = kRows - up; r < kRows; ++r)
      for (int col = 0; col < kCols; ++col) {
        cell(r, col)[0] = ' ';
        cell(r, col)[1] = 0x07;
      }
    row = kRows - 1;
  }
  static const char kPrompt[] = "C:\\>";
  int col = 0;
  for (const char* c = kPrompt; *c; ++c, ++col) {
    cell(row, col)[0] = uint8_t(*c);
    cell(row, col)[1] = 0x07;
  }
  // The cursor: the bottom two scan lines of its cell, which in the ROM
  // font's 8x8 cells doubled is the underscore's one line.
  cell(row, col)[0] = cursor_on ? '_' : ' ';
  cell(row, col)[1] = 0x07;
}

void ScreenFromFrame(const machine::Frame& f, Screen& out) {
  static const uint8_t kBlack[768] = {};
  FromParts(f.mode, f.pixels, f.text, f.palette ? f.palette : kBlack, out);
}

void ScreenFromCopy(const FrameCopy& f, Screen& out) {
  FromParts(f.mode, f.pixels.data(), f.text.data(), f.palette.data(), out);
}

// For each output index, the source pixels it covers: output pixel i spans
// [i, i + 1) * src / dst in source units, which lies within one source pixel
// or across the border of two (the output is at least as large as the
// source).
std::vector<SharpScaler::Tap> SharpScaler::Taps(int src, int dst) {
  std::vector<Tap> taps(static_cast<size_t>(dst));
  for (int i = 0; i < dst; ++i) {
    // In units of 1 / dst source pixels.
    long lo = long(i) * src, hi = long(i + 1) * src;
    int a = int(lo / dst), b = int((hi - 1) / dst);
    if (b > src - 1) b = src - 1;
    Tap t{a, b, 256};
    if (b != a) {
      long border = long(b) * dst;  // where source pixel b begins
      t.wa = int(((border - lo) * 256 + src / 2) / src);
    }
    taps[size_t(i)] = t;
  }
  return taps;
}

SharpScaler::Rows SharpScaler::Scale(const uint8_t* indices, int src_w, int src_h,
                                     const uint8_t* table, int channels, int out_w, int out_h,
                                     uint8_t* out, size_t out_stride, int from, int to) {
  if (src_w != src_w_ || src_h != src_h_ || out_w != dst_w_ || out_h != dst_h_) {
    src_w_ = src_w;
    src_h_ = src_h;
    dst_w_ = out_w;
    dst_h_ = out_h;
    cols_ = Taps(src_w_, dst_w_);
    rows_ = Taps(src_h_, dst_h_);
    runs_.clear();
    for (const Tap& t : cols_) {
      if (!runs_.empty() && runs_.back().tap.a == t.a && runs_.back().tap.b == t.b &&
          runs_.back().tap.wa == t.wa)
        ++runs_.back().count;
      else
        runs_.push_back(Run{t, 1});
    }
  }
  // The channel count fixed at compile time, so that the loops over
  // channels unroll.
  switch (channels) {
    case 1:
      return ScaleRows<1>(indices, table, out, out_stride, from, to);
    case 2:
      return ScaleRows<2>(indices, table, out, out_stride, from, to);
    case 3:
      return ScaleRows<3>(indices, table, out, out_stride, from, to);
    default:
      return ScaleRows<4>(indices, table, out, out_stride, from, to);
  }
}

namespace {

// Each of the n source pixels as kFactor output pixels of its colour.
template <int kChannels, int kFactor>
void WidenBy(const uint8_t* src, int n, const uint8_t* table, uint8_t* o) {
  for (int x = 0; x < n; ++x) {
    const uint8_t* c = &table[src[x] * kChannels];
    for (int k = 0; k < kFactor; ++k, o += kChannels) std::memcpy(o, c, kChannels);
  }
}

// o = a mixed with b, a by wa / 256. On x86-64 the loop is compiled twice,
// for AVX2 and for any x86-64, and the loader picks the one the CPU runs:
// the same sums, in wider vectors.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void BlendRows(const uint8_t* a, const uint8_t* b, int wa, size_t n, uint8_t* o) {
  const int wb = 256 - wa;
  for (size_t i = 0; i < n; ++i) o[i] = uint8_t((a[i] * wa + b[i] * wb + 128) >> 8);
}

}  // namespace

template <int kChannels>
SharpScaler::Rows SharpScaler::ScaleRows(const uint8_t* indices, const uint8_t* table, uint8_t* out,
                                         size_t out_stride, int from, int to) {
  size_t row_bytes = size_t(dst_w_) * kChannels;
  row_a_.resize(row_bytes);
  row_b_.resize(row_bytes);
  // One source row widened to the output width: each run's colour once,
  // then copied; at a whole number of times the width (the window at 2 and
  // 3 times, the screenshots at 5), pixel by pixel with the count fixed.
  auto widen = [&](int sy, uint8_t* o) {
    const uint8_t* src = &indices[size_t(sy) * size_t(src_w_)];
    switch (dst_w_ % src_w_ == 0 ? dst_w_ / src_w_ : 0) {
      case 2:
        return WidenBy<kChannels, 2>(src, src_w_, table, o);
      case 3:
        return WidenBy<kChannels, 3>(src, src_w_, table, o);
      case 4:
        return WidenBy<kChannels, 4>(src, src_w_, table, o);
      case 5:
        return WidenBy<kChannels, 5>(src, src_w_, table, o);
      default:
        break;
    }
    for (const Run& r : runs_) {
      const uint8_t* ca = &table[src[r.tap.a] * kChannels];
      uint8_t c[kChannels];
      if (r.tap.wa == 256) {
        std::memcpy(c, ca, kChannels);
      } else {
        const uint8_t* cb = &table[src[r.tap.b] * kChannels];
        for (int k = 0; k < kChannels; ++k)
          c[k] = uint8_t((ca[k] * r.tap.wa + cb[k] * (256 - r.tap.wa) + 128) >> 8);
      }
      for (int n = 0; n < r.count; ++n, o += kChannels) std::memcpy(o, c, kChannels);
    }
  };
  Rows written{dst_h_, 0};
  int have_a = -1, have_b = -1;
  for (int y = 0; y < dst_h_; ++y) {
    const Tap& t = rows_[size_t(y)];
    if (t.b < from || t.a >= to) continue;
    written.first = std::min(written.first, y);
    written.end = y + 1;
    uint8_t* o = out + size_t(y) * out_stride;
    if (have_a != t.a) {
      if (have_b == t.a) {
        std::swap(row_a_, row_b_);
        std::swap(have_a, have_b);
      } else {
        widen(t.a, row_a_.data());
        have_a = t.a;
      }
    }
    // A row that shows one source row alone is that row again.
    if (t.wa == 256) {
      std::memcpy(o, row_a_.data(), row_bytes);
      continue;
    }
    if (have_b != t.b) {
      widen(t.b, row_b_.data());
      have_b = t.b;
    }
    BlendRows(row_a_.data(), row_b_.data(), t.wa, row_bytes, o);
  }
  if (written.first > written.end) written.first = written.end;
  return written;
}

void SharpScaler::ScaleRgb(const Screen& s, int out_width, int out_height, uint8_t* rgb) {
  Scale(s.pixels.data(), s.width, s.height, s.rgb.data(), 3, out_width, out_height, rgb,
        size_t(out_width) * 3);
}

}  // namespace host
