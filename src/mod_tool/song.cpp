// Mapping a song with either player, and the show's player's jump.
#include "mod_tool/song.h"

#include "output/errors.h"
#include "output/exit_codes.h"
#include "output/progress.h"
#include "player/mixer.h"
#include "player/player.h"
#include "player/song.h"

namespace modtool {

namespace {

// Works out when a song reads each row, and uses that map to start, jump and keep time in live
// playing. The two Map functions run a player to the song's end and record rows through AddRow(),
// which sets an order's entry on its first visit only, so a later return leaves it alone. ShowSong
// and CoreSong then play tick by tick and consult the map for jumps and for the time after a
// repeat. The show's player keeps its state in the global Song, so mapping and playing cannot
// share one load of it.
void AddRow(SongMap& map, int order, int row, double seconds, int speed, int tempo) {
  SongMap::Entry& entry = map.orders[size_t(order)];
  if (entry.index < 0) entry = SongMap::Entry{int(map.rows.size()), speed, tempo};
  map.rows.push_back(SongMap::Row{uint8_t(order), uint8_t(row), seconds});
}

}  // namespace

void LoadCore(protracker::Player& player, const ModuleSource& source,
              const CoreSettings& settings) {
  std::string error;
  player.SetStrict(settings.strict);
  if (!player.Load(source.bytes.data(), source.bytes.size(), error))
    throw host::HostError(host::kExitLoadError, source.name + ": " + error);
  player.SetInterpolation(settings.interpolation);
  player.SetSeparation(settings.stereo);
}

// Index order x 64 + row: row 5 of order 2 is element 133. For an order that is never played the
// end is -1, so nothing is marked.
std::vector<bool> SongMap::PlayedBefore(int order) const {
  std::vector<bool> played(128 * 64, false);
  const int end = orders[size_t(order)].index;
  for (int i = 0; i < end; ++i)
    played[size_t(rows[size_t(i)].order) * 64 + rows[size_t(i)].row] = true;
  return played;
}

// An order takes precedence over a time. A time equal to the song's length is refused too, since
// no tick begins there.
double BeginSeconds(const SongMap& map, const Begin& begin) {
  if (begin.order >= 0) {
    if (begin.order >= map.song_length || map.orders[size_t(begin.order)].index < 0)
      throw host::HostError(host::kExitUsage,
                            "--start " + std::to_string(begin.order) +
                                ": the song does not play that position (it plays " +
                                std::to_string(map.First()) + " to " +
                                std::to_string(map.song_length - 1) + ")");
    return map.EntryRow(begin.order).seconds;
  }
  if (begin.seconds >= map.seconds)
    throw host::HostError(host::kExitUsage, "--seek " + host::FormatDuration(begin.seconds) +
                                                ": past the song's end (it lasts " +
                                                host::FormatDuration(map.seconds) + ")");
  return begin.seconds;
}

// "1:35.5" gives 1 x 60 + 35.5 = 95.5. With a colon the minutes must be whole digits and the
// seconds below 60, so "1:60" and ":30" fail while a plain "90" passes. A second colon fails the
// digit check. The result is written only on success.
bool ParseTime(const std::string& text, double& seconds) {
  const size_t colon = text.find(':');
  const std::string minutes = colon == std::string::npos ? "" : text.substr(0, colon);
  const std::string rest = colon == std::string::npos ? text : text.substr(colon + 1);
  auto number = [](const std::string& t, bool whole, double& v) {
    if (t.empty() || t.find_first_not_of(whole ? "0123456789" : "0123456789.") != t.npos ||
        t.find('.') != t.rfind('.') || t == ".")
      return false;
    v = std::stod(t);
    return true;
  };
  double m = 0, sec = 0;
  if (colon != std::string::npos && !number(minutes, true, m)) return false;
  if (!number(rest, false, sec)) return false;
  if (colon != std::string::npos && sec >= 60) return false;
  seconds = m * 60 + sec;
  return true;
}

// Rows are in playing order, so a row that a loop repeats gives its earliest time.
double SongMap::SecondsOf(int order, int row) const {
  for (const Row& r : rows)
    if (r.order == order && r.row == row) return r.seconds;
  return -1;
}

int SongMap::Next(int order) const {
  for (int o = order + 1; o < song_length; ++o)
    if (orders[size_t(o)].index >= 0) return o;
  return -1;
}

int SongMap::Previous(int order) const {
  for (int o = order - 1; o >= 0; --o)
    if (orders[size_t(o)].index >= 0) return o;
  return -1;
}

// Speed is noted before ProcessRow() runs, so an entry holds the speed the song arrives with, not
// one the row itself sets. ShowSeek() relies on this, as the row sets its own again when it is
// read.
SongMap MapShowSong(const Format& format) {
  SongMap map;
  map.song_length = Song.SongLength;
  Playback playback;  // the song from its start
  SongEnd end;
  const double tick = double(FramesPerTick) / format.rate;
  while (!end.BeforeTick()) {
    // The row tick reads the row that the position names. Only the row
    // ticks move the song on (their effects set the speed and the jumps),
    // so the ticks between them are counted, not played, and nothing is
    // mixed.
    if (Song.TickCountdown == 1)
      AddRow(map, SongOrder(), SongRow(), double(map.ticks) * tick, Song.Speed, 125);
    // PlayerTick's count, without the ticks' effects and the mixing.
    Song.TickCountdown = uint8_t(Song.TickCountdown - 1);
    if (Song.TickCountdown == 0) ProcessRow();
    ++map.ticks;
  }
  map.seconds = double(map.ticks) * tick;
  return map;
}

// Order, row and speed are taken before Step(), which moves the player on; the tempo is taken
// after it.
SongMap MapProTrackerSong(protracker::Player& player) {
  SongMap map;
  map.song_length = player.song_length();
  player.Restart();
  double seconds = 0;
  for (;;) {
    const bool row_tick = player.next_tick_reads_row();
    const int order = player.order(), row = player.row(), speed = player.speed();
    if (player.Step(nullptr) == 0) break;
    // The tempo the tick played at: a row's own Fxx takes effect a tick later.
    if (row_tick) {
      // The row that would exceed the limit is neither stored nor timed, so the length ends where
      // that row begins.
      if (map.rows.size() == kMaxMappedRows) {
        map.ends = false;
        break;
      }
      AddRow(map, order, row, seconds, speed, player.tempo());
    }
    seconds += protracker::TickSeconds(player.tempo());
    ++map.ticks;
  }
  map.seconds = seconds;
  player.Restart();
  return map;
}

// A countdown of 1 makes the next tick a row tick, because the tick counts down to 0 before it
// reads. Clearing PendingChange keeps a jump or break from the row left behind from overriding
// this position.
void ShowSeek(int order, int row, int speed) {
  Song.CurrentOrder.store(uint8_t(order), std::memory_order_relaxed);
  Song.CurrentRow.store(uint8_t(row), std::memory_order_relaxed);
  Song.PatternBase = uint16_t(Song.Orders[order] * Song.ChannelCount);
  Song.TickCountdown = 1;
  Song.Speed = uint8_t(speed);
  PendingChange = PositionChange{kChangeNone, 0};
}

// The order matters: the first row is entered in end_ and its position taken before Half() runs
// tick 1 and moves Song on. Afterwards mixed_ describes tick 1, still unheard, and next_ describes
// tick 2. FramesPerTick is valid here because playback_ is constructed before the body.
ShowSong::ShowSong(const Format& format, const SongMap& map) : map_(map) {
  tick_seconds_ = double(FramesPerTick) / format.rate;  // set up by playback_
  end_.BeforeTick();
  mixed_ = Sounding();
  playback_.Half();  // the silence before tick 1; runs tick 1
  next_ = Sounding();
  next_.seconds = tick_seconds_;
}

LivePosition ShowSong::Sounding() const {
  // A row tick sounds the row it reads; the other ticks sound the row before.
  if (Song.TickCountdown == 1) return LivePosition{SongOrder(), SongRow(), next_.seconds};
  return next_;
}

// Sound lags one tick behind the player: Half() returns the tick described by mixed_ while running
// the one described by running. At a repeat without play_on, this call therefore still delivers
// the song's last tick, and the next call returns 0. For a song of three ticks, calls 1 to 3
// deliver ticks 1 to 3 and call 4 returns 0.
size_t ShowSong::Tick(bool play_on, const uint8_t*& pcm, LivePosition& at) {
  if (done_) return 0;
  bool repeats = end_.BeforeTick();
  double seconds = next_.seconds;
  if (repeats && play_on) {
    // Played on: the song's time goes back to when it first read this row.
    end_.Assign({});
    end_.BeforeTick();
    repeats = false;
    const double back = map_.SecondsOf(SongOrder(), SongRow());
    if (back >= 0) seconds = back;
  }
  LivePosition running = Sounding();
  running.seconds = seconds;
  pcm = playback_.Half();  // the sound of the tick mixed before; runs the next
  at = mixed_;
  mixed_ = running;
  next_ = running;
  next_.seconds = seconds + tick_seconds_;
  if (repeats) done_ = true;
  return FramesPerTick;
}

// The order must be one the map plays, since an index of -1 would reach outside rows. mixed_ is
// left alone because that tick is still to be handed out, and clearing done_ lets a jump restart a
// finished song.
void ShowSong::Jump(int order) {
  const SongMap::Entry& entry = map_.orders[size_t(order)];
  const SongMap::Row& row = map_.EntryRow(order);
  ShowSeek(order, row.row, entry.speed);
  end_.Assign(map_.PlayedBefore(order));
  next_ = LivePosition{order, row.row, row.seconds};
  done_ = false;
}

size_t CoreSong::Tick(bool play_on, int16_t* out, LivePosition& at) {
  // The second pass is for a Step() that gives no frames because it has just met the end: ended()
  // is then checked again, and the run either stops or plays on.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (player_.ended()) {
      if (!play_on) return 0;
      player_.PlayOn();
      const double back = map_.SecondsOf(player_.order(), player_.row());
      seconds_ = back >= 0 ? back : seconds_;
    }
    // Position is taken before Step() moves the player; ticks between rows keep the last row read.
    if (player_.next_tick_reads_row()) {
      at_.order = player_.order();
      at_.row = player_.row();
    }
    at_.seconds = seconds_;
    const size_t frames = player_.Step(out);
    if (frames == 0) continue;
    // The same sum as in MapProTrackerSong(), so the time shown agrees with the map's.
    seconds_ += protracker::TickSeconds(player_.tempo());
    at = at_;
    return frames;
  }
  return 0;
}

// Nothing is mixed ahead here, so the jump is heard on the very next Tick(). The order must be one
// the map plays, as in ShowSong::Jump().
void CoreSong::Jump(int order) {
  const SongMap::Entry& entry = map_.orders[size_t(order)];
  const SongMap::Row& row = map_.EntryRow(order);
  player_.Seek(order, row.row, entry.speed, entry.tempo, map_.PlayedBefore(order));
  at_ = LivePosition{order, row.row, row.seconds};
  seconds_ = row.seconds;
}

}  // namespace modtool
