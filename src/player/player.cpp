// The player core: the tick, the row tick with note set-up, the song
// position and its changes, and the UltraSound voice update.
#include "player/player.h"

#include <cstring>

#include "machine/runtime.h"
#include "player/channel_mixer.h"
#include "player/effects.h"
#include "player/output_format.h"
#include "sound/gus_driver.h"

namespace {

// Reference-CPU cycles of the work outside the mixer.
constexpr uint32_t kCostTick = 60;
constexpr uint32_t kCostRowChannel = 90;
constexpr uint32_t kCostTickChannel = 35;
constexpr uint32_t kCostGusChannel = 40;

constexpr Cell kEmptyCell{0, 0, kCellKeepVolume, 0, 0};

void SetOrder(SongRecord& song, uint8_t order) {
  song.CurrentOrder.store(order, std::memory_order_relaxed);
  song.PatternBase = uint16_t(song.Orders[order] * song.ChannelCount);
}

void SetRow(SongRecord& song, uint8_t row) {
  song.CurrentRow.store(row, std::memory_order_relaxed);
}

void PositionJump(SongRecord& song, uint8_t x) {
  SetRow(song, 0);
  SetOrder(song, x >= song.SongLength ? 0 : x);
}

// The speed in force when the row tick of order, row comes.
uint8_t SpeedAt(const SongRecord& song, uint8_t to_order, uint8_t to_row) {
  uint8_t speed = song.InitialSpeed;
  for (int order = 0; order <= to_order && order < song.SongLength; ++order) {
    const int rows = order == to_order ? to_row : kPatternRows;
    const unsigned base = unsigned{song.Orders[order]} * song.ChannelCount;
    for (int row = 0; row < rows; ++row) {
      for (unsigned ch = 0; ch < song.ChannelCount; ++ch) {
        const Cell& cell = song.Patterns[base + ch][row];
        if (cell.effect == kEffectSetSpeed) speed = SpeedAfter(speed, cell.parameter);
      }
    }
  }
  return speed;
}

void PatternBreak(SongRecord& song, uint8_t x) {
  // Kept on purpose: the digits are read as decimal with no range test, so
  // rows 64 to 165 can be asked for (ProcessRow reads them as empty).
  SetRow(song, uint8_t((x >> 4) * 10 + (x & 0x0F)));
  const int next = song.CurrentOrder.load(std::memory_order_relaxed) + 1;
  SetOrder(song, next >= song.SongLength ? 0 : uint8_t(next));
}

}  // namespace

void SongRewind(SongRecord& song) {
  PlayerSong = &song;
  song.Speed = song.InitialSpeed;
  SetRow(song, 0);
  SetOrder(song, 0);
  song.TickCountdown = 1;
}

void ChannelsReset() {
  std::memset(Channels, 0, sizeof Channels);
}

void PlayerTick() {
  SongRecord& song = *PlayerSong;
  CpuCharge(kCostTick);
  song.TickCountdown = uint8_t(song.TickCountdown - 1);
  if (song.TickCountdown == 0) {
    ProcessRow();
  } else {
    for (int ch = 0; ch < song.ChannelCount; ++ch) TickEffect(Channels[ch]);
    CpuCharge(kCostTickChannel * song.ChannelCount);
  }

  if (Device == kDeviceUltraSound) {
    for (uint8_t ch = 1; ch <= song.ChannelCount; ++ch) GusUpdateChannel(ch);
    return;
  }
  std::memset(MixBuffer, 0, FramesPerTick * sizeof MixBuffer[0]);
  for (uint8_t ch = 1; ch <= song.ChannelCount; ++ch) {
    if (!Channels[ch - 1].active) continue;
    const ChannelLevel& level = song.ChannelLevels[ch - 1];
    MixChannel(ch, level.left > level.right ? kSideLeft : kSideRight);
  }
}

void ProcessRow() {
  SongRecord& song = *PlayerSong;
  PendingChange = PositionChange{kChangeNone, 0};
  const uint8_t row = song.CurrentRow.load(std::memory_order_relaxed);
  for (uint8_t ch = 1; ch <= song.ChannelCount; ++ch) {
    // Replaces a fault: a pattern break to rows 64 to 165 made the show read
    // past the pattern block; such a row is read as empty in every channel.
    const Cell cell =
        row < kPatternRows ? song.Patterns[song.PatternBase + ch - 1][row] : kEmptyCell;
    NoteSetup(ch, cell);
  }
  CpuCharge(kCostRowChannel * song.ChannelCount);

  if (PendingChange.kind == kChangePositionJump) {
    PositionJump(song, PendingChange.parameter);
  } else if (PendingChange.kind == kChangePatternBreak) {
    PatternBreak(song, PendingChange.parameter);
  } else {
    AdvanceRow();
  }
  song.TickCountdown = song.Speed;
}

void NoteSetup(uint8_t ch, const Cell& cell) {
  ChannelState& c = Channels[ch - 1];
  if (cell.volume != kCellKeepVolume) c.volume = cell.volume;
  if (cell.sample != 0) {
    const SampleRecord& s = PlayerSong->Samples[cell.sample - 1];
    c.sample = cell.sample;
    c.looped = s.loop_end != 0;
    c.data = s.data;
    c.loop_start = uint16_t(s.loop_start);
    c.end = uint16_t(c.looped ? s.loop_end : s.length);
  }
  // Tone portamento (code 4) glides from the running period instead of
  // starting the note; code 6 (tone portamento with volume slide) does the
  // same here, where the show started the note and left its slide nothing
  // to cover.
  if (cell.period != 0 && cell.effect != 4 && cell.effect != 6) {
    c.active = 1;
    c.period = cell.period;
    if (cell.effect != 10) {
      c.position = 0;
      c.fraction = 0;
    }
  }
  c.effect = cell.effect;
  c.parameter = cell.parameter;
  RowEffect(c, cell);
}

void AdvanceRow() {
  SongRecord& song = *PlayerSong;
  const int row = song.CurrentRow.load(std::memory_order_relaxed) + 1;
  if (row <= kPatternRows - 1) {
    SetRow(song, uint8_t(row));
    return;
  }
  SetRow(song, 0);
  const int order = song.CurrentOrder.load(std::memory_order_relaxed) + 1;
  SetOrder(song, order >= song.SongLength ? 0 : uint8_t(order));
}

void SongJump(uint8_t order, uint8_t row) {
  SongRecord& song = *PlayerSong;
  DisableInterrupts();
  song.Speed = SpeedAt(song, order, row);
  SetOrder(song, order);
  SetRow(song, row);
  song.TickCountdown = 1;
  EnableInterrupts();
}

void GusUpdateChannel(uint8_t ch) {
  ChannelState& c = Channels[ch - 1];
  CpuCharge(kCostGusChannel);
  GusSelectVoice(uint8_t(ch - 1));
  if (c.volume != c.sent_volume) {
    GusSetVolume(c.volume);
    c.sent_volume = c.volume;
  }
  if (c.period != c.sent_period && c.period != 0) {
    const uint32_t control = GusFrequencyConstant / c.period;
    // Beyond the show's data: periods below 2 would overflow the 16-bit
    // frequency control, which then holds its largest value.
    GusSetFrequency(uint16_t(control > 0xFFFF ? 0xFFFF : control));
    c.sent_period = c.period;
  }
  if (c.sample != c.sent_sample) {
    GusSetSample(c.sample);
    c.sent_sample = c.sample;
  }
  if (c.active) {
    c.active = 0;
    GusStartVoice(c.sample, c.position, c.looped ? 0x08 : 0x00);
  }
}
