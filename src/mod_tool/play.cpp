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
#include <thread>

#include "media/sdl_audio.h"
#include "mod_tool/device/run.h"
#include "mod_tool/song.h"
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

enum class Ask { kNone, kNext, kPrevious, kQuit };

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
  Speaker(const AudioFormat& format, const SongMap& map, const std::string& what, bool loop)
      : format_(format), map_(map), loop_(loop) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // the tool takes Ctrl+C itself
    Open();
    if (terminal_.status()) {
      std::fprintf(stderr, "hazeloop-mod: playing %s%s\n", what.c_str(),
                   terminal_.keys() ? "; keys: space pause, left/right or p/n position, "
                                      "l loop, q quit"
                                    : "");
    }
    SDL_PauseAudioDevice(device_, 0);
  }
  ~Speaker() {
    terminal_.ClearStatus();
    SDL_CloseAudioDevice(device_);
    SDL_Quit();
  }
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  bool loop() const { return loop_; }

  void Put(const void* pcm, size_t frames, const LivePosition& at) {
    Mark mark{put_, at, {0, 0}};
    const int channels = format_.channels;
    for (size_t i = 0; i < frames * size_t(channels); ++i) {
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
    if (SDL_QueueAudio(device_, pcm, uint32_t(frames) * uint32_t(format_.frame_bytes())) != 0)
      throw host::HostError(host::kExitNoAudio,
                            std::string("the audio device failed: ") + SDL_GetError());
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

  // Drops what has not been heard yet, after a jump to `order`.
  void Flush(int order) {
    const uint64_t queued = Queued();
    SDL_ClearQueuedAudio(device_);
    put_ -= std::min(put_, queued);
    while (!marks_.empty() && marks_.back().frame >= put_) marks_.pop_back();
    jump_order_ = order;
    jump_frame_ = put_;
  }

  // The order heard, or the one a jump goes to until it is heard: where
  // the next jump starts from.
  int HeardOrder() const {
    if (jump_order_ >= 0 && Played() < jump_frame_) return jump_order_;
    return Heard().order;
  }

  // What is heard now.
  LivePosition Heard() const {
    const uint64_t played = Played();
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
    for (const std::string& driver : host::SdlAudioDrivers()) {
      if (SDL_AudioInit(driver.c_str()) != 0) {
        why = SDL_GetError();
        continue;
      }
      device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
      if (device_ != 0) return;
      why = SDL_GetError();
      SDL_AudioQuit();
    }
    SDL_Quit();
    throw host::HostError(host::kExitNoAudio, "no audio device to play through (" + why +
                                                  "); to write the sound to a file instead: "
                                                  "hazeloop-mod render FILE -o OUT.wav");
  }

  uint64_t Queued() const {
    return SDL_GetQueuedAudioSize(device_) / uint32_t(format_.frame_bytes());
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
      switch (terminal_.ReadKey()) {
        case Key::kNone:
          return Ask::kNone;
        case Key::kPause:
          paused_ = !paused_;
          SDL_PauseAudioDevice(device_, paused_ ? 1 : 0);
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
    char line[200];
    std::snprintf(line, sizeof line, "pos %d/%d  row %2d  %s / %s  L %s R %s%s%s", at.order,
                  map_.song_length, at.row, host::FormatDuration(at.seconds).c_str(),
                  host::FormatDuration(map_.seconds).c_str(), Meter(peak[0]).c_str(),
                  Meter(peak[1]).c_str(), loop_ ? "  loop" : "", paused_ ? "  paused" : "");
    terminal_.Status(line);
  }

  AudioFormat format_;
  const SongMap& map_;
  bool loop_;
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
template <typename TickFn, typename JumpFn>
int Feed(Speaker& speaker, const SongMap& map, TickFn tick, JumpFn jump) {
  for (;;) {
    Ask ask = speaker.Wait();
    const void* pcm = nullptr;
    LivePosition at;
    size_t frames = 0;
    if (ask == Ask::kNone) {
      frames = tick(speaker.loop(), pcm, at);
      if (frames == 0) {
        ask = speaker.Drain();
        if (ask == Ask::kNone) return 0;
      }
    }
    if (ask == Ask::kQuit) return 0;
    if (ask != Ask::kNone) {
      const int target = JumpTarget(ask, map, speaker.HeardOrder(), speaker.loop());
      if (target < 0) return 0;
      jump(target);
      speaker.Flush(target);
      continue;
    }
    speaker.Put(pcm, frames, at);
  }
}

int PlayShow(const ModuleSource& source, const PlayOptions& options) {
  const Format& format = options.format;
  LoadSong(source, format);
  const SongMap map = MapShowSong(format);
  LoadSong(source, format);
  Speaker speaker(AudioFormat{format.rate, format.channels(), format.bits}, map,
                  source.name + " (the show's player)", options.loop);
  ShowSong song(format, map);
  return Feed(
      speaker, map,
      [&](bool play_on, const void*& pcm, LivePosition& at) {
        const uint8_t* bytes = nullptr;
        const size_t frames = song.Tick(play_on, bytes, at);
        pcm = bytes;
        return frames;
      },
      [&](int order) { song.Jump(order); });
}

int PlayCore(const ModuleSource& source, const PlayOptions& options) {
  protracker::Player player;
  LoadCore(player, source, options.core);
  player.SetRate(options.format.rate);
  const SongMap map = MapProTrackerSong(player);
  Speaker speaker(AudioFormat{player.rate(), 2, 16}, map, source.name + " (the ProTracker core)",
                  options.loop);
  CoreSong song(player, map);
  std::vector<int16_t> sound(player.MaxTickFrames() * 2);
  return Feed(
      speaker, map,
      [&](bool play_on, const void*& pcm, LivePosition& at) {
        pcm = sound.data();
        return song.Tick(play_on, sound.data(), at);
      },
      [&](int order) { song.Jump(order); });
}

// The machine's host for a live device run: its sound to the speaker, and
// the speaker's pace (and keys) at each of its retraces.
class LiveHost : public machine::Sink {
 public:
  LiveHost(Speaker& speaker, const SongMap& map, LiveControl& control)
      : speaker_(speaker), map_(map), control_(control) {}
  void OnAudio(const int16_t* pcm, size_t frames) override {
    speaker_.Put(pcm, frames, control_.at);
  }
  void Pace(machine::VTime) override {
    const Ask ask = speaker_.Wait();
    control_.loop = speaker_.loop();
    if (ask == Ask::kQuit) throw host::HostStop{};
    if (ask == Ask::kNone) return;
    const int target = JumpTarget(ask, map_, speaker_.HeardOrder(), speaker_.loop());
    if (target < 0) throw host::HostStop{};
    control_.jump = target;
    speaker_.Flush(target);
  }

 private:
  Speaker& speaker_;
  const SongMap& map_;
  LiveControl& control_;
};

int PlayDevice(const ModuleSource& source, const PlayOptions& options) {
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
  run.protracker = options.protracker;
  run.core = options.core;
  run.map = &map;
  run.live = &control;
  Speaker speaker(
      AudioFormat{kDeviceWavFormat.rate, 2, 16}, map,
      source.name + " (" +
          std::string(options.protracker ? "the ProTracker core" : "the show's player") +
          " through the emulated " + options.device + ")",
      options.loop);
  LiveHost host(speaker, map, control);
  try {
    RunThroughDevice(source, run, host, {});
  } catch (const host::HostStop&) {
    return 0;
  }
  speaker.Drain();
  return 0;
}

}  // namespace

int Play(const ModuleSource& source, const PlayOptions& options) {
  if (!options.device.empty()) return PlayDevice(source, options);
  if (options.protracker) return PlayCore(source, options);
  return PlayShow(source, options);
}

}  // namespace modtool
