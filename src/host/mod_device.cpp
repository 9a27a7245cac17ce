// Rendering through an emulated device: the machine set-up, the front end's
// detection and start, the song's end seen from the song position, and the
// host's sound into the WAV file.
#include "host/mod_device.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "host/exit_codes.h"
#include "machine/audio_bus.h"
#include "machine/clock.h"
#include "machine/machine.h"
#include "machine/sink.h"
#include "player/loader.h"
#include "player/playback.h"
#include "player/song.h"
#include "sound/gus_driver.h"
#include "sound/sb_driver.h"

namespace modtool {

const std::vector<std::string> kDeviceNames = {"sb16", "sbpro",    "sb2",     "sb200", "sb1",
                                               "gus",  "gus+sb16", "speaker", "lpt"};

namespace {

// How often the song position is looked at: finer than the shortest row.
constexpr machine::VTime kPoll = 5 * machine::kPsPerMs;
// After the song's end, the sound still on its way: the output buffer's two
// halves and the tick (a few ticks on every device).
constexpr machine::VTime kTail = 80 * machine::kPsPerMs;
// A song that never comes back to a row it played stops here.
constexpr double kLongest = 3600;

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

}  // namespace

DeviceRenderStats RenderThroughDevice(const ModuleSource& source, const std::string& device,
                                      const RenderStop& stop, host::WavFile& wav,
                                      const RenderProgress& progress) {
  if (std::find(kDeviceNames.begin(), kDeviceNames.end(), device) == kDeviceNames.end())
    throw host::HostError(host::kExitUsage, "unknown device " + device);
  WavHost host(wav);
  machine::SetSink(&host);
  struct Unset {
    ~Unset() { machine::SetSink(nullptr); }
  } unset;

  machine::MachineConfig config;
  config.sound.name = device;
  DeviceRenderStats stats;
  try {
    machine::ProgramLoad(config);
    DacBuild = config.sound.has_printer_port_dac();  // the program built for the DAC
    ChooseDevice();
    SongReset(Song);
    LoadModule(Song, source.bytes.data(), uint32_t(source.bytes.size()));
    if (LoadError != 0) throw LoadFailure(source, false);
    PlayerStart(Song);
    stats.device = Describe();

    const double limit = stop.seconds > 0 ? stop.seconds : kLongest;
    const auto end_at = machine::VTime(limit * double(machine::kPsPerSecond));
    std::set<std::pair<uint8_t, uint8_t>> seen;
    std::pair<uint8_t, uint8_t> last{SongOrder(), SongRow()};
    seen.insert(last);
    machine::VTime stop_at = end_at;
    uint64_t polls = 0;
    while (machine::Now() < stop_at) {
      machine::SpendTime(std::min(kPoll, stop_at - machine::Now()));
      const std::pair<uint8_t, uint8_t> pos{SongOrder(), SongRow()};
      if (stop.seconds <= 0 && !stats.song_end && pos != last) {
        if (!seen.insert(pos).second) {
          stats.song_end = true;
          stop_at = std::min(end_at, machine::Now() + kTail);
        }
        last = pos;
      }
      if (progress && ++polls % 64 == 0) {
        const double t = double(machine::Now()) / double(machine::kPsPerSecond);
        double fraction;
        if (stop.seconds > 0) {
          fraction = t / stop.seconds;
        } else {
          const int length = Song.SongLength > 0 ? Song.SongLength : 1;
          fraction = (SongOrder() + SongRow() / 64.0) / length;
        }
        progress(uint64_t(t * 48000), std::clamp(fraction, 0.0, 1.0));
      }
    }
    SoundStop();
    machine::SoundHardwareFlush();
  } catch (const machine::ProgramExit&) {
    throw LoadFailure(source, true);
  }
  stats.seconds = double(host.frames()) / 48000.0;
  return stats;
}

}  // namespace modtool
