// The module tool's programs' shared parts: the run, the device in words,
// the foreground.
#include "mod_tool/device/program.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "machine/clock.h"
#include "machine/program_data.h"
#include "machine/runtime.h"
#include "player/playback.h"
#include "sound/gus_driver.h"
#include "sound/sb_driver.h"

namespace modtool {

DeviceProgramRun gDeviceRun;
PROGRAM_DATA(gDeviceRun);

namespace {

// How often the foreground looks: finer than the shortest row.
constexpr machine::VTime kPoll = 5 * machine::kPsPerMs;
// After the song's end, the sound still on its way: the output buffer's two
// halves and the tick (a few ticks on every device).
constexpr machine::VTime kTail = 80 * machine::kPsPerMs;
// A render of a song that never comes back to a row it played stops here.
constexpr double kLongest = 3600;

double Seconds(machine::VTime t) {
  return double(t) / double(machine::kPsPerSecond);
}

}  // namespace

std::string DescribeDevice() {
  char buf[160];
  switch (Device) {
    case kDeviceSoundBlaster:
      // MixRate is what the card plays; a DSP 3.xx in stereo counts both sides.
      std::snprintf(buf, sizeof buf, "Sound Blaster, DSP %d.%02d, %u Hz %s%s", DspMajor, DspMinor,
                    unsigned(DspMajor == 3 && Stereo ? MixRate / 2 : MixRate),
                    SixteenBit ? "16-bit" : "8-bit",
                    !Stereo     ? " mono"
                    : CrossFeed ? " cross-fed stereo"
                                : " stereo");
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

void RunForeground(const ForegroundHooks& hooks) {
  const DeviceRun& run = *gDeviceRun.run;
  DeviceRenderStats& stats = *gDeviceRun.stats;
  // A live run plays until the song's end, or on and on when it loops.
  machine::VTime end_at = std::numeric_limits<machine::VTime>::max();
  if (run.stop.seconds > 0 || run.live == nullptr)
    end_at = machine::VTime((run.stop.seconds > 0 ? run.stop.seconds : kLongest) *
                            double(machine::kPsPerSecond));
  machine::VTime stop_at = end_at;
  uint64_t polls = 0;
  while (machine::Now() < stop_at) {
    machine::SpendTime(std::min(kPoll, stop_at - machine::Now()));
    if (run.live != nullptr && run.live->jump >= 0) {
      DisableInterrupts();
      hooks.jump(run.live->jump);
      EnableInterrupts();
      run.live->jump = -1;
      stats.song_end = false;
      stop_at = end_at;
    }
    const bool ended = hooks.ended();
    if (run.stop.seconds <= 0 && !stats.song_end && ended) {
      stats.song_end = true;
      stop_at = std::min(end_at, machine::Now() + kTail);
    }
    const LivePosition at = hooks.sounding();
    if (run.live != nullptr) run.live->at = at;
    if (*gDeviceRun.progress && ++polls % 64 == 0) {
      const double t = Seconds(machine::Now());
      const double fraction = run.stop.seconds > 0
                                  ? t / run.stop.seconds
                                  : (at.order + at.row / 64.0) / std::max(1, hooks.song_length);
      (*gDeviceRun.progress)(uint64_t(t * 48000), std::clamp(fraction, 0.0, 1.0));
    }
  }
}

}  // namespace modtool
