// The program: options, the front ends, the session that stands between the
// machine and them, signals, and the exit code.
#include "hazeloop/host_main.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "hazeloop/frame_recorder.h"
#include "hazeloop/options.h"
#include "hazeloop/shot_recorder.h"
#include "machine/audio_bus.h"
#include "machine/devices/keyboard.h"
#include "machine/devices/vga.h"
#include "machine/machine.h"
#include "machine/sound_setup.h"
#include "media/module.h"
#include "output/exit_codes.h"
#include "output/progress.h"
#include "output/stop_signals.h"
#include "start/show_time.h"

namespace host {

namespace {

uint32_t WallTimeOfDay() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  return uint32_t(((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec) * 100 + ts.tv_nsec / 10000000);
}

double Seconds(machine::VTime t) {
  return double(t) / double(machine::kPsPerSecond);
}

// Between the machine and the front ends: passes pictures and sound on from
// where the run goes live, taps the scripted keys, echoes the console, ends
// the run at --max-seconds, at --to's retrace or on a signal, and keeps the
// progress bar.
class Session : public ShowSink {
 public:
  Session(const Options& o, const Show& show, Progress& progress)
      : o_(o), show_(show), progress_(progress), windowed_(o.Windowed()) {
    if (o.max_seconds > 0) {
      limit_ = machine::VTime(std::llround(o.max_seconds * double(machine::kPsPerSecond)));
      audio_limit_ = AudioFramesAt(limit_);
    }
  }

  // The run ends when retrace `retrace` starts, before its picture; the
  // sound ends where that retrace begins.
  void StopAt(uint64_t retrace) {
    const machine::VTime t = RetraceTime(retrace);
    if (limit_ && limit_ <= t) return;
    limit_ = t;
    audio_limit_ = AudioFramesAt(t);
  }

  void OnLive(uint64_t retrace) override {
    live_ = true;
    live_time_ = retrace == 0 ? 0 : RetraceTime(retrace);
    audio_at_ = SeekAudioFrame(retrace);
    for (Output* out : outputs_) out->Live(retrace, audio_at_);
    // A show asked to end (the window closed, a signal) is asked again
    // after the window's seek: the Escape went to the run before.
    last_time_ = RetraceTime(retrace);
    if (escape_sent_) {
      escape_time_ = last_time_;
      machine::KeyboardTap(machine::kScanEscape);
    }
  }

  void Add(Output* out) { outputs_.push_back(out); }

  // What any output takes; with none (--headless), nothing.
  machine::SinkTakes Takes() const override {
    machine::SinkTakes t = machine::kTakeNothing;
    t.batch = true;
    for (const Output* out : outputs_) {
      const machine::SinkTakes o = out->Takes();
      t.sound_from = std::min(t.sound_from, o.sound_from);
      t.pictures_from = std::min(t.pictures_from, o.pictures_from);
      // Batches only where no output hears the sound as it comes.
      if (o.sound_from != machine::SinkTakes::kNeverTime) t.batch = t.batch && o.batch;
    }
    return t;
  }

  void OnFrame(const machine::Frame& f) override {
    CheckSignal();
    if (limit_ && f.time >= limit_) {
      // The run goes on, handing out nothing more, until the audio bus has
      // delivered the sound up to the limit at its own ticks: drained here,
      // the resamplers would end their sound as if the input stopped, and
      // its last milliseconds would differ from an uninterrupted run's. With
      // no sound taken, there is none to wait for.
      if (audio_at_ >= audio_limit_ || Takes().sound_from == machine::SinkTakes::kNeverTime)
        throw HostStop{};
      return;
    }
    if (escape_sent_ && f.time > escape_time_ + 2 * machine::kPsPerSecond) throw HostStop{true, 0};
    for (const ScriptedKey& k : o_.keys)
      if (k.frame == f.index) machine::KeyboardTap(k.key.scancode, k.key.extended);
    SongPosition pos = show_.position ? show_.position() : SongPosition{};
    if (f.pixels || f.text)
      for (Output* out : outputs_)
        if (out->Takes().TakesPictureOf(f.index)) out->Frame(f, pos);
    ++frames_;
    last_time_ = f.time;
    if (!windowed_) {
      double fraction = -1;
      if (limit_)
        fraction = Seconds(f.time - live_time_) / Seconds(limit_ - live_time_);
      else if (show_.progress)
        fraction = show_.progress();
      progress_.Update(Seconds(f.time), fraction);
    }
  }

