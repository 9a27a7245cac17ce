// The start of a program on the virtual PC, the seek (a fresh load run to a
// retrace with nothing handed out), the timeline of the steps, and the show
// as a program the hosts run: its entry, its song position and progress, its
// parameters, its steps.
#include "start/show_start.h"

#include <algorithm>

#include "demo/demo_main.h"
#include "machine/devices/vga.h"
#include "machine/machine.h"
#include "player/loader.h"
#include "player/playback.h"
#include "player/song.h"

namespace host {

namespace {

// Read between the player's ticks: the host runs on the machine's one thread.
SongPosition ShowPosition() {
  return SongPosition{SongOrder(), SongRow()};
}

double ShowProgress() {
  if (Song.SongLength == 0) return 0;
  return (SongOrder() * 64.0 + SongRow()) / (Song.SongLength * 64.0);
}

void ShowPrepare(const Setup& setup) {
  if (setup.step_given) StartStep = setup.step;
  DacBuild = setup.machine.sound.has_printer_port_dac();
  if (setup.module) {
    SoundModule = setup.module;
    SoundModuleSize = setup.module_size;
  }
}

int ShowRunningStep() {
  return RunningStep;
}

const char* const kShowStepNames[kShowSteps] = {
    "opening",   "title",   "title-card", "rip-1",   "believe-1", "rip-2",    "believe-2", "emblem",
    "discharge", "rebirth", "alien",      "credits", "party",     "fade-out", "end",
};

const Show kDemoShow{DemoMain,    ShowPosition,    ShowProgress,  kShowSteps,
                     ShowPrepare, ShowRunningStep, kShowStepNames};

// Between the machine and a ShowSink for one run: nothing before retrace
// `from` but the console's new characters and the exit, then everything.
class Skip : public machine::Sink {
 public:
  Skip(ShowSink& live, uint64_t from, uint64_t& console_passed)
      : live_(live),
        from_(from),
        audio_from_(SeekAudioFrame(from)),
        console_passed_(console_passed) {
    if (from_ == 0) GoLive();
  }

  // No pictures before the live part, then what the sink takes. The sound
  // is made all through if the sink takes any, and what lies before the
  // live part is dropped here: the resamplers must run from the start, since
  // one started again on the way gives a resampled card's sound that
  // differs from an uninterrupted run's in the last bit now and then. As
  // nobody hears the sound before the live part, the bus may resample it
  // in large blocks, on threads of their own (the same samples), up to a
  // little before the live part; from there on the sound is handed out as
  // the live sink takes it.
  machine::SinkTakes Takes() const override {
    machine::SinkTakes t = live_.Takes();
    t.pictures_from = std::max(t.pictures_from, from_);
    if (!live_now_ &&
        machine::Now() + 2 * machine::kSinkBatchDelay < machine::VgaRetraceStart(from_))
      t.batch = true;
    return t;
  }

  void OnFrame(const machine::Frame& f) override {
    if (!live_now_) {
      if (f.index < from_) return;
      GoLive();
    }
    live_.OnFrame(f);
  }

  void OnAudio(const int16_t* stereo, size_t frames) override {
    if (audio_seen_ < audio_from_) {
      const uint64_t drop = std::min<uint64_t>(audio_from_ - audio_seen_, frames);
      audio_seen_ += drop;
      stereo += 2 * drop;
      frames -= size_t(drop);
      if (frames == 0) return;
    }
    audio_seen_ += frames;
    live_.OnAudio(stereo, frames);
  }

  void Pace(machine::VTime now) override {
    if (live_now_) live_.Pace(now);
  }

  void OnConsole(char c) override {
    if (console_seen_++ < console_passed_) return;
    ++console_passed_;
    live_.OnConsole(c);
  }

  void OnExit(int code) override { live_.OnExit(code); }

 private:
  void GoLive() {
    live_now_ = true;
    live_.OnLive(from_);
  }

  ShowSink& live_;
  const uint64_t from_;
  const uint64_t audio_from_;
  uint64_t audio_seen_ = 0;
  bool live_now_ = false;
  uint64_t console_seen_ = 0;
  uint64_t& console_passed_;
};

int Run(const Show& show, const Setup& setup, machine::Sink& sink,
        const std::function<void()>& prepare = {}) {
  struct Unset {
    ~Unset() { machine::SetSink(nullptr); }
  } unset;
  machine::SetSink(&sink);
  return machine::MachineRun(setup.machine, show.entry, [&] {
    if (show.prepare) show.prepare(setup);
    if (prepare) prepare();
  });
}

// Notes the first retrace of each step; takes nothing else.
class StepFinder : public machine::Sink {
 public:
  StepFinder(const Show& show, Timeline& timeline) : show_(show), timeline_(timeline) {}

  machine::SinkTakes Takes() const override { return machine::kTakeNothing; }
  void OnFrame(const machine::Frame& f) override { Note(f.index); }
  void OnExit(int code) override {
    timeline_.exit_code = code;
    timeline_.end = machine::Now();
    timeline_.end_retrace = machine::VgaRetraceCount();
    Note(timeline_.end_retrace);
  }

 private:
  // The steps begun since the last retrace start at `retrace` (a step that
  // saw no retrace of its own, as the end, starts where the next does).
  void Note(uint64_t retrace) {
    const int step = show_.running_step ? std::min(show_.running_step(), show_.step_count) : 0;
    for (; last_ < step; ++last_)
      timeline_.steps.push_back(
          StepStart{last_ + 1, show_.step_names ? show_.step_names[last_] : "", retrace});
  }

  const Show& show_;
  Timeline& timeline_;
  int last_ = 0;
};

}  // namespace

const Show& DemoShow() {
  return kDemoShow;
}

int StartShow(const Show& show, const Setup& setup, machine::Sink& sink,
              const std::function<void()>& prepare) {
  return Run(show, setup, sink, prepare);
}

int StartShow(const Show& show, const Setup& setup, ShowSink& sink, uint64_t from) {
  uint64_t console_passed = 0;
  for (;;) {
#if defined(__cpp_exceptions)
    try {
      Skip skip(sink, from, console_passed);
      return Run(show, setup, skip);
    } catch (const SeekRequest& r) {
      from = r.retrace;
    }
#else
    Skip skip(sink, from, console_passed);
    return Run(show, setup, skip);
#endif
  }
}

machine::VTime RetraceTime(uint64_t n) {
  return machine::VgaRetraceStart(n);
}

uint64_t RetraceAt(machine::VTime t) {
  // The retraces are evenly spaced but for the rounding of their times to
  // picoseconds: an estimate, then the exact neighbour.
  const machine::VTime first = RetraceTime(0), second = RetraceTime(1);
  if (t <= first) return 0;
  uint64_t n = uint64_t((t - first) / (second - first));
  while (n > 0 && RetraceTime(n - 1) >= t) --n;
  while (RetraceTime(n) < t) ++n;
  return n;
}

uint64_t SeekAudioFrame(uint64_t n) {
  return n == 0 ? 0 : AudioFramesAt(RetraceTime(n));
}

Timeline FindTimeline(const Show& show, const Setup& setup) {
  Timeline timeline;
  StepFinder finder(show, timeline);
  Run(show, setup, finder);
  return timeline;
}

}  // namespace host
