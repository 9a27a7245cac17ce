// The ProTracker core: a second player beside the show's, for MODs of 1 to
// 32 channels, that plays by ProTracker 2/3's rules (module.h reads the
// file, replayer.h runs the ticks, paula.h renders the voices). It shares
// nothing with the show's player but the reading of the file's layout, and
// it knows no virtual PC: a host loads bytes, asks for sound at a rate, or
// steps tick by tick and reads each channel.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protracker/module.h"
#include "protracker/paula.h"
#include "protracker/replayer.h"

namespace protracker {

// The PAL Amiga's CIA timer, which times ProTracker's ticks: loaded with
// kCiaCount div tempo at each tick (50 Hz at tempo 125).
constexpr uint32_t kCiaClock = 709379;
constexpr uint32_t kCiaCount = 1773447;
// The timer's counts in one tick at a tempo (32 to 255), and the tick's length.
uint32_t TickCounts(int tempo);
double TickSeconds(int tempo);

// One channel as a tick leaves it, when the tick's sound begins.
struct ChannelView {
  uint16_t period;    // the period the voice plays (an arpeggio's or vibrato's included)
  uint8_t volume;     // the volume the voice plays (a tremolo's included)
  uint8_t sample;     // the slot whose data sounds, 0 = none yet
  uint32_t position;  // bytes into that sample where the tick's sound begins
  bool active;        // sounding: a note has started and its sample has not ended
  bool started;       // the tick started the voice (a note, a retrigger, a delayed note)
  uint8_t command;    // the row's effect number and parameter
  uint8_t param;
};

// Holds pointers into itself (the replayer and the voices into its module
// and sample memory), so it is neither copied nor moved.
class Player {
 public:
  Player() = default;
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;
  // Reads a module; false, with the reason in error, if it cannot be played.
  // Playback starts at order 0, row 0.
  bool Load(const uint8_t* bytes, size_t size, std::string& error);
  const Module& module() const { return module_; }
  // Which tracker the module looks made with; whether it plays by a PC
  // tracker's rules (its notes beyond ProTracker's three octaves, 8xx and
  // E8x panning) rather than ProTracker's.
  const Origin& origin() const { return origin_; }
  bool pc_rules() const { return !strict_ && !origin_.protracker; }
  // ProTracker's rules for every module, whatever made it (from the next
  // Restart or Load).
  void SetStrict(bool strict) { strict_ = strict; }
  // How far apart the sides are, 0 (mono) to 100 (the default: the Amiga's
  // hard left and right; a PC tracker's panning as it is).
  void SetSeparation(int percent) { paula_.SetSeparation(percent); }
  // Channels left out of the mix (bit c: channel c + 1); they play on unheard.
  void SetMuted(uint32_t channels) { paula_.SetMuted(channels); }
  // Back to the start: order 0, row 0, channels and samples as loaded.
  void Restart();

  void SetRate(uint32_t rate_hz);  // 8000 to 192000; 44100 until set
  uint32_t rate() const { return rate_; }
  void SetInterpolation(Interpolation interpolation) { paula_.SetInterpolation(interpolation); }

  // One tick and its sound: writes the tick's frames of interleaved 16-bit
  // stereo to out (room for MaxTickFrames() frames) and returns how many.
  // Returns 0 without playing once the song has ended. With out nullptr the
  // tick runs without its sound (the voices do not move): for mapping the
  // song.
  size_t Step(int16_t* out);
  size_t MaxTickFrames() const;
  // Frames of interleaved 16-bit stereo, ticking as the song's tempo asks;
  // fewer than asked once the song ends.
  size_t Render(int16_t* out, size_t frames);

  // The song has ended: the next tick would read a row already played with
  // the same pattern loops under way (the first return, as other players
  // find a song's end: a row that an E6x loop plays again, or that a break
  // reaches from inside a loop, is not a return), or F00 stopped it.
  bool ended() const { return ended_; }
  bool stopped() const { return replayer_.stopped(); }  // by F00
  // Plays on past the song's end: from where the song goes next, or from
  // the start after F00. Every row counts as not yet played.
  void PlayOn();
  // Jumps to a row (Replayer::Seek); `played` (order x 64 + row, or empty)
  // names the rows that count as already played for the song's end.
  void Seek(int order, int row, int speed, int tempo, const std::vector<bool>& played);
  uint64_t ticks() const { return ticks_; }
  int channels() const { return module_.channels; }
  ChannelView Channel(int ch) const { return views_[size_t(ch)]; }
  // The row that the next row tick reads; the speed and tempo in force.
  bool next_tick_reads_row() const { return replayer_.NextTickReadsRow(); }
  int order() const { return replayer_.order(); }
  int row() const { return replayer_.row(); }
  int speed() const { return replayer_.speed(); }
  int tempo() const { return replayer_.tempo(); }
  int song_length() const { return module_.song_length; }

 private:
  // Every channel's pattern-loop count, 4 bits each.
  using LoopState = std::array<uint64_t, 2>;
  LoopState CurrentLoopState() const;
  size_t FramesOfTick(int tempo);
  bool NextTickRepeats() const;

  Module module_;
  Origin origin_;
  bool strict_ = false;
  std::vector<int8_t> memory_;  // the sample memory as playing changes it (EFx)
  Paula paula_;
  Replayer replayer_;
  uint32_t rate_ = 44100;
  uint64_t tick_fraction_ = 0;  // the frames' fraction carried from tick to tick, 32.32
  bool ended_ = false;
  uint64_t ticks_ = 0;
  // order x 64 + row: the loop states each row was read in, for the song's end.
  std::vector<std::vector<LoopState>> played_;
  std::vector<ChannelView> views_;  // each channel after the last tick, before its sound
  std::vector<int16_t> pending_;    // frames of a tick that Render has not handed out yet
  size_t pending_at_ = 0;
};

}  // namespace protracker
