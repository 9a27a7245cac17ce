// The effect commands: the row-start handler, run once by note set-up at the
// row tick, and the per-tick handler, run by PlayerTick on every other tick
// of the row, with the effect memory kept in the channel records. Depends on
// the current song (PlayerSong's Speed) and PendingChange (song.h).
#pragma once

#include <cstdint>

#include "player/song.h"

// 256 x sin(2 pi i / 64), rounded: the vibrato's and the tremolo's wave.
extern const int16_t VibratoSine[64];

// Effect codes as the loader writes them (codes 13 and 15 never occur).
enum EffectCode : uint8_t {
  kEffectNone = 0,
  kEffectArpeggio = 1,
  kEffectSlideUp = 2,
  kEffectSlideDown = 3,
  kEffectTonePortamento = 4,
  kEffectVibrato = 5,
  kEffectTonePortamentoVolumeSlide = 6,
  kEffectVibratoVolumeSlide = 7,
  kEffectTremolo = 8,
  kEffectUnused8 = 9,
  kEffectSampleOffset = 10,
  kEffectVolumeSlide = 11,
  kEffectPositionJump = 12,
  kEffectPatternBreak = 14,
  kEffectSetSpeed = 16,
  kEffectExtended = 17,  // 17 + x for Exy
  kEffectFineSlideUp = 18,
  kEffectFineSlideDown = 19,
  kEffectFineVolumeUp = 27,
  kEffectFineVolumeDown = 28,
};

// The speed that a set-speed command (Fxx) leaves: xx of 32 and more (a
// tempo in other players) changes nothing, 0 counts as 1.
constexpr uint8_t SpeedAfter(uint8_t speed, uint8_t xx) {
  return xx >= 32 ? speed : xx == 0 ? uint8_t{1} : xx;
}

// The row-start handler of c.effect, with the row's cell.
void RowEffect(ChannelState& c, const Cell& cell);
// The per-tick handler of c.effect.
void TickEffect(ChannelState& c);
