// A small program for the host's tests, run by the real host in place of the
// demo: it prints a line, sets mode 13h, shows picture A (a white border, a
// red "F" at the left on blue) for two seconds and then picture B (the "F"
// mirrored to the right, on green), beeps 440 Hz on the PC speaker, and ends
// after six seconds (420 frames), or at once on Escape, with a farewell line
// in text mode that counts the frames it ran, and exit code 0, as the show
// does. Its song position is the frame count:
// order = frames / 64, row = frames % 64. Its three steps ("first",
// "second", "third") start at frames 0, 140 (where picture B begins) and 280.
#include <string>

#include "hazeloop/host_main.h"
#include "machine/program_data.h"
#include "machine/runtime.h"

namespace {

uint32_t gFrames = 0;
int gStep = 0;

PROGRAM_DATA(gFrames, gStep);

void SetMode(uint16_t ax) {
  Registers r;
  r.ax = ax;
  Intr(0x10, r);
}

void WaitRetrace() {
  while (PortIn(0x3DA) & 0x08) {
  }
  while (!(PortIn(0x3DA) & 0x08)) {
  }
}

void Fill(int x0, int y0, int x1, int y1, uint8_t colour) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) machine::PokeB(machine::kVgaSeg, uint16_t(y * 320 + x), colour);
}

// Colours of the BIOS's default palette: 1 blue, 2 green, 4 red, 15 white.
void Picture(bool mirrored) {
  Fill(0, 0, 320, 200, mirrored ? 2 : 1);
  Fill(0, 0, 320, 1, 15);
  Fill(0, 199, 320, 200, 15);
  Fill(0, 0, 1, 200, 15);
  Fill(319, 0, 320, 200, 15);
  auto bar = [&](int x0, int y0, int x1, int y1) {
    if (mirrored)
      Fill(320 - x1, y0, 320 - x0, y1, 4);
    else
      Fill(x0, y0, x1, y1, 4);
  };
  bar(40, 30, 60, 170);   // the stem
  bar(40, 30, 140, 50);   // the top arm
  bar(40, 90, 110, 110);  // the middle arm
}

void Speaker(bool on) {
  if (on) {
    uint16_t divisor = uint16_t(1193182 / 440);
    PortOut(0x43, 0xB6);
    PortOut(0x42, uint8_t(divisor));
    PortOut(0x42, uint8_t(divisor >> 8));
    PortOut(0x61, uint8_t(PortIn(0x61) | 0x03));
  } else {
    PortOut(0x61, uint8_t(PortIn(0x61) & 0xFC));
  }
}

void FixtureMain() {
  WriteLn("fixture show");
  SetMode(0x0013);
  Picture(false);
  Speaker(true);
  for (gFrames = 0; gFrames < 420; ++gFrames) {
    if (gFrames == 140) Picture(true);
    gStep = 1 + int(gFrames / 140);
    WaitRetrace();
    if (KeyPressed() && ReadKey() == 27) break;
  }
  Speaker(false);
  SetMode(0x0003);
  WriteLn("fixture show: goodbye after " + std::to_string(gFrames) + " frames");
  Halt(0);
}

host::SongPosition Position() {
  return host::SongPosition{int(gFrames / 64), int(gFrames % 64)};
}

double Progress() {
  return gFrames / 420.0;
}

int RunningStep() {
  return gStep;
}

const char* const kStepNames[] = {"first", "second", "third"};

}  // namespace

int main(int argc, char** argv) {
  host::Show show;
  show.entry = FixtureMain;
  show.position = Position;
  show.progress = Progress;
  show.step_count = 3;
  show.running_step = RunningStep;
  show.step_names = kStepNames;
  return host::HostMain(argc, argv, show);
}
