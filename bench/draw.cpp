// The drawing primitives' time per call on a frame buffer of the virtual PC:
// the show's largest image (the face, 264 x 192), a line of text, long
// lines plain and clipped, the doubled line and single pixels. Each call
// also charges its work to the CPU model, which moves virtual time on; the
// machine has no sound running, so that costs little.
#include "gfx/draw.h"

#include <benchmark/benchmark.h>

#include "gfx/frame_buffers.h"
#include "gfx/image_bank.h"
#include "gfx/text.h"
#include "machine/machine.h"
#include "machine/runtime.h"

namespace {

uint16_t Boot() {
  machine::MachineReset(machine::MachineConfig{});
  const uint16_t buffer = GetMem(64000).seg;
  Registers r;
  r.ax = 0x1130;
  r.bx = 0x0100;
  Intr(0x10, r);
  BiosFont = FarPtr{r.bp, r.es};
  return buffer;
}

void BM_DrawImageFace(benchmark::State& state) {
  const uint16_t buffer = Boot();
  uint8_t colour = 0;
  for (auto _ : state) DrawImage(buffer, ImageBank, kImageFace, 55, 7, ++colour);
  state.SetItemsProcessed(int64_t(state.iterations()) * 264 * 192);
}

void BM_DrawText8(benchmark::State& state) {
  const uint16_t buffer = Boot();
  constexpr auto kText = Counted("The quick brown fox jumps over the dog");
  uint8_t colour = 0;
  for (auto _ : state) DrawText8(buffer, -1, 96, ++colour, kText);
}

// Lines fanned around the centre, `state.range(0)` pixels or so long.
template <void (*kLine)(int16_t, int16_t, int16_t, int16_t, uint8_t, uint16_t)>
void BM_Lines(benchmark::State& state) {
  const uint16_t buffer = Boot();
  const int r = int(state.range(0)) / 2;
  int i = 0;
  for (auto _ : state) {
    const int dx = (i * 37) % (2 * r + 1) - r, dy = (i * 53) % (2 * r + 1) - r;
    kLine(int16_t(160 - dx), int16_t(100 - dy), int16_t(160 + dx), int16_t(100 + dy), uint8_t(i),
          buffer);
    ++i;
  }
}

void BM_PutPixel(benchmark::State& state) {
  const uint16_t buffer = Boot();
  int i = 0;
  for (auto _ : state) {
    PutPixel(int16_t(i % 320), int16_t(i % 200), uint8_t(i), buffer);
    ++i;
  }
}

BENCHMARK(BM_DrawImageFace);
BENCHMARK(BM_DrawText8);
BENCHMARK(BM_Lines<Line>)->Name("BM_Line")->Arg(20)->Arg(300);
BENCHMARK(BM_Lines<LineClipped>)->Name("BM_LineClipped")->Arg(20)->Arg(300);
BENCHMARK(BM_Lines<ThickLine>)->Name("BM_ThickLine")->Arg(20)->Arg(300);
BENCHMARK(BM_PutPixel);

}  // namespace
