// The show's player's program on the virtual PC: the show's sound start
// with the module handed in, the song played until its end (seen from the
// song position the player publishes) or for the time asked, the show's
// sound stop.
#include <algorithm>
#include <iterator>

#include "machine/clock.h"
#include "machine/program_data.h"
#include "machine/runtime.h"
#include "mod_tool/device/program.h"
#include "player/playback.h"
#include "player/song.h"

namespace modtool {

namespace {

double Seconds(machine::VTime t) {
  return double(t) / double(machine::kPsPerSecond);
}

// The song's end seen from the position (order x 256 + row), as SongEnd
// sees it from the ticks; the row that sounds is the one before the
// position, which names the next row to read.
bool gSeen[128 * 256];  // order x 256 + row
int gLastOrder = 0, gLastRow = 0;
LivePosition gSounding;
machine::VTime gClockStart = 0;  // the song's time is gClockBase from here
double gClockBase = 0;
PROGRAM_DATA(gSeen, gLastOrder, gLastRow, gSounding, gClockStart, gClockBase);

void SetSongClock(double seconds) {
  gClockStart = machine::Now();
  gClockBase = seconds;
}

double SongClock() {
  return gClockBase + Seconds(machine::Now() - gClockStart);
}

bool ShowEnded() {
  const int order = SongOrder(), row = SongRow();
  if (order == gLastOrder && row == gLastRow) return false;
  gSounding.order = gLastOrder;
  gSounding.row = gLastRow;
  gLastOrder = order;
  gLastRow = row;
  const size_t at = size_t(order) * 256 + size_t(row);
  if (!gSeen[at]) {
    gSeen[at] = true;
    return false;
  }
  const DeviceRun& run = *gDeviceRun.run;
  if (run.live == nullptr || !run.live->loop) return true;
  // Played on: every row counts as new, the time goes back to the row's.
  std::fill(std::begin(gSeen), std::end(gSeen), false);
  gSeen[at] = true;
  const double back = gDeviceRun.map->SecondsOf(order, row);
  if (back >= 0) SetSongClock(back);
  return false;
}

void ShowJump(int order) {
  const SongMap& map = *gDeviceRun.map;
  const SongMap::Row& entry = map.EntryRow(order);
  ShowSeek(order, entry.row, map.orders[size_t(order)].speed);
  const std::vector<bool> before = map.PlayedBefore(order);
  std::fill(std::begin(gSeen), std::end(gSeen), false);
  for (size_t i = 0; i < before.size(); ++i)
    if (before[i]) gSeen[i / 64 * 256 + i % 64] = true;
  gSeen[size_t(order) * 256 + entry.row] = true;
  gLastOrder = order;
  gLastRow = entry.row;
  gSounding = LivePosition{order, entry.row, entry.seconds};
  SetSongClock(entry.seconds);
}

LivePosition ShowSounding() {
  gSounding.seconds = SongClock();
  return gSounding;
}

}  // namespace

void PlayModule() {
  SoundStart();  // a load error ends the program here with code 2
  gDeviceRun.stats->device = DescribeDevice();
  gLastOrder = SongOrder();
  gLastRow = SongRow();
  gSeen[size_t(gLastOrder) * 256 + size_t(gLastRow)] = true;
  SetSongClock(0);
  ForegroundHooks hooks;
  hooks.ended = ShowEnded;
  hooks.jump = ShowJump;
  hooks.sounding = ShowSounding;
  hooks.song_length = Song.SongLength;
  RunForeground(hooks);
  SoundStop();
  Halt(0);
}

}  // namespace modtool