  // Each output takes the sound from its own first frame on.
  void OnAudio(const int16_t* stereo, size_t frames) override {
    const uint64_t at = audio_at_;
    audio_at_ += frames;
    if (limit_) {
      if (at >= audio_limit_) return;
      frames = size_t(std::min<uint64_t>(frames, audio_limit_ - at));
    }
    for (Output* out : outputs_) {
      const uint64_t first = machine::SinkFirstAudioFrame(out->Takes().sound_from);
      if (first >= at + frames) continue;
      const size_t skip = first > at ? size_t(first - at) : 0;
      out->Audio(stereo + 2 * skip, frames - skip);
    }
  }

  void Pace(machine::VTime now) override {
    for (Output* out : outputs_) out->Pace(now);
    CheckSignal();
  }

  // Where the program's console goes: standard output, unless a recording
  // is written there.
  void ConsoleTo(FILE* f) { console_ = f; }

  void OnConsole(char c) override {
    if (c == '\r') return;
    progress_.Clear();
    std::fputc(c, console_);
    if (c == '\n') std::fflush(console_);
  }

  void OnExit(int code) override {
    exited_ = true;
    exit_code_ = code;
    end_ = machine::Now();
    if (code != kExitMachineFault) {
      end_screen_.CopyFrom(machine::VgaPicture());
      end_position_ = show_.position ? show_.position() : SongPosition{};
    }
    std::fflush(stdout);
  }

  // The window's close button, or a signal while the window is open: Escape
  // to the show, which then ends its own way. Asked twice, or when the show
  // has not ended two seconds later, the host stops it.
  void RequestEnd() {
    if (escape_sent_) throw HostStop{true, 0};
    escape_sent_ = true;
    escape_time_ = last_time_;
    machine::KeyboardTap(machine::kScanEscape);
  }

  machine::VTime end() const { return exited_ ? end_ : limit_; }
  // Whether the program ended by itself: not at --max-seconds, on a fault,
  // or because the host asked it to (the window's close button, a signal).
  bool EndedByItself() const { return exited_ && exit_code_ != kExitMachineFault && !escape_sent_; }
  machine::Frame end_screen() const { return end_screen_.View(); }
  SongPosition end_position() const { return end_position_; }
  machine::VTime limit() const { return limit_; }
  uint64_t frames() const { return frames_; }
  bool went_live() const { return live_; }
  machine::VTime live_time() const { return live_time_; }

 private:
  void CheckSignal() {
    int sig = TakeStopSignal();
    if (!sig) return;
    if (!windowed_) throw HostStop{true, sig};
    if (escape_sent_) throw HostStop{true, sig};
    RequestEnd();
  }

  const Options& o_;
  const Show& show_;
  Progress& progress_;
  bool windowed_;
  std::vector<Output*> outputs_;
  FILE* console_ = stdout;
  machine::VTime limit_ = 0;
  uint64_t audio_limit_ = 0;
  bool live_ = false;
  machine::VTime live_time_ = 0;  // where the run went live
  uint64_t audio_at_ = 0;         // the show's 48 kHz frame of the next sound
  uint64_t frames_ = 0;
  machine::VTime last_time_ = 0;
  bool escape_sent_ = false;
  machine::VTime escape_time_ = 0;
  bool exited_ = false;
  int exit_code_ = 0;
  machine::VTime end_ = 0;
  FrameCopy end_screen_;
  SongPosition end_position_;
};

// Said once, on the terminal, when the window opens.
const char* kFlashWarning =
    "hazeloop: photosensitivity warning: the show has flashing lights (white flashes at 3, 26 "
    "and 33 s, flickering noise from 5 to 26 s, sudden changes of brightness); Escape ends it";

void Fail(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "hazeloop: %s\n", message.c_str());
}

}  // namespace

