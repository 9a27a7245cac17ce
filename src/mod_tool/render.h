// The module tool's engine: loading a module into the virtual PC, playing
// the loaded song through the show's own software-mixing path (OutputSetup,
// then BufferDone once per half buffer), detecting the song's end, and
// handing what the output conversion produced to a sink. Depends on the
// player (src/player); its failures are HostErrors (output/errors.h) with the
// host's exit codes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "output/errors.h"
#include "output/wav_file.h"

namespace modtool {

enum class Mix { kMono, kStereo, kCross };

// An output format of the software mixer. The default is a Sound Blaster
// 16's: 16-bit, cross-fed stereo at 45454 Hz.
struct Format {
  uint32_t rate = 45454;
  int bits = 16;  // 8 or 16
  Mix mix = Mix::kCross;
  int channels() const { return mix == Mix::kMono ? 1 : 2; }
  int frame_bytes() const { return channels() * bits / 8; }
  host::WavFormat wav() const { return host::WavFormat{rate, channels(), bits}; }
};

// Rates the mixer takes: one tick must fit MixBuffer (920 frames).
constexpr uint32_t kMinRate = 4000;
constexpr uint32_t kMaxRate = 46049;

// A module's bytes: a file's, or the embedded ModuleImage's (path empty).
struct ModuleSource {
  std::string name;            // for messages: the path, or "the embedded module"
  std::vector<uint8_t> bytes;  // a padded module's own part only
  size_t file_bytes = 0;       // the file's size where it is more than bytes (else 0)
};
// Reads a file, or takes the embedded module when path is empty. A pipe,
// FIFO or device is read for at most 10 s, and a stop signal ends the wait
// (stop_signals.h). Throws HostError (or HostStop).
ModuleSource ReadModuleSource(const std::string& path);

// Throws HostError when the module's tag is one that real trackers write
// but the show's player does not read (it would take the file for the
// 15-slot layout and fail further on), suggesting the ProTracker core.
void CheckShowPlayerReadsTag(const ModuleSource& source);

// Powers on a fresh virtual PC, sets the mixer's format and loads source
// into Song (after CheckShowPlayerReadsTag). Throws HostError with the
// loader's message on a load error.
void LoadSong(const ModuleSource& source, const Format& format);
// The failure of a load of source: the loader's message (LoadError,
// LoadErrorReason), or the heap running out.
host::HostError LoadFailure(const ModuleSource& source, bool out_of_memory);

// Playback of the loaded Song from its start, as PlayerStart begins it for
// a Sound Blaster; the output buffer is released at the end.
class Playback {
 public:
  Playback();
  ~Playback();
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;
  // One half buffer: BufferDone converts the tick before into the half just
  // played and runs the next tick. Returns the bytes converted.
  const uint8_t* Half();
  uint32_t half_bytes() const;
};

// Tells when the song comes back to a row it has already played (as other
// players find a song's end): ask before each tick.
class SongEnd {
 public:
  SongEnd();
  // True when the next tick would read a row that an earlier tick read.
  bool BeforeTick();
  // The rows that count as read (order x 64 + row; empty: none), after a
  // jump or when the song plays on past its end.
  void Assign(const std::vector<bool>& played);

 private:
  std::vector<bool> played_;  // order x 256 + row
};

// Where converted bytes go.
class PcmSink {
 public:
  virtual ~PcmSink() = default;
  virtual void Pcm(const uint8_t* bytes, size_t count) = 0;
};

struct RenderStop {
  double seconds = 0;  // 0: at the song's end
};

struct RenderStats {
  uint64_t frames = 0;
  uint64_t ticks = 0;
  bool song_end = false;  // stopped at the song's end (not after `seconds`)
};

// Called now and then with the frames rendered so far and the part done (0
// to 1); may throw to stop the rendering.
using RenderProgress = std::function<void(uint64_t frames, double fraction)>;

// Renders the loaded Song from its start into sink, in the format LoadSong
// set. The output starts with the sound of tick 1: the half of silence that
// the output holds before the first tick is left out.
RenderStats RenderSong(const Format& format, const RenderStop& stop, PcmSink& sink,
                       const RenderProgress& progress);

// One channel of a trace line, whichever player made it.
struct TraceChannel {
  int period, volume, sample, effect, param;
  uint32_t position;
  int active;
};

// How a trace line says where the song is and what each channel plays:
// kAfterTick, the players' own (the position after the tick, the effect
// as the show's code: 0 none, 1-16 for 0-F, 17-32 for E0-EF; the player's
// references are made of it); kTracker, as a tracker shows it (the row
// being played, "effect" as its letter and parameter such as "9A0" or
// "E93", and the code beside it as "code").
enum class TraceStyle { kAfterTick, kTracker };

// The JSON text of one tick of a trace (one line, with its newline).
std::string TraceLine(long long tick, int order, int row, int speed,
                      const std::vector<TraceChannel>& channels,
                      TraceStyle style = TraceStyle::kAfterTick);
// The effect code and parameter as a tracker shows them ("000" none).
std::string TrackerEffect(int code, int param);

// Plays the loaded Song tick by tick from its start and hands line() the
// JSON text of each tick (its number from 1, the song position after it,
// the speed, and every channel's period, volume, sample, effect code,
// parameter, byte position and active flag), for at most max_ticks ticks
// (negative: no limit) and, with to_end, up to the song's end. line() may
// throw to stop.
void TraceSong(long long max_ticks, bool to_end,
               const std::function<void(const std::string& line)>& line,
               TraceStyle style = TraceStyle::kAfterTick);

}  // namespace modtool
