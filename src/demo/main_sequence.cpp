// The show's timeline, step by step, on the song position.
#include "demo/main_sequence.h"

#include "demo/lifecycle.h"
#include "demo/scenes.h"
#include "demo/timeline.h"
#include "gfx/blur.h"
#include "gfx/text.h"
#include "gfx/video.h"
#include "machine/program_data.h"
#include "machine/runtime.h"
#include "player/player.h"

// Plays the show as numbered steps, each a loop that runs frames until the song position reaches
// that step's end. MainSequence picks the first step, moves the song there if needed, and passes
// each step to RunStep, which calls the opening functions here or a scene. The song is the only
// clock, so a slow machine draws fewer frames but keeps in time with the music.
uint16_t TitleStep = 0;

PROGRAM_DATA(TitleStep);

namespace {

constexpr auto kTitle = Counted("q u o r v e x  c o r e  p r e s e n t s");

void OpeningWait() {
  do {
    FrameStep();
  } while (!StepEnded(kStepOpeningWait));
}

void OpeningTitle() {
  SetDacEntry(0, 0, 0, 0);
  // Entry 0 stays black and colours 1 to 255 rise from dark grey to white, so a higher text colour
  // is brighter.
  SetRamp(3, 3, 3, 63, 63, 63, 1, 255);
  // Cleared once, before the loop: earlier copies of the title stay and form a trail.
  ClearBuffer(BackBuffer, 0);
  do {
    const SongPosition p = ReadSongPosition();
    // The sum first, then the halving, all in 16 bits.
    TitleStep = uint16_t(uint16_t(p.row + 64 * p.order - 32) >> 1);
    DrawText8(BackBuffer, 5, int16_t(8 * TitleStep), uint8_t(11 * TitleStep), kTitle);
    PresentBuffer(BackBuffer, kVideoSegment);
    FrameStep();
  } while (!StepEnded(kStepOpeningTitle));
}

void TitleCard() {
  FlashWhite();
  ClearBuffer(BackBuffer, 0);
  // The ramp runs backwards: the cleared background (0) is white and colour 255 is black.
  SetRamp(63, 63, 63, 0, 0, 0, 0, 255);
  DrawText8(BackBuffer, 5, 188, 100, kTitle);
  // Blurring between the two draws leaves a soft halo under the sharp title.
  Blur(BackBuffer);
  DrawText8(BackBuffer, 5, 188, 255, kTitle);
  PresentBuffer(BackBuffer, kVideoSegment);
  do {
    FrameStep();
  } while (!StepEnded(kStepTitleCard));
}

}  // namespace

void RunStep(int step) {
  switch (step) {
    case kStepOpeningWait:
      OpeningWait();
      break;
    case kStepOpeningTitle:
      OpeningTitle();
      break;
    case kStepTitleCard:
      TitleCard();
      break;
    case kStepRip1:
      RipScene(1);
      break;
    case kStepBelieve1:
      BelieveScene(1);
      break;
    case kStepRip2:
      RipScene(2);
      break;
    case kStepBelieve2:
      BelieveScene(2);
      break;
    case kStepEmblem:
      EmblemScene();
      break;
    case kStepDischarge:
      DischargeScene();
      break;
    case kStepRebirth:
      // RebirthScene draws and blurs over whatever BackBuffer holds, so the last scene's picture
      // must go first.
      ClearBuffer(BackBuffer, 0);
      RebirthScene();
      break;
    case kStepAlien:
      ClearBuffer(BackBuffer, 0);
      AlienScene();
      break;
    case kStepCredits:
      CreditsScene();
      break;
    case kStepParty:
      PartyScene();
      break;
    case kStepFadeOut:
      FadeOut(1);
      break;
    default:
      Shutdown();
  }
}

void MainSequence() {
  const int first = StartStep >= 1 && StartStep <= kShowSteps ? StartStep : 1;
  // Steps end on absolute positions, so the song must move first: step 5 starts at order 10, row
  // 0.
  if (first > 1) SongJump(StepStart(first).order, StepStart(first).row);
  for (int step = first; step < kShowSteps; ++step) {
    RunningStep = step;
    RunStep(step);
  }
  RunningStep = kShowSteps;
  Shutdown();
}
