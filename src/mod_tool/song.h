// Where a song goes, for the module tool's lengths and for `play`'s
// positions: every row that one player reads from the start to the song's
// end, when, and at what speed and tempo it enters each order, so that a
// jump to an order plays it as the song would and the time shown stays the
// song's. Built for the show's player (on the loaded Song, through
// render.h's playback) or for the ProTracker core.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "mod_tool/render.h"
#include "protracker/protracker.h"

namespace modtool {

struct SongMap {
  struct Row {
    uint8_t order, row;
    double seconds;  // when the row's first tick begins
  };
  struct Entry {
    int index = -1;  // the order's first row in rows; -1: the song never plays it
    int speed = 6, tempo = 125;
  };
  std::vector<Row> rows;  // every row read, in order, to the song's end
  std::array<Entry, 128> orders{};
  double seconds = 0;  // the length: to the song's end
  uint64_t ticks = 0;
  int song_length = 1;
  bool ends = true;  // false: no end within kMaxMappedRows rows (loops that never end)

  // The rows read before the order's first row (order x 64 + row): what a
  // jump there counts as already played.
  std::vector<bool> PlayedBefore(int order) const;
  // The first row of an order, and its time.
  const Row& EntryRow(int order) const { return rows[size_t(orders[size_t(order)].index)]; }
  // When the song first reads a row; negative: never.
  double SecondsOf(int order, int row) const;
  // The next and the previous order that the song plays (-1: none).
  int Next(int order) const;
  int Previous(int order) const;
  // The first order the song plays.
  int First() const { return rows.empty() ? 0 : rows.front().order; }
};

// Where a run begins (--start, --seek): an order's first row, or a time of
// the song; the song is played from its start up to there without being
// heard, so the notes that sound there sound as they would.
struct Begin {
  int order = -1;      // -1: none
  double seconds = 0;  // with order -1: the time (0: the start)
  bool asked() const { return order >= 0 || seconds > 0; }
};
// The song's time where `begin` is. Throws HostError (kExitUsage) in one
// line for an order the song never plays or a time past its end.
double BeginSeconds(const SongMap& map, const Begin& begin);
// A time as users write it: seconds ("95.5"), or minutes and seconds
// ("1:35.5"); false for anything else.
bool ParseTime(const std::string& text, double& seconds);

// How the ProTracker core plays for a run: its resampling, its rules (a PC
// tracker's for a module made in one, or ProTracker's for every module)
// and how far apart its sides are.
struct CoreSettings {
  protracker::Interpolation interpolation = protracker::Interpolation::kNone;
  bool strict = false;  // ProTracker's rules for every module
  int stereo = 100;     // 0 mono to 100 the Amiga's hard left and right
};

// Loads source into the ProTracker core, set as asked. Throws HostError
// with the core's reason.
void LoadCore(protracker::Player& player, const ModuleSource& source,
              const CoreSettings& settings = {});

// The loaded Song (LoadSong) through the show's player, in `format`; the
// song is left at its end (load it again to play it).
SongMap MapShowSong(const Format& format);

// Rows read before a song is taken to play for ever: every row of 128
// orders, sixteen times over (the most a pattern loop repeats it), twice.
constexpr size_t kMaxMappedRows = 128 * 64 * 16 * 2;

// The ProTracker core's song; the player is restarted afterwards. A song
// whose loops never end (as ProTracker plays some files) is mapped for
// kMaxMappedRows rows, with `ends` false.
SongMap MapProTrackerSong(protracker::Player& player);

// A jump of the show's player: the next tick reads `row` of `order` at
// `speed`; the channels play on.
void ShowSeek(int order, int row, int speed);

// Where a live run is: the row that sounds and the song's time at the
// start of the tick.
struct LivePosition {
  int order = 0, row = 0;
  double seconds = 0;
};

// The loaded Song played tick by tick through the show's own mixing path
// (as RenderSong plays it), for `play`: jumps to an order, and playing on
// past the song's end.
class ShowSong {
 public:
  ShowSong(const Format& format, const SongMap& map);
  // The next tick's sound (FramesPerTick frames in the format), and where
  // it is; 0 after the song's end unless play_on.
  size_t Tick(bool play_on, const uint8_t*& pcm, LivePosition& at);
  // The next tick reads the order's first row (after the one tick already
  // mixed).
  void Jump(int order);
  int order() const { return next_.order; }

 private:
  LivePosition Sounding() const;
  const SongMap& map_;
  Playback playback_;
  double tick_seconds_;
  SongEnd end_;
  LivePosition mixed_;  // the tick that is mixed and not yet handed out
  LivePosition next_;   // the tick that runs next
  bool done_ = false;
};

// The ProTracker core played tick by tick for a live run (play, and the
// program that plays it through an emulated card).
class CoreSong {
 public:
  CoreSong(protracker::Player& player, const SongMap& map) : player_(player), map_(map) {}
  // One tick's sound into out (room for MaxTickFrames() frames), and where
  // it is; 0 after the song's end unless play_on. out nullptr: no sound.
  size_t Tick(bool play_on, int16_t* out, LivePosition& at);
  void Jump(int order);
  int order() const { return at_.order; }

 private:
  protracker::Player& player_;
  const SongMap& map_;
  LivePosition at_;
  double seconds_ = 0;
};

}  // namespace modtool
