// Rendering through an emulated device: the tool's program (SoundStart, the
// song's end seen from the song position, SoundStop), its start on the
// set-up's machine, and the host's sound into the WAV file.
#include "host/mod_device.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "host/exit_codes.h"
#include "host/show_start.h"
#include "machine/clock.h"
#include "machine/runtime.h"
#include "machine/sink.h"
#include "player/loader.h"
#include "player/playback.h"
#include "player/song.h"
#include "sound/gus_driver.h"
#include "sound/sb_driver.h"

namespace modtool {

namespace {

// How often the song position is looked at: finer than the shortest row.
constexpr machine::VTime kPoll = 5 * machine::kPsPerMs;
// After the song's end, the sound still on its way: the output buffer's two
// halves and the tick (a few ticks on every device).
constexpr machine::VTime kTail = 80 * machine::kPsPerMs;
// A song that never comes back to a row it played stops here.
constexpr double kLongest = 3600;

// The run of the tool's program: what it is asked, what it found. The
// program is a plain procedure, so these are the tool's globals.
RenderStop gStop;
const RenderProgress* gProgress = nullptr;
DeviceRenderStats gStats;

class WavHost : public machine::Sink {
 public:
  explicit WavHost(host::WavFile& wav) : wav_(wav) {}
  void OnAudio(const int16_t* pcm, size_t frames) override {
    wav_.Write(pcm, frames);
    frames_ += frames;
  }
  uint64_t frames() const { return frames_; }

 private:
  host::WavFile& wav_;
  uint64_t frames_ = 0;
};

std::string Describe() {
  char buf[160];
  switch (Device) {
    case kDeviceSoundBlaster:
      // MixRate is what the card plays; a DSP 3.xx in stereo counts both sides.
      std::snprintf(buf, sizeof buf, "Sound Blaster, DSP %d.%02d, %u Hz %s%s", DspMajor, DspMinor,
                    unsigned(DspMajor == 3 && Stereo ? MixRate / 2 : MixRate),
                    SixteenBit ? "16-bit" : "8-bit", Stereo ? " cross-fed stereo" : " mono");
      break;
    case kDeviceUltraSound:
      std::snprintf(buf, sizeof buf, "UltraSound at %03Xh, %u voices at %u Hz",
                    unsigned(GusPorts.base), unsigned(GusVoices), unsigned(GusRate));
      break;
    case kDeviceSpeaker:
      std::snprintf(buf, sizeof buf, "PC speaker, %u Hz", unsigned(MixRate));
      break;
    default:
      std::snprintf(buf, sizeof buf, "printer-port DAC on LPT1, %u Hz", unsigned(MixRate));
      break;
  }
  return buf;
}

// The tool's program: the show's sound start with the module handed in, the
// song played until its end (or for the time asked), the show's sound stop.
void PlayModule() {
  SoundStart();  // a load error ends the program here with code 2
  gStats.device = Describe();
  const double limit = gStop.seconds > 0 ? gStop.seconds : kLongest;
  const auto end_at = machine::VTime(limit * double(machine::kPsPerSecond));
  std::set<std::pair<uint8_t, uint8_t>> seen;
  std::pair<uint8_t, uint8_t> last{SongOrder(), SongRow()};
  seen.insert(last);
  machine::VTime stop_at = end_at;
  uint64_t polls = 0;
  while (machine::Now() < stop_at) {
    machine::SpendTime(std::min(kPoll, stop_at - machine::Now()));
    const std::pair<uint8_t, uint8_t> pos{SongOrder(), SongRow()};
    if (gStop.seconds <= 0 && !gStats.song_end && pos != last) {
      if (!seen.insert(pos).second) {
        gStats.song_end = true;
        stop_at = std::min(end_at, machine::Now() + kTail);
      }
      last = pos;
    }
    if (*gProgress && ++polls % 64 == 0) {
      const double t = double(machine::Now()) / double(machine::kPsPerSecond);
      double fraction;
      if (gStop.seconds > 0) {
        fraction = t / gStop.seconds;
      } else {
        const int length = Song.SongLength > 0 ? Song.SongLength : 1;
        fraction = (SongOrder() + SongRow() / 64.0) / length;
      }
      (*gProgress)(uint64_t(t * 48000), std::clamp(fraction, 0.0, 1.0));
    }
  }
  SoundStop();
  Halt(0);
}

// Only the show's prepare: the DAC build, the module.
const host::Show kModulePlayer{PlayModule, nullptr, nullptr, 0, host::DemoShow().prepare};

}  // namespace

DeviceRenderStats RenderThroughDevice(const ModuleSource& source, const std::string& device,
                                      const RenderStop& stop, host::WavFile& wav,
                                      const RenderProgress& progress) {
  host::Setup setup;
  setup.machine.sound.name = device;
  const std::string refused = host::FinishSetup(setup, 0);
  if (!refused.empty()) throw host::HostError(host::kExitUsage, refused);
  setup.module = source.bytes.data();
  setup.module_size = uint32_t(source.bytes.size());
  gStop = stop;
  gProgress = &progress;
  gStats = DeviceRenderStats{};
  WavHost host(wav);
  const int code = host::StartShow(kModulePlayer, setup, host);
  gProgress = nullptr;
  // The loader's failures end the program as they end the show: its own
  // with code 2, the heap's with run-time error 203.
  if (code == host::kExitLoadError) throw LoadFailure(source, false);
  if (code == 203) throw LoadFailure(source, true);
  if (code != 0)
    throw host::HostError(host::kExitMachineFault,
                          "the virtual PC stopped with exit code " + std::to_string(code));
  gStats.seconds = double(host.frames()) / 48000.0;
  return gStats;
}

}  // namespace modtool
