// Both players tick by tick on the same module bytes: libxmp in its
// ProTracker mode and the ProTracker core, each channel's period, volume
// and sample after every tick, in one shape. The tests and xmp_trace (the
// check script's libxmp side) build on it. Depends on libxmp and the core.
#pragma once

#include <xmp.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "protracker/protracker.h"

namespace pttest {

struct ChannelTick {
  int period = 0;
  int volume = 0;
  int sample = 0;  // 1 to 31, 0 = none yet
  bool operator==(const ChannelTick&) const = default;
};

struct Tick {
  int order = 0;  // libxmp: the row that plays; the core: the row read next
  int row = 0;
  int speed = 0;
  int tempo = 0;
  std::vector<ChannelTick> channels;
};

constexpr int kRate = 44100;

// libxmp's channel as the core reports one: its period (kept in 1/4096)
// rounded to a whole period, its volume (0 to 64 after the mixer's
// volume scale), and its sample counted from 1.
inline ChannelTick FromXmp(const xmp_channel_info& ci) {
  ChannelTick t;
  t.period = int(std::lround(double(ci.period) / 4096.0));
  t.volume = ci.volume;
  t.sample = ci.instrument == 255 ? 0 : ci.sample + 1;
  return t;
}

// Up to max_ticks ticks of libxmp in ProTracker mode, stopping at its own
// idea of the song's end. Empty with error set when libxmp cannot load it.
inline std::vector<Tick> XmpTicks(const std::vector<uint8_t>& bytes, int max_ticks,
                                  std::string* error = nullptr) {
  std::vector<Tick> ticks;
  xmp_context ctx = xmp_create_context();
  if (xmp_load_module_from_memory(ctx, bytes.data(), long(bytes.size())) != 0) {
    if (error) *error = "libxmp cannot load the module";
    xmp_free_context(ctx);
    return ticks;
  }
  xmp_module_info mi;
  xmp_get_module_info(ctx, &mi);
  const int channels = mi.mod->chn;
  xmp_start_player(ctx, kRate, 0);
  xmp_set_player(ctx, XMP_PLAYER_MODE, XMP_MODE_PROTRACKER);
  xmp_frame_info fi;
  for (int i = 0; i < max_ticks; ++i) {
    if (xmp_play_frame(ctx) != 0) break;
    xmp_get_frame_info(ctx, &fi);
    if (fi.loop_count > 0) break;
    Tick t{fi.pos, fi.row, fi.speed, fi.bpm, {}};
    for (int ch = 0; ch < channels; ++ch) t.channels.push_back(FromXmp(fi.channel_info[ch]));
    ticks.push_back(std::move(t));
  }
  xmp_end_player(ctx);
  xmp_release_module(ctx);
  xmp_free_context(ctx);
  return ticks;
}

// Up to max_ticks ticks of the core, to the song's end.
inline std::vector<Tick> CoreTicks(const std::vector<uint8_t>& bytes, int max_ticks,
                                   std::string* error = nullptr) {
  std::vector<Tick> ticks;
  protracker::Player player;
  std::string why;
  if (!player.Load(bytes.data(), bytes.size(), why)) {
    if (error) *error = why;
    return ticks;
  }
  player.SetRate(kRate);
  std::vector<int16_t> sound(player.MaxTickFrames() * 2);
  for (int i = 0; i < max_ticks; ++i) {
    if (player.Step(sound.data()) == 0) break;
    Tick t{player.order(), player.row(), player.speed(), player.tempo(), {}};
    for (int ch = 0; ch < player.channels(); ++ch) {
      const protracker::ChannelView v = player.Channel(ch);
      // libxmp reports a channel whose sample has ended as volume 0.
      t.channels.push_back(ChannelTick{v.period, v.active ? v.volume : 0, v.sample});
    }
    ticks.push_back(std::move(t));
  }
  return ticks;
}

}  // namespace pttest
