// hazeloop-mod play: the speaker (SDL's audio queue, what is heard when,
// the keys, the status line) and the three ways of feeding it.
//
// The queue is kept about kQueueSeconds full: whatever makes the sound runs
// only while the queue holds less, so it follows the speaker's pace. Each
// piece of sound carries the row that sounds in it and the song's time, so
// the status line shows what is heard now, not what was made last. A jump
// drops what is queued, so that it is heard at once; pause stops the
// device where it is.
#include "mod_tool/play.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <thread>

#include "media/sdl_audio.h"
#include "mod_tool/device/run.h"
#include "mod_tool/sdl_library.h"
#include "mod_tool/song.h"
#include "mod_tool/sound_file.h"
#include "mod_tool/terminal.h"
#include "output/errors.h"
#include "output/exit_codes.h"
#include "output/progress.h"
#include "protracker/protracker.h"

namespace modtool {

namespace {

constexpr double kQueueSeconds = 0.06;
constexpr int kDeviceSamples = 512;  // SDL's device buffer, frames
constexpr double kStatusSeconds = 0.1;
constexpr double kMeterSeconds = 0.1;  // the meter shows the peak of this much sound

struct AudioFormat {
  uint32_t rate;
  int channels;  // 1 or 2
  int bits;      // 8 (unsigned) or 16
  int frame_bytes() const { return channels * bits / 8; }
};

enum class Ask { kNone, kNext, kPrevious, kQuit, kSeek };

constexpr double kSeekStep = 10;  // seconds a seek key moves
constexpr double kGainStep = 2;   // dB a volume key moves
constexpr double kMinGain = -60, kMaxGain = 24;

const char kHelp[] =
    "keys: space pause, right/left or n/p position on/back, ]/[ or f/b 10 s on/back,\n"
    "      +/- volume, 1-9 and 0 mute channel 1-10, l loop, h or ? these keys, q quit";

// Where the song is at `seconds`, by its map.
LivePosition AtTime(const SongMap& map, double seconds) {
  LivePosition at{map.First(), 0, seconds};
  for (const SongMap::Row& r : map.rows) {
    if (r.seconds > seconds + 1e-9) break;
    at.order = r.order;
    at.row = r.row;
  }
  return at;
}

double WallSeconds() {
  using Clock = std::chrono::steady_clock;
  static const Clock::time_point start = Clock::now();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// "######------": a peak's level from -42 dB to full scale.
std::string Meter(int peak) {
  constexpr int kCells = 10;
  int cells = 0;
  if (peak > 0) {
    const double db = 20 * std::log10(double(peak) / 32768.0);
    cells = std::clamp(int(std::lround((db + 42) / 42 * kCells)), 0, kCells);
  }
  return std::string(size_t(cells), '#') + std::string(size_t(kCells - cells), '-');
}

class Speaker {
 public:
  // gain_db: the volume to start at; mutes: the channels its keys can mute
  // (0: none, for the players that cannot).
  Speaker(const AudioFormat& format, const SongMap& map, const std::string& what, bool loop,
          double gain_db, int mutes)
      : format_(format), map_(map), loop_(loop), gain_db_(gain_db), mutes_(mutes) {
    SetGain();
    Sdl().SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the tool takes Ctrl+C itself
    Open();
    if (terminal_.status()) {
      std::fprintf(stderr, "hazeloop-mod: playing %s%s\n", what.c_str(),
                   terminal_.keys() ? "; h for the keys" : "");
    }
    Sdl().PauseAudioDevice(device_, 0);
  }
  ~Speaker() {
    terminal_.ClearStatus();
    Sdl().CloseAudioDevice(device_);
    Sdl().Quit();
  }
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  bool loop() const { return loop_; }
  // The channels muted (bit c: channel c + 1).
  uint32_t muted() const { return muted_; }
  // Where a seek key goes (Ask::kSeek).
  double seek_to() const { return seek_to_; }
  const AudioFormat& format() const { return format_; }

  void Put(const void* pcm, size_t frames, const LivePosition& at) {
    Mark mark{put_, at, {0, 0}};
    const int channels = format_.channels;
    const size_t samples = frames * size_t(channels);
    if (gain_ != 65536) {  // the volume keys' and --gain's scale
      ScalePcm(pcm, samples * size_t(format_.bits / 8), format_.bits, gain_, scaled_);
      pcm = scaled_.data();
    }
    for (size_t i = 0; i < samples; ++i) {
      int v;
      if (format_.bits == 16) {
        int16_t s;
        std::memcpy(&s, static_cast<const uint8_t*>(pcm) + 2 * i, 2);
        v = s;
      } else {
        v = (static_cast<const uint8_t*>(pcm)[i] - 128) * 256;
      }
      int& peak = mark.peak[channels == 1 ? 0 : i % 2];
      peak = std::max(peak, std::abs(v));
    }
    if (channels == 1) mark.peak[1] = mark.peak[0];
    marks_.push_back(mark);
    if (Sdl().QueueAudio(device_, pcm, uint32_t(frames) * uint32_t(format_.frame_bytes())) != 0)
      throw host::HostError(host::kExitNoAudio,
                            std::string("the audio device failed: ") + Sdl().GetError());
    put_ += frames;
  }

  // Returns once the queue wants more sound, or with what a key asks.
  Ask Wait() {
    for (;;) {
      const Ask ask = TakeKeys();
      if (ask != Ask::kNone) return ask;
      DrawStatus(false);
      if (!paused_ && Queued() < uint64_t(kQueueSeconds * format_.rate)) return Ask::kNone;
      std::this_thread::sleep_for(std::chrono::milliseconds(paused_ ? 20 : 4));
    }
  }

  // Lets what is queued play out; a key may still ask for more.
  Ask Drain() {
    while (Queued() > 0 || paused_) {
      const Ask ask = TakeKeys();
      if (ask != Ask::kNone) return ask;
      DrawStatus(false);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The device's own buffer.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(1000 * kDeviceSamples / int(format_.rate) + 20));
    return Ask::kNone;
  }

  // Drops what has not been heard yet, after a jump to `to`; the status
  // shows where it goes at once, paused or not.
  void Flush(const LivePosition& to) {
    const uint64_t queued = Queued();
    Sdl().ClearQueuedAudio(device_);
    put_ -= std::min(put_, queued);
    while (!marks_.empty() && marks_.back().frame >= put_) marks_.pop_back();
    jump_order_ = to.order;
    jump_to_ = to;
    jump_frame_ = put_;
    DrawStatus(true);
  }

  // The order heard, or the one a jump goes to until it is heard: where
  // the next jump starts from.
  int HeardOrder() const {
    if (jump_order_ >= 0 && Played() <= jump_frame_) return jump_order_;
    return Heard().order;
  }

  // What is heard now.
  LivePosition Heard() const {
    const uint64_t played = Played();
    if (jump_order_ >= 0 && played <= jump_frame_) return jump_to_;
    const Mark* mark = nullptr;
    for (const Mark& m : marks_) {
      if (m.frame > played) break;
      mark = &m;
    }
    if (mark == nullptr) return marks_.empty() ? LivePosition{} : marks_.front().at;
    LivePosition at = mark->at;
    at.seconds += double(played - mark->frame) / format_.rate;
    return at;
  }

 private:
  struct Mark {
    uint64_t frame;  // the first frame of the piece
    LivePosition at;
    int peak[2];
  };

  void Open() {
    SDL_AudioSpec want{}, have{};
    want.freq = int(format_.rate);
    want.format = format_.bits == 16 ? AUDIO_S16SYS : AUDIO_U8;
    want.channels = uint8_t(format_.channels);
    want.samples = kDeviceSamples;
    std::string why = "no sound driver";
    for (const std::string& driver :
         host::SdlAudioDrivers(Sdl().GetNumAudioDrivers, Sdl().GetAudioDriver)) {
      if (Sdl().AudioInit(driver.c_str()) != 0) {
        why = Sdl().GetError();
        continue;
      }
      device_ = Sdl().OpenAudioDevice(nullptr, 0, &want, &have, 0);
      if (device_ != 0) return;
      why = Sdl().GetError();
      Sdl().AudioQuit();
    }
    Sdl().Quit();
    throw host::HostError(host::kExitNoAudio, "no audio device to play through (" + why +
                                                  "); to write the sound to a file instead: "
                                                  "hazeloop-mod render FILE -o OUT.wav");
  }

  uint64_t Queued() const {
    return Sdl().GetQueuedAudioSize(device_) / uint32_t(format_.frame_bytes());
  }

  // Frames that have reached the speaker: all put, less what is queued and
  // half the device's own buffer.
  uint64_t Played() const {
    const uint64_t gone = put_ - std::min(put_, Queued());
    return gone - std::min<uint64_t>(gone, kDeviceSamples / 2);
  }

  Ask TakeKeys() {
    CheckSignal();
    for (;;) {
      const Key key = terminal_.ReadKey();
      switch (key) {
        case Key::kNone:
          return Ask::kNone;
        case Key::kPause:
          paused_ = !paused_;
          Sdl().PauseAudioDevice(device_, paused_ ? 1 : 0);
          DrawStatus(true);
          break;
        case Key::kLoop:
          loop_ = !loop_;
          DrawStatus(true);
          break;
        case Key::kNext:
          return Ask::kNext;
        case Key::kPrevious:
          return Ask::kPrevious;
        case Key::kQuit:
          return Ask::kQuit;
        case Key::kSeekOn:
        case Key::kSeekBack:
          seek_to_ =
              std::max(0.0, Heard().seconds + (key == Key::kSeekOn ? kSeekStep : -kSeekStep));
          return Ask::kSeek;
        case Key::kLouder:
        case Key::kSofter:
          gain_db_ = std::clamp(gain_db_ + (key == Key::kLouder ? kGainStep : -kGainStep), kMinGain,
                                kMaxGain);
          SetGain();
          DrawStatus(true);
          break;
        case Key::kMute:
          if (terminal_.muted_channel() < mutes_) {
            muted_ ^= 1u << terminal_.muted_channel();
          } else {
            Note(mutes_ == 0 ? "channel mute: the ProTracker core's own mixing only "
                               "(--player protracker, without --device)"
                             : "the song has " + std::to_string(mutes_) + " channels");
          }
          DrawStatus(true);
          break;
        case Key::kHelp:
          Note(kHelp);
          DrawStatus(true);
          break;
      }
    }
  }

  void DrawStatus(bool now) {
    if (!terminal_.status()) return;
    const double wall = WallSeconds();
    if (!now && wall - status_wall_ < kStatusSeconds) return;
    status_wall_ = wall;
    const uint64_t played = Played();
    // Old pieces are forgotten once the meter no longer looks at them.
    const auto window = uint64_t(kMeterSeconds * format_.rate);
    while (marks_.size() > 1 && marks_[1].frame + window < played) marks_.pop_front();
    int peak[2] = {0, 0};
    for (const Mark& m : marks_) {
      if (m.frame > played) break;
      if (m.frame + window < played && &m != &marks_.back()) continue;
      peak[0] = std::max(peak[0], m.peak[0]);
      peak[1] = std::max(peak[1], m.peak[1]);
    }
    if (paused_) peak[0] = peak[1] = 0;
    const LivePosition at = Heard();
    char extra[160] = "";
    size_t used = 0;
    if (gain_db_ != 0) used += size_t(std::snprintf(extra, sizeof extra, "  vol %+g dB", gain_db_));
    if (muted_ != 0) {
      used += size_t(std::snprintf(extra + used, sizeof extra - used, "  mute"));
      for (int c = 0; c < 32 && used < sizeof extra; ++c)
        if ((muted_ >> c) & 1)
          used += size_t(std::snprintf(extra + used, sizeof extra - used, " %d", c + 1));
    }
    char line[300];
    std::snprintf(line, sizeof line, "pos %d/%d  row %2d  %s / %s  L %s R %s%s%s%s", at.order,
                  map_.song_length, at.row, host::FormatDuration(at.seconds).c_str(),
                  host::FormatDuration(map_.seconds).c_str(), Meter(peak[0]).c_str(),
                  Meter(peak[1]).c_str(), extra, loop_ ? "  loop" : "", paused_ ? "  paused" : "");
    terminal_.Status(line);
  }

  // A line above the status (the keys, a key that does nothing here).
  void Note(const std::string& text) {
    if (!terminal_.status()) return;
    terminal_.ClearStatus();
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  void SetGain() { gain_ = GainFactor(gain_db_); }

  AudioFormat format_;
  const SongMap& map_;
  bool loop_;
  double gain_db_;
  int64_t gain_ = 65536;  // 16.16
  int mutes_;
  uint32_t muted_ = 0;
  double seek_to_ = 0;
  LivePosition jump_to_;
  std::vector<uint8_t> scaled_;
  bool paused_ = false;
  Terminal terminal_;
  SDL_AudioDeviceID device_ = 0;
  uint64_t put_ = 0;  // frames queued so far, less those dropped
  int jump_order_ = -1;
  uint64_t jump_frame_ = 0;
  std::deque<Mark> marks_;
  double status_wall_ = -1;
};

// Where a key's jump goes from the order heard: -1 to end the song.
int JumpTarget(Ask ask, const SongMap& map, int heard, bool loop) {
  int target = ask == Ask::kPrevious ? map.Previous(heard) : map.Next(heard);
  if (target < 0 && (ask == Ask::kPrevious || loop)) target = map.First();
  return target >= 0 && map.orders[size_t(target)].index >= 0 ? target : -1;
}

// Feeds the speaker tick by tick until the song's end or q. tick(play_on,
// pcm, at) gives the next tick's sound (0 frames: the song's end); jump(order)
// makes the next tick read that order's first row.
// The ticks before `begin` (the song's time) are played unheard.
template <typename TickFn, typename JumpFn>
PlayEnd Feed(Speaker& speaker, const SongMap& map, double begin, TickFn tick, JumpFn jump) {
  for (;;) {
    Ask ask = speaker.Wait();
    const void* pcm = nullptr;
    LivePosition at;
    size_t frames = 0;
    if (ask == Ask::kNone) {
      frames = tick(speaker.loop(), pcm, at);
      if (frames != 0 && begin > 0) {
        // Not heard before begin: whole ticks, and the part of the one it
        // falls in.
        const AudioFormat& f = speaker.format();
        if (at.seconds + double(frames) / f.rate <= begin + 1e-9) continue;
        const auto drop = size_t(std::clamp<long long>(std::llround((begin - at.seconds) * f.rate),
                                                       0, (long long)(frames)));
        pcm = static_cast<const uint8_t*>(pcm) + drop * size_t(f.frame_bytes());
        frames -= drop;
        at.seconds = std::max(at.seconds, begin);
        begin = 0;
      }
      if (frames == 0) {
        ask = speaker.Drain();
        if (ask == Ask::kNone) return PlayEnd::kSongEnd;
      }
    }
    if (ask == Ask::kQuit) return PlayEnd::kQuit;
    if (ask == Ask::kSeek) {
      // The order the time falls in, from its start, and on unheard to the time.
      double to = speaker.seek_to();
      if (to >= map.seconds) {
        if (!speaker.loop()) return PlayEnd::kSongEnd;
        to = 0;
      }
      const LivePosition there = AtTime(map, to);
      jump(there.order);
      speaker.Flush(there);
      begin = to;
      continue;
    }
    if (ask != Ask::kNone) {
      const int target = JumpTarget(ask, map, speaker.HeardOrder(), speaker.loop());
      if (target < 0) return PlayEnd::kSongEnd;
      jump(target);
      const SongMap::Row& entry = map.EntryRow(target);
      speaker.Flush(LivePosition{target, entry.row, entry.seconds});
      continue;
    }
    speaker.Put(pcm, frames, at);
  }
}

PlayEnd PlayShow(const ModuleSource& source, const PlayOptions& options) {
  const Format& format = options.format;
  LoadSong(source, format);
  const SongMap map = MapShowSong(format);
  const double begin = BeginSeconds(map, options.begin);
  LoadSong(source, format);
  Speaker speaker(AudioFormat{format.rate, format.channels(), format.bits}, map,
                  source.name + " (the show's player)", options.loop, options.gain_db, 0);
  ShowSong song(format, map);
  return Feed(
      speaker, map, begin,
      [&](bool play_on, const void*& pcm, LivePosition& at) {
        const uint8_t* bytes = nullptr;
        const size_t frames = song.Tick(play_on, bytes, at);
        pcm = bytes;
        return frames;
      },
      [&](int order) { song.Jump(order); });
}

PlayEnd PlayCore(const ModuleSource& source, const PlayOptions& options) {
  protracker::Player player;
  LoadCore(player, source, options.core);
  player.SetRate(options.format.rate);
  const SongMap map = MapProTrackerSong(player);
  const double begin = BeginSeconds(map, options.begin);
  Speaker speaker(AudioFormat{player.rate(), 2, 16}, map, source.name + " (the ProTracker core)",
                  options.loop, options.gain_db, std::min(player.channels(), 10));
  CoreSong song(player, map);
  std::vector<int16_t> sound(player.MaxTickFrames() * 2);
  return Feed(
      speaker, map, begin,
      [&](bool play_on, const void*& pcm, LivePosition& at) {
        player.SetMuted(speaker.muted());
        pcm = sound.data();
        return song.Tick(play_on, sound.data(), at);
      },
      [&](int order) { song.Jump(order); });
}

// The machine's host for a live device run: its sound to the speaker, and
// the speaker's pace (and keys) at each of its retraces.
class LiveHost : public machine::Sink {
 public:
  // The sound before `skip` frames from power-on is not heard.
  LiveHost(Speaker& speaker, const SongMap& map, LiveControl& control, uint64_t skip)
      : speaker_(speaker), map_(map), control_(control), skip_(skip) {}
  void OnAudio(const int16_t* pcm, size_t frames) override {
    if (skip_ > 0) {
      const size_t n = size_t(std::min<uint64_t>(skip_, frames));
      skip_ -= n;
      pcm += 2 * n;
      frames -= n;
      if (frames == 0) return;
    }
    speaker_.Put(pcm, frames, control_.at);
  }
  void Pace(machine::VTime) override {
    const Ask ask = speaker_.Wait();
    control_.loop = speaker_.loop();
    if (ask == Ask::kNone) return;
    if (ask == Ask::kQuit) {
      end_ = PlayEnd::kQuit;
      throw host::HostStop{};
    }
    // A seek through a card goes to the start of the order its time falls in.
    const LivePosition to = AtTime(map_, speaker_.seek_to());
    const int target = ask == Ask::kSeek
                           ? (speaker_.seek_to() < map_.seconds ? to.order : -1)
                           : JumpTarget(ask, map_, speaker_.HeardOrder(), speaker_.loop());
    if (target < 0) {
      end_ = PlayEnd::kSongEnd;
      throw host::HostStop{};
    }
    control_.jump = target;
    const SongMap::Row& entry = map_.EntryRow(target);
    speaker_.Flush(LivePosition{target, entry.row, entry.seconds});
  }
  // Set when a key ended the run (its HostStop is no signal's).
  const std::optional<PlayEnd>& end() const { return end_; }

 private:
  Speaker& speaker_;
  const SongMap& map_;
  LiveControl& control_;
  uint64_t skip_;
  std::optional<PlayEnd> end_;
};

PlayEnd PlayDevice(const ModuleSource& source, const PlayOptions& options) {
  // The song's map, by the player that the program runs.
  protracker::Player player;
  SongMap map;
  if (options.protracker) {
    LoadCore(player, source, options.core);
    map = MapProTrackerSong(player);
  } else {
    LoadSong(source, Format{});
    map = MapShowSong(Format{});
  }
  LiveControl control;
  control.loop = options.loop;
  DeviceRun run;
  run.device = options.device;
  run.setup = options.setup;
  run.protracker = options.protracker;
  run.core = options.core;
  run.map = &map;
  run.live = &control;
  Speaker speaker(
      AudioFormat{kDeviceWavFormat.rate, 2, 16}, map,
      source.name + " (" +
          std::string(options.protracker ? "the ProTracker core" : "the show's player") +
          " through the emulated " + options.device + ")",
      options.loop, options.gain_db, 0);
  LiveHost host(speaker, map, control,
                uint64_t(std::llround(BeginSeconds(map, options.begin) * kDeviceWavFormat.rate)));
  try {
    RunThroughDevice(source, run, host, {});
  } catch (const host::HostStop&) {
    if (!host.end()) throw;  // a signal
    return *host.end();
  }
  return speaker.Drain() == Ask::kQuit ? PlayEnd::kQuit : PlayEnd::kSongEnd;
}

}  // namespace

PlayEnd Play(const ModuleSource& source, const PlayOptions& options) {
  if (!options.device.empty()) return PlayDevice(source, options);
  if (options.protracker) return PlayCore(source, options);
  return PlayShow(source, options);
}

}  // namespace modtool
