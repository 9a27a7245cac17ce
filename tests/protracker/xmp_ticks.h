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
#include "protracker/replayer.h"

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
// with the equal-tempered period of the note it plays replaced by
// ProTracker's table entry for that note, its volume (0 to 64 after the
// mixer's volume scale), and its sample counted from 1. libxmp computes a
// note's period as 856 * 2^-((note + finetune / 8) / 12), where ProTracker
// reads a table rounded otherwise (E-2 is 339 there, 339.7 in libxmp); the
// slides and the vibrato add whole periods to it in both, so what remains
// after taking the note's own period away is put back on the table's.
constexpr int kXmpNoteC1 = 48;  // libxmp's note number of ProTracker's C-1

inline double Tempered(int note, int finetune) {
  const int signed_finetune = finetune >= 8 ? finetune - 16 : finetune;
  return 856.0 * std::pow(2.0, -(note + signed_finetune / 8.0) / 12.0);
}

// A period on a note of the row (a note, an arpeggio's, a glide's end) is
// that note; any other is the note played plus what the slides added.
inline int TablePeriodOf(double period, int note, int finetune) {
  if (period <= 0) return 0;
  for (int n = 0; n < 36; ++n) {
    if (std::abs(period - Tempered(n, finetune)) < 0.5) {
      return protracker::TablePeriod(uint8_t(finetune & 0x0F), n);
    }
  }
  if (note < 0 || note >= 36) return int(std::lround(period));
  return int(std::lround(protracker::TablePeriod(uint8_t(finetune & 0x0F), note) +
                         (period - Tempered(note, finetune))));
}

inline ChannelTick FromXmp(const xmp_channel_info& ci, const xmp_module& mod) {
  ChannelTick t;
  int finetune = 0;
  if (ci.instrument < mod.ins && mod.xxi[ci.instrument].nsm > 0) {
    finetune = (mod.xxi[ci.instrument].sub[0].fin / 16) & 0x0F;
  }
  t.period = TablePeriodOf(double(ci.period) / 4096.0, int(ci.note) - kXmpNoteC1, finetune);
  t.volume = ci.volume;
  t.sample = ci.instrument == 255 ? 0 : ci.sample + 1;
  return t;
}

// Up to max_ticks ticks of libxmp (in ProTracker mode where the core plays
// by ProTracker's rules), stopping at its own idea of the song's end. Empty with error set when
// libxmp cannot load it.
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
  // ProTracker's mode for a module the core plays by ProTracker's rules;
  // for one that looks made in a PC tracker, libxmp's own choice of mode.
  protracker::Module module;
  std::string why;
  if (!protracker::LoadModule(bytes.data(), bytes.size(), module, why) ||
      protracker::ReadOrigin(module).protracker) {
    xmp_set_player(ctx, XMP_PLAYER_MODE, XMP_MODE_PROTRACKER);
  }
  xmp_frame_info fi;
  for (int i = 0; i < max_ticks; ++i) {
    if (xmp_play_frame(ctx) != 0) break;
    xmp_get_frame_info(ctx, &fi);
    if (fi.loop_count > 0) break;
    Tick t{fi.pos, fi.row, fi.speed, fi.bpm, {}};
    for (int ch = 0; ch < channels; ++ch)
      t.channels.push_back(FromXmp(fi.channel_info[ch], *mi.mod));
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
