// The effect commands: one small step per behaviour and two flat switches,
// one for the row start and one for the other ticks of the row.
#include "player/effects.h"

#include "player/song.h"

const int16_t VibratoSine[64] = {
    0,    25,   50,   74,   98,   121,  142,  162,  181,  198,  213,  226,  237,  245,  251,  255,
    256,  255,  251,  245,  237,  226,  213,  198,  181,  162,  142,  121,  98,   74,   50,   25,
    0,    -25,  -50,  -74,  -98,  -121, -142, -162, -181, -198, -213, -226, -237, -245, -251, -255,
    -256, -255, -251, -245, -237, -226, -213, -198, -181, -162, -142, -121, -98,  -74,  -50,  -25,
};

namespace {

constexpr uint16_t kPeriodHighest = 113;  // the slide up stops here
constexpr uint16_t kPeriodLowest = 856;   // the slide down stops here

uint8_t High(uint8_t xx) {
  return uint8_t(xx >> 4);
}
uint8_t Low(uint8_t xx) {
  return uint8_t(xx & 0x0F);
}

void SpeedSetUp(ChannelState& c, uint8_t xx) {
  if (xx != 0) c.slide_speed = xx;
}

void SlideUpStep(ChannelState& c) {
  uint16_t p = uint16_t(c.period - c.slide_speed);
  if (int16_t(p) < 0) p = 0;
  if (p < kPeriodHighest) p = kPeriodHighest;
  c.period = p;
}

void SlideDownStep(ChannelState& c) {
  uint16_t p = uint16_t(c.period + c.slide_speed);
  if (p > kPeriodLowest) p = kPeriodLowest;
  c.period = p;
}

void ReverseTowardTarget(ChannelState& c) {
  if (c.target == 0) return;  // no target: nothing to turn toward (below)
  if (c.target < c.period && c.slide_speed > 0) c.slide_speed = int16_t(-c.slide_speed);
}

void TonePortamentoStep(ChannelState& c) {
  // Replaces a fault: toward a target never set (0) the channel glided to
  // period 0, and a later 1xx or 2xx slid on from there with the turned
  // speed; as in ProTracker, no target means no glide.
  if (c.target == 0) return;
  uint16_t p = uint16_t(c.period + c.slide_speed);
  if (int16_t(p) < 0) p = 0;
  if (c.slide_speed > 0 && p > c.target) p = c.target;
  if (c.slide_speed < 0 && p < c.target) p = c.target;
  c.period = p;
}

// The vibrato's and the tremolo's wave: xy sets the speed (x) and the depth
// (y), each kept when 0; a step gives the swing at the wave's position and
// moves it on by the speed.
void WaveSetUp(uint8_t& depth, uint8_t& speed, uint8_t xx) {
  if (Low(xx) != 0) depth = Low(xx);
  if (High(xx) != 0) speed = High(xx);
}

int WaveStep(uint8_t& position, uint8_t depth, uint8_t speed) {
  const int swing = VibratoSine[position] * depth / 128;
  position = uint8_t((position + speed) % 64);
  return swing;
}

void VibratoSetUp(ChannelState& c, uint8_t xx) {
  c.vibrato_base = c.period;
  WaveSetUp(c.vibrato_depth, c.vibrato_speed, xx);
}

void VibratoStep(ChannelState& c) {
  c.period =
      uint16_t(c.vibrato_base + WaveStep(c.vibrato_position, c.vibrato_depth, c.vibrato_speed));
}

void VolumeSlideSetUp(ChannelState& c, uint8_t xx) {
  if (High(xx) != 0) {
    c.volume_slide = int8_t(High(xx));
  } else if (Low(xx) != 0) {
    c.volume_slide = int8_t(-Low(xx));
  } else {
    c.volume_slide = 0;
  }
}

uint8_t LimitVolume(int v) {
  return uint8_t(v > 64 ? 64 : v < 0 ? 0 : v);
}

void VolumeSlideStep(ChannelState& c) {
  c.volume = LimitVolume(c.volume + c.volume_slide);
}

void TremoloSetUp(ChannelState& c, uint8_t xx) {
  c.tremolo_base = c.volume;
  WaveSetUp(c.tremolo_depth, c.tremolo_speed, xx);
}

void TremoloStep(ChannelState& c) {
  c.volume =
      LimitVolume(c.tremolo_base + WaveStep(c.tremolo_position, c.tremolo_depth, c.tremolo_speed));
}

void SetSpeed(uint8_t xx) {
  PlayerSong->Speed = SpeedAfter(PlayerSong->Speed, xx);
}

}  // namespace

void RowEffect(ChannelState& c, const Cell& cell) {
  const uint8_t xx = cell.parameter;
  switch (c.effect) {
    case kEffectSlideUp:
    case kEffectSlideDown:
      SpeedSetUp(c, xx);
      break;
    case kEffectTonePortamento:
      SpeedSetUp(c, xx);
      if (cell.period != 0) c.target = cell.period;
      ReverseTowardTarget(c);
      break;
    case kEffectTonePortamentoVolumeSlide:
      VolumeSlideSetUp(c, xx);
      if (cell.period != 0) {
        c.target = cell.period;
        ReverseTowardTarget(c);
      }
      break;
    case kEffectVibrato:
      VibratoSetUp(c, xx);
      break;
    case kEffectVibratoVolumeSlide:
      c.vibrato_base = c.period;
      VolumeSlideSetUp(c, xx);
      break;
    case kEffectTremolo:
      TremoloSetUp(c, xx);
      break;
    case kEffectSampleOffset:
      c.position = uint16_t(xx * 256);
      c.fraction = 0;
      break;
    case kEffectVolumeSlide:
      VolumeSlideSetUp(c, xx);
      break;
    case kEffectPositionJump:
    case kEffectPatternBreak:
      PendingChange = PositionChange{c.effect, xx};
      break;
    case kEffectSetSpeed:
      SetSpeed(xx);
      break;
    case kEffectFineSlideUp:
      SpeedSetUp(c, xx);
      SlideUpStep(c);
      break;
    case kEffectFineSlideDown:
      SpeedSetUp(c, xx);
      SlideDownStep(c);
      break;
    case kEffectFineVolumeUp:
      if (xx != 0) c.volume_slide = int8_t(xx);
      VolumeSlideStep(c);
      break;
    case kEffectFineVolumeDown:
      if (xx != 0) c.volume_slide = int8_t(-xx);
      VolumeSlideStep(c);
      break;
    default:  // none, arpeggio, 8xx and the other extended effects: read and ignored
      break;
  }
}

void TickEffect(ChannelState& c) {
  switch (c.effect) {
    case kEffectSlideUp:
      SlideUpStep(c);
      break;
    case kEffectSlideDown:
      SlideDownStep(c);
      break;
    case kEffectTonePortamento:
      TonePortamentoStep(c);
      break;
    case kEffectVibrato:
      VibratoStep(c);
      break;
    case kEffectTonePortamentoVolumeSlide:
      TonePortamentoStep(c);
      VolumeSlideStep(c);
      break;
    case kEffectVibratoVolumeSlide:
      VibratoStep(c);
      VolumeSlideStep(c);
      break;
    case kEffectTremolo:
      TremoloStep(c);
      break;
    case kEffectVolumeSlide:
      VolumeSlideStep(c);
      break;
    default:
      break;
  }
}
