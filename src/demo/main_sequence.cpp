// The show's timeline, step by step, on the song position.
#include "demo/main_sequence.h"

#include "demo/demo_runtime.h"
#include "demo/scenes.h"
#include "demo/scenes2.h"
#include "gfx/blur.h"
#include "gfx/text.h"
#include "gfx/video.h"
#include "machine/program_data.h"
#include "machine/runtime.h"
#include "player/song.h"

uint16_t TitleStep = 0;

PROGRAM_DATA(TitleStep);

const SongPosition kStepStart[16] = {
    {0, 0},  {0, 0},  {0, 32}, {1, 14}, {1, 30}, {10, 0}, {12, 0},  {13, 0},
    {17, 0}, {19, 0}, {23, 0}, {27, 0}, {31, 0}, {35, 0}, {38, 48}, {38, 48},
};

namespace {

constexpr auto kTitle = Counted("q u o r v e x  c o r e  p r e s e n t s");

// Effect code of the set-speed command in an unpacked cell.
constexpr uint8_t kEffectSetSpeed = 16;

// The speed in force when the row tick of `to` comes: the initial speed and
// every set-speed command of the rows before it, in playing order. Speeds of
// 32 and above change nothing and 0 counts as 1, as the player takes them.
uint8_t SpeedAt(SongPosition to) {
  uint8_t speed = Song.InitialSpeed;
  for (int order = 0; order <= to.order && order < Song.SongLength; ++order) {
    const int rows = order == to.order ? to.row : kPatternRows;
    const unsigned base = unsigned{Song.Orders[order]} * Song.ChannelCount;
    for (int row = 0; row < rows; ++row) {
      for (unsigned ch = 0; ch < Song.ChannelCount; ++ch) {
        const Cell& cell = Song.Patterns[base + ch][row];
        if (cell.effect != kEffectSetSpeed || cell.parameter >= 32) continue;
        speed = cell.parameter == 0 ? 1 : cell.parameter;
      }
    }
  }
  return speed;
}

void OpeningWait() {
  do {
    FrameStep();
  } while (SongRow() < 32);
}

void OpeningTitle() {
  SetDacEntry(0, 0, 0, 0);
  SetRamp(3, 3, 3, 63, 63, 63, 1, 255);
  ClearBuffer(BackBuffer, 0);
  do {
    const SongPosition p = ReadSongPosition();
    // The sum first, then the halving, all in 16 bits.
    TitleStep = uint16_t(uint16_t(p.row + 64 * p.order - 32) >> 1);
    DrawText8(BackBuffer, 5, int16_t(8 * TitleStep), uint8_t(11 * TitleStep), kTitle);
    PresentBuffer(BackBuffer, kVideoSegment);
    FrameStep();
  } while (!(SongOrder() >= 1 && SongRow() >= 14));
}

void TitleCard() {
  FlashWhite();
  ClearBuffer(BackBuffer, 0);
  SetRamp(63, 63, 63, 0, 0, 0, 0, 255);
  DrawText8(BackBuffer, 5, 188, 100, kTitle);
  Blur(BackBuffer);
  DrawText8(BackBuffer, 5, 188, 255, kTitle);
  PresentBuffer(BackBuffer, kVideoSegment);
  do {
    FrameStep();
  } while (SongRow() < 30);
}

}  // namespace

SongPosition ReadSongPosition() {
  SongPosition p;
  uint8_t before;
  do {
    before = SongOrder();
    p.row = SongRow();
    p.order = SongOrder();
  } while (p.order != before);
  return p;
}

void SongJump(SongPosition to) {
  DisableInterrupts();
  Song.Speed = SpeedAt(to);
  Song.CurrentOrder.store(to.order, std::memory_order_relaxed);
  Song.CurrentRow.store(to.row, std::memory_order_relaxed);
  Song.PatternBase = uint16_t(Song.Orders[to.order] * Song.ChannelCount);
  Song.TickCountdown = 1;
  EnableInterrupts();
}

void RunStep(int step) {
  switch (step) {
    case 1:
      OpeningWait();
      break;
    case 2:
      OpeningTitle();
      break;
    case 3:
      TitleCard();
      break;
    case 4:
      RipScene(1);
      break;
    case 5:
      BelieveScene(1);
      break;
    case 6:
      RipScene(2);
      break;
    case 7:
      BelieveScene(2);
      break;
    case 8:
      EmblemScene();
      break;
    case 9:
      DischargeScene();
      break;
    case 10:
      ClearBuffer(BackBuffer, 0);
      RebirthScene();
      break;
    case 11:
      ClearBuffer(BackBuffer, 0);
      AlienScene();
      break;
    case 12:
      CreditsScene();
      break;
    case 13:
      PartyScene();
      break;
    case 14:
      FadeOut(1);
      break;
    default:
      Shutdown();
  }
}

void MainSequence() {
  const int first = StartStep >= 1 && StartStep <= kShowSteps ? StartStep : 1;
  if (first > 1) SongJump(kStepStart[first]);
  for (int step = first; step < kShowSteps; ++step) RunStep(step);
  Shutdown();
}