int HostMain(int argc, char** argv, const Show& show) {
  Options o;
  ParseOutcome parsed = ParseOptions(argc, argv, o, std::cout, std::cerr, show);
  if (!parsed.run) return parsed.exit_code;
  if (o.Windowed() && !o.time_given) o.machine.time_of_day_cs = WallTimeOfDay();
  InstallStopSignals();

  // The steps' retraces on this set-up, where a step is asked for.
  Timeline timeline;
  if (o.list_steps || o.from.step || o.to.step) timeline = FindTimeline(show, o);
  if (o.list_steps) {
    std::cout << StepTable(timeline);
    return 0;
  }
  const uint64_t from = o.from_given ? MomentRetrace(o.from, timeline) : 0;
  if (o.to_given) {
    const uint64_t to = MomentRetrace(o.to, timeline);
    if (to <= from) {
      Fail("--to " + o.to_text + ": not after --from " + (o.from_given ? o.from_text : "0") +
           " (retrace " + std::to_string(to) + " is not after " + std::to_string(from) + ")");
      return kExitUsage;
    }
  }

  Progress progress(!o.Windowed());
  Session session(o, show, progress);
  if (o.to_given) session.StopAt(MomentRetrace(o.to, timeline));
  // A PNG is the one picture at --from.
  if (!o.record.empty() && o.record_kind == RecordKind::kPng) session.StopAt(from + 1);
  if (!o.record.empty() && WritesToStandardOutput(o.record)) session.ConsoleTo(stderr);
  std::vector<std::unique_ptr<Output>> outputs;
  Output* video = nullptr;
  ShotRecorder* shot = nullptr;
  FrameRecorder* frames = nullptr;
  auto abort_all = [&] {
    for (auto& out : outputs) out->Abort();
  };
  // A signal: what the recording leaves. A stream keeps what it was sent.
  auto interrupted = [&](const std::string& what) {
    abort_all();
    if (o.Windowed()) {
      Fail("stopped: " + what);
    } else if (!o.record.empty() && IsStreamPath(o.record)) {
      Fail("recording " + what + "; the stream to " + o.record + " ends there" +
           (o.record_frames.empty() ? "" : " and no frames were left under " + o.record_frames));
    } else {
      Fail("recording " + what + "; no file was left under the requested names");
    }
    return kExitInterrupted;
  };
  // A failure of the machine's run or of an output: the outputs removed, the
  // one line, its exit code.
  auto failed = [&](const HostError& e) {
    abort_all();
    Fail(e.what());
    return e.exit_code;
  };
  try {
    if (!o.record_frames.empty()) {
      auto r = std::make_unique<FrameRecorder>(o.record_frames);
      frames = r.get();
      outputs.push_back(std::move(r));
    }
    if (!o.record.empty() && o.record_kind == RecordKind::kPng) {
      auto r = std::make_unique<ShotRecorder>(o.record);
      shot = r.get();
      outputs.push_back(std::move(r));
    } else if (!o.record.empty()) {
      VideoSettings vs;
      vs.kind = o.record_kind;
      vs.path = o.record;
      vs.fps = o.fps;
      vs.scale = o.scale;
      vs.crf = o.crf;
      vs.preset = o.preset;
      vs.full_chroma = o.full_chroma;
      auto r = OpenVideoRecorder(vs);
      video = r.get();
      outputs.push_back(std::move(r));
    }
    if (o.Windowed()) {
      WindowSettings ws;
      ws.fullscreen = o.fullscreen;
      ws.scale = o.window_scale;
      ws.scale_given = o.window_scale_given;
      ws.stats = o.stats;
      ws.exit_at_end = o.exit_at_end;
      // Where the steps start and the show ends, for the timeline: the show
      // run once with nothing taken (a fraction of a second).
      ws.timeline = FindTimeline(show, o);
      outputs.push_back(OpenWindow(ws, [&session] { session.RequestEnd(); }));
      std::fprintf(stderr, "%s\n", kFlashWarning);
    }
  } catch (const HostError& e) {
    return failed(e);
  } catch (const HostStop& s) {
    // A FIFO waited for its reader.
    return interrupted(std::string("interrupted by ") + StopSignalName(s.signal));
  }
  for (auto& out : outputs) session.Add(out.get());
  int code = 0;
  std::optional<HostError> error;
  std::optional<HostStop> stop;
  try {
    code = StartShow(show, o, session, from);
  } catch (const HostError& e) {
    error = e;
  } catch (const HostStop& s) {
    stop = s;
  }
  progress.Clear();
  std::fflush(stdout);

  if (error) return failed(*error);
  if (stop && stop->interrupted)
    return interrupted(stop->signal ? std::string("interrupted by ") + StopSignalName(stop->signal)
                                    : std::string("the show did not end on Escape"));
  if (!session.went_live()) {
    abort_all();
    Fail("--from " + o.from_text + ": the show ends before it, at " +
         FormatShowTime(session.end()));
    return kExitUsage;
  }
  machine::VTime end = session.end();
  try {
    if (session.EndedByItself())
      for (auto& out : outputs) out->EndScreen(session.end_screen(), session.end_position());
    for (auto& out : outputs) out->Finish(end);
  } catch (const HostError& e) {
    return failed(e);
  } catch (const HostStop& s) {
    return interrupted(std::string("interrupted by ") + StopSignalName(s.signal));
  }

  // A show that failed before its first retrace (no coprocessor: it
  // refused to start) leaves nothing to sum up; its own message said why.
  const bool never_ran = session.frames() == 0 && code != 0;
  if (!o.Windowed() && !never_ran) {
    double show_s = Seconds(end - session.live_time()), wall = progress.WallSeconds();
    char speed[96];
    const std::string start =
        session.live_time() > 0 ? " from " + FormatShowTime(session.live_time()) : "";
    std::snprintf(speed, sizeof speed, "%s of show%s in %.1f s (%.1fx real time)",
                  FormatDuration(show_s).c_str(), start.c_str(), wall,
                  wall > 0 ? show_s / wall : 0.0);
    if (video) {
      const VideoStats v = RecordedVideo(*video);
      char what[160];
      if (o.record_kind == RecordKind::kGif)
        std::snprintf(what, sizeof what,
                      "%" PRIu64 " frames, %dx%d GIF at %.3f fps, each with its own palette",
                      v.frames, v.width, v.height, o.fps.hz());
      else
        std::snprintf(
            what, sizeof what, "%" PRIu64 " frames, %dx%d %s%s at %.3f fps with %s", v.frames,
            v.width, v.height, o.record_kind == RecordKind::kWebm ? "VP9" : "H.264",
            o.full_chroma ? " 4:4:4" : "", o.fps.hz(),
            o.record_kind == RecordKind::kWebm ? "Opus 48 kHz stereo" : "AAC 48 kHz stereo");
      std::fprintf(stderr, "hazeloop: recorded %s: %s; %s\n", o.record.c_str(), what, speed);
    }
    if (shot)
      std::fprintf(stderr, "hazeloop: recorded %s: retrace %" PRIu64 " at %s, %dx%d\n",
                   o.record.c_str(), shot->index(),
                   FormatShowTime(RetraceTime(shot->index())).c_str(), kScreenshotWidth,
                   kScreenshotHeight);
    if (frames)
      std::fprintf(stderr,
                   "hazeloop: recorded %" PRIu64
                   " frames to %s (frame-NNNNNN.png, frames.csv, audio.wav); %s\n",
                   frames->frames(), o.record_frames.c_str(), speed);
    if (!video && !frames && !shot)
      std::fprintf(stderr, "hazeloop: ran %" PRIu64 " frames; %s\n", session.frames(), speed);
  }
  return stop ? 0 : code;
}

}  // namespace host
