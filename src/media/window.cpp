// The SDL2 window as an output of the session: the pictures waiting for
// their moment, the clock that ties virtual time to the sound, the pause,
// the window's own keys, the end screen and the pacing figures. The window
// on the display is WindowScreen's, the sound device WindowSound's, the
// keyboard window_input's.
//
// The clock. C(wall) is the virtual time whose sound is at the speaker now.
// While sound is queued, C is read from the queue: everything handed to SDL
// ends at virtual time A (frames received / 48 kHz), and what is still queued
// has not been played, so C = A - queued - half a device buffer; a wall clock
// carries C between readings and whenever the queue runs dry. Pace(now) lets
// the program run while now <= C + lead, so the emulation stays `lead` ahead
// of the speaker (enough to keep the queue from running dry, as small as the
// audio bus's delivery allows), and each picture is shown once C reaches its
// retrace time, so that it appears with its sound. A pause stops the sound
// device and holds the program in Pace; on resuming, the wall clock is moved
// on by the time paused, so the clock goes on from where it stood.
#include "media/window.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "machine/devices/keyboard.h"
#include "machine/devices/vga.h"
#include "media/screenshot.h"
#include "media/window_input.h"
#include "media/window_memory.h"
#include "media/window_moves.h"
#include "media/window_overlay.h"
#include "media/window_screen.h"
#include "media/window_sound.h"
#include "start/screen.h"

namespace host {

namespace {

constexpr double kFramePeriod = double(machine::kVgaRetraceRateDen) / machine::kVgaRetraceRateNum;
constexpr double kMinLead = 0.030;  // seconds
constexpr double kMaxLead = 0.090;
constexpr size_t kMaxQueuedPictures = 16;
constexpr double kShotNoteSeconds = 4;         // the screenshot's name in the title
constexpr double kTimelineSeconds = 2.5;       // the timeline after the mouse last moved
constexpr double kPointerSettleSeconds = 0.5;  // after full screen on or off
double Seconds(machine::VTime t) {
  return double(t) / double(machine::kPsPerSecond);
}

void SleepFor(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The values of a measured quantity: mean, maximum and percentiles.
struct Figure {
  std::vector<double> values;
  void Add(double v) { values.push_back(v); }
  double mean() const {
    double sum = 0;
    for (double v : values) sum += v;
    return values.empty() ? 0.0 : sum / double(values.size());
  }
  double percentile(double p) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
  }
  double max() { return percentile(1.0); }
};

}  // namespace

// For the sanitizer build: SDL's D-Bus connection is never freed (libdbus
// keeps it for the process), which LeakSanitizer would report at every exit.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0";
}

struct Window::Impl {
  WindowSettings settings;
  std::function<void()> on_close;
  std::function<bool()> interrupted;
  WindowScreen screen;
  WindowSound sound;
  VirtualKeys keys;
  SDL_Scancode swallow = SDL_SCANCODE_UNKNOWN;  // the release of the key that closed the help
  std::string memory_path;                      // where the volume, mute and size are remembered
  bool opened = false;                          // the window was open: remember them at the close

  // The clock: C = wall - offset, in seconds of virtual time.
  bool started = false;
  double offset = 0;
  double lead = kMaxLead;
  double lag_max = 0;  // how far the sound's delivery trails the program, recently

  bool paused = false;
  bool sound_held = false;  // the sound device stopped for the pause
  double held_from = 0;     // since when
  bool at_end = false;      // the end screen is up
  bool leave = false;       // a key or the close button on the end screen

  // Moving through the show: a seek asked for (thrown from Pace), a picture
  // to show at once when paused (the first after a seek, or a frame on).
  std::optional<uint64_t> seek_to;
  bool show_next = false;

  // The timeline and the key help over the picture.
  bool help = false;
  double timeline_until = 0;             // shown after the mouse moved, until then
  int pointer_x = -1;                    // over the timeline, in the picture's box
  int pointer_gx = -1, pointer_gy = -1;  // the pointer on the display, last seen
  double still_until = 0;                // moves of the pointer until then are SDL's
  bool dragging = false;
  bool overlay_on = false;  // the window shows one

  std::deque<FrameCopy> pictures;  // waiting to be shown, oldest first
  std::vector<FrameCopy> spare;
  FrameCopy shown;
  bool have_shown = false;
  double last_present_wall = -1;
  std::vector<std::thread> screenshots;  // PNGs being written
  // What the last screenshot became, for the title, and until when.
  std::mutex shot_mutex;
  std::string shot_said;  // set by the thread that wrote it
  std::string shot_note;
  double shot_note_until = 0;

  // Figures for --stats.
  uint64_t presented = 0, dropped = 0;
  Figure av_offset;  // sound position minus picture time when a picture is shown
  Figure retrace_to_speaker;
  std::deque<std::pair<double, double>> retraces;  // (virtual time, wall time at the retrace)
  Figure lead_used;

  static double Wall() {
    return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency());
  }

  // The virtual time whose sound is at the speaker now.
  double Clock() {
    double wall = Wall();
    double c = wall - offset;
    if (uint32_t queued = sound.QueuedFrames(); queued > 0) {
      double p =
          (double(sound.frames_received()) - double(queued) - WindowSound::kDeviceSamples / 2.0) /
          double(machine::kSinkAudioRate);
      double err = p - c;
      // Small differences are the queue's granularity (a device buffer at
      // a time): follow them slowly. A large one is a stall: jump.
      if (std::fabs(err) > 0.1)
        offset -= err;
      else
        offset -= err * 0.02;
      c = wall - offset;
      while (!retraces.empty() && retraces.front().first <= p) {
        retrace_to_speaker.Add(wall - retraces.front().second);
        retraces.pop_front();
      }
    }
    return c;
  }

  // The retrace on show (the first of the run before any).
  uint64_t Position() const { return have_shown ? shown.index : 0; }
  uint64_t LastRetrace() const {
    return settings.timeline.end_retrace > 0 ? settings.timeline.end_retrace - 1 : 0;
  }

  void Title() {
    std::string t = "hazeloop";
    std::string state =
        paused ? "paused at " + RetraceClock(Position()) + ", frame " + std::to_string(Position())
               : "";
    std::string level = sound.muted()           ? "muted"
                        : sound.volume() != 100 ? "volume " + std::to_string(sound.volume()) + "%"
                                                : "";
    if (!state.empty() && !level.empty()) state += ", ";
    state += level;
    if (!state.empty()) t += " (" + state + ")";
    if (!shot_note.empty()) t += " - " + shot_note;
    screen.SetTitle(t);
  }

  // The screenshot's word in the title for a few seconds.
  void UpdateShotNote() {
    std::string said;
    {
      std::lock_guard<std::mutex> lock(shot_mutex);
      said.swap(shot_said);
    }
    if (!said.empty()) {
      shot_note = said;
      shot_note_until = Wall() + kShotNoteSeconds;
      Title();
    } else if (!shot_note.empty() && Wall() > shot_note_until) {
      shot_note.clear();
      Title();
    }
  }

  void PollEvents() {
    UpdateShotNote();
    // One look at the display's queue, then what it brought.
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
      switch (e.type) {
        case SDL_QUIT:
          if (at_end) {
            leave = true;
          } else {
            paused = false;  // the show ends the way Escape ends it: let it run
            seek_to.reset();
            // The keys that closed it (Alt of Alt+F4) are not the show's.
            keys.ReleaseAll();
            on_close();
          }
          break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
          Key(e.key);
          break;
        case SDL_MOUSEMOTION:
          Mouse(e.motion.x, e.motion.y, false, false);
          break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
          if (e.button.button == SDL_BUTTON_LEFT)
            Mouse(e.button.x, e.button.y, e.type == SDL_MOUSEBUTTONDOWN,
                  e.type == SDL_MOUSEBUTTONUP);
          break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) screen.Resized();
          if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
              e.window.event == SDL_WINDOWEVENT_EXPOSED)
            screen.Redraw();
          // Keys released elsewhere would stay down on the virtual PC.
          if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) keys.ReleaseAll();
          if (e.window.event == SDL_WINDOWEVENT_LEAVE) pointer_x = -1;
          break;
        default:
          break;
      }
    }
  }

  // The mouse over the picture: the timeline shows; over it, a click or a
  // drag goes where the pointer is, once the button is let go.
  void Mouse(int x, int y, bool press, bool release) {
    if (at_end) return;
    // A window that appears or moves under a pointer that stays is no
    // move of the mouse.
    int gx = 0, gy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    bool moved = gx != pointer_gx || gy != pointer_gy;
    pointer_gx = gx;
    pointer_gy = gy;
    if (!moved && !press && !release && !dragging) return;
    // SDL moves the pointer itself when the window goes to full screen or
    // back.
    if (!press && !release && !dragging && Wall() < still_until) return;
    timeline_until = Wall() + kTimelineSeconds;
    SDL_Rect box = screen.PictureBoxInWindow();
    TimelineGeometry g = TimelineLayout(box.w, box.h);
    int bx = x - box.x, by = y - box.y;
    bool over = bx >= 0 && bx < box.w && g.Contains(bx, by);
    if (press && over) dragging = true;
    pointer_x = over || dragging ? std::clamp(bx, 0, std::max(0, box.w - 1)) : -1;
    if (release && dragging) {
      dragging = false;
      SeekTo(RetraceAtX(g, settings.timeline, bx));
    }
    RefreshOverlay();
  }

  // Goes to retrace r: the seek is thrown from Pace, paused or not.
  void SeekTo(uint64_t r) {
    seek_to = std::min(r, LastRetrace());
    timeline_until = Wall() + kTimelineSeconds;
  }

  // The moves of the keys, from the retrace on show; ',' and '.' pause.
  void Move(Control c) {
    if (c == Control::kFrameOn) {
      show_next = paused;
      paused = true;
      return;
    }
    if (c == Control::kFrameBack) paused = true;
    if (std::optional<uint64_t> to = MoveTarget(c, Position(), settings.timeline)) SeekTo(*to);
  }

  // The timeline while the mouse moved lately, while paused or dragging;
  // the key help until a key. Drawn again with each change.
  bool OverlayWanted() const {
    return !at_end && (help || paused || dragging || Wall() < timeline_until);
  }

  void RefreshOverlay(bool redraw = true) {
    bool want = OverlayWanted();
    if (!want && !overlay_on) return;
    OverlayView v;
    v.timeline = &settings.timeline;
    v.show_timeline = !at_end && (paused || dragging || Wall() < timeline_until);
    v.position = Position();
    v.pointer_x = pointer_x;
    v.help = help && !at_end;
    SDL_Rect box = screen.PictureBoxInWindow();
    screen.SetOverlay(want ? DrawOverlay(box.w, box.h, v) : Overlay{});
    overlay_on = want;
    if (redraw) screen.Redraw();
  }

  void Key(const SDL_KeyboardEvent& k) {
    bool down = k.type == SDL_KEYDOWN;
    // The key help stays until a key, which does nothing else.
    if (help && down && !IsModifier(k.keysym.scancode)) {
      help = false;
      swallow = k.keysym.scancode;
      RefreshOverlay();
      return;
    }
    if (!down && k.keysym.scancode == swallow) {
      swallow = SDL_SCANCODE_UNKNOWN;
      return;
    }
    Control control = ControlOf(k.keysym);
    if (control != Control::kNone) {
      if (down) Apply(control, k.repeat != 0);
      return;
    }
    if (at_end) {
      if (down && !k.repeat && !IsModifier(k.keysym.scancode)) leave = true;
      return;
    }
    std::optional<PcKey> pc = keys.Send(k.keysym.scancode, down);
    // Escape asks the show to end; paused, it could not.
    if (pc && paused && down && pc->scancode == machine::kScanEscape) {
      paused = false;
      Title();
    }
  }

  // One of the window's own keys, pressed (`repeat`: held).
  void Apply(Control control, bool repeat) {
    switch (control) {
      case Control::kFullscreen:
        if (!repeat) {
          screen.ToggleFullscreen();
          still_until = Wall() + kPointerSettleSeconds;
        }
        break;
      case Control::kScreenshot:
        if (!repeat) SaveScreenshot();
        break;
      case Control::kPause:
        if (repeat) break;
        if (at_end)
          leave = true;
        else
          paused = !paused;
        break;
      case Control::kVolumeUp:
      case Control::kVolumeDown:
        sound.StepVolume(control == Control::kVolumeUp ? 1 : -1);
        break;
      case Control::kMute:
        if (!repeat) sound.ToggleMute();
        break;
      case Control::kHelp:
        if (!repeat && !at_end) help = true;
        break;
      case Control::kBack:
      case Control::kOn:
      case Control::kStepBack:
      case Control::kStepOn:
      case Control::kStart:
      case Control::kFrameBack:
      case Control::kFrameOn:
        if (at_end)
          leave = !repeat;
        else
          Move(control);
        break;
      case Control::kNone:
        break;
    }
    Title();
    RefreshOverlay();
  }

  // The picture on screen now, written by a thread of its own so that the
  // show goes on meanwhile.
  void SaveScreenshot() {
    if (!have_shown) return;
    screenshots.emplace_back([this, s = screen.screen(), index = shown.index] {
      std::string said = WriteScreenshot(s, index);
      std::lock_guard<std::mutex> lock(shot_mutex);
      shot_said = said;
    });
  }

  // Draws what changed from the picture on show (nothing, when the show
  // holds a picture).
  void Show(FrameCopy& f) {
    int from = 0, to = 1 << 30;
    if (screen.current() && have_shown) ChangedRows(f, shown, from, to);
    bool overlay = OverlayWanted() || overlay_on;
    if (overlay) {
      std::swap(shown, f);
      have_shown = true;
      RefreshOverlay(false);
      screen.Draw(shown);  // the picture, whole, under the overlay drawn anew
      return;
    }
    if (from < to) screen.Draw(f, from, to);
    std::swap(shown, f);
    have_shown = true;
  }

  // The rows [from, to) of the screen in which picture a differs from b
  // (all of them when the mode or the palette differs).
  static void ChangedRows(const FrameCopy& a, const FrameCopy& b, int& from, int& to) {
    if (a.mode != b.mode || a.palette != b.palette) return;
    bool graphics = a.mode == 0x13;
    const uint8_t* pa = graphics ? a.pixels.data() : a.text.data();
    const uint8_t* pb = graphics ? b.pixels.data() : b.text.data();
    // A row of 320 pixels, or of 80 cells drawn 16 pixels high.
    const int rows = graphics ? 200 : 25, bytes = graphics ? 320 : 160, height = graphics ? 1 : 16;
    auto same = [&](int r) {
      return std::memcmp(pa + r * bytes, pb + r * bytes, size_t(bytes)) == 0;
    };
    int first = 0, end = rows;
    while (first < end && same(first)) ++first;
    while (end > first && same(end - 1)) --end;
    from = first * height;
    to = end * height;
  }

  // Shows the newest picture whose time has come; older ones that were due
  // are dropped. A picture that is already more than two retraces late is
  // dropped too, unless nothing has been shown for a tenth of a second: a
  // host that cannot keep up shows fewer pictures, none of them late.
  void PresentDue(double c) {
    if (pictures.empty() || Seconds(pictures.front().time) > c) return;
    while (pictures.size() > 1 && Seconds(pictures[1].time) <= c) {
      Recycle();
      ++dropped;
    }
    FrameCopy& f = pictures.front();
    double late = c - Seconds(f.time);
    double wall = Wall();
    if (late > 2 * kFramePeriod && last_present_wall >= 0 && wall - last_present_wall < 0.1) {
      Recycle();
      ++dropped;
      return;
    }
    double picture_time = Seconds(f.time);
    Show(f);
    last_present_wall = wall;
    ++presented;
    if (!sound.silent() && sound.QueuedFrames() > 0) av_offset.Add(c - picture_time);
    Recycle();
  }

  void Recycle() {
    spare.push_back(std::move(pictures.front()));
    pictures.pop_front();
  }

  void Pace(machine::VTime now_t) {
    double now = Seconds(now_t);
    if (!started) {
      started = true;
      offset = Wall() - (now - lead);
    }
    // How far the sound's delivery trails the program (the bus hands it over
    // in ticks, through resamplers); the lead must cover it.
    double lag = now - double(sound.frames_received()) / double(machine::kSinkAudioRate);
    lag_max = std::max(lag, lag_max - 0.0005);
    lead = std::clamp(lag_max + 0.025, kMinLead, kMaxLead);
    lead_used.Add(lead);
    for (;;) {
      PollEvents();
      if (seek_to) {
        const uint64_t r = *seek_to;
        seek_to.reset();
        throw SeekRequest{r};
      }
      if (paused) {
        HoldSound();
        // A picture to show at once: the first after a seek, or a frame
        // on; the program makes it if none is waiting.
        if (show_next) {
          if (pictures.empty()) break;
          show_next = false;
          Show(pictures.front());
          Recycle();
          Title();
          continue;
        }
        WaitWhilePaused();
        continue;
      }
      ResumeSound();
      double c = Clock();
      PresentDue(c);
      double ahead = now - c - lead;
      if (ahead <= 0) break;
      double wait = ahead;
      if (!pictures.empty()) wait = std::min(wait, Seconds(pictures.front().time) - c);
      // Woken for the next picture or the program's turn, and at least
      // every 20 ms for the keys.
      SleepFor(std::clamp(wait, 0.0005, 0.020));
    }
  }

  // Paused: the sound device stops with what it holds, the program waits
  // in Pace, and the picture stays; the clock goes on from where it stood
  // when the show resumes.
  void HoldSound() {
    if (sound_held) return;
    sound_held = true;
    held_from = Wall();
    sound.Pause(true);
    Title();
    RefreshOverlay();
  }

  void ResumeSound() {
    if (!sound_held) return;
    sound_held = false;
    sound.Pause(false);
    // Virtual time stood still: the clock goes on from where it stopped.
    double held = Wall() - held_from;
    offset += held;
    if (last_present_wall >= 0) last_present_wall += held;
    for (auto& r : retraces) r.second += held;
    Title();
    RefreshOverlay();
  }

  // Until the show resumes or is moved. A signal, like the close button,
  // resumes the show so that it can end.
  void WaitWhilePaused() {
    while (paused && !seek_to && !show_next) {
      if (interrupted()) paused = false;
      SleepFor(0.01);
      PollEvents();
    }
  }

  // A run is live (the first run, or a seek), its sound from 48 kHz frame
  // `audio_frame` of the show: what is waiting or queued belongs to the run
  // before. The picture on show stays until the new run's first is due (at
  // once, when paused).
  void Live(uint64_t audio_frame) {
    while (!pictures.empty()) Recycle();
    sound.Restart(audio_frame);
    started = false;
    lag_max = 0;
    last_present_wall = -1;
    retraces.clear();
    show_next = paused;
    if (sound_held) held_from = Wall();
  }

  // The pictures still due are shown at their time, then the end screen at
  // its retrace; it stays until a key, the close button or a signal (or
  // kEndScreenSeconds with --exit-at-end), while the last of the sound plays.
  void ShowEndScreen(const machine::Frame& f) {
    at_end = true;
    paused = false;
    help = false;
    ResumeSound();
    Title();
    RefreshOverlay();
    double until = Wall() + 0.5;
    for (;;) {
      PollEvents();
      double c = Clock();
      PresentDue(c);
      if (c >= Seconds(f.time) || Wall() > until || leave) break;
      SleepFor(0.002);
    }
    while (!pictures.empty()) Recycle();
    // DOS's prompt under it, its cursor blinking at the display's rate.
    FrameCopy end;
    bool cursor_on = true;
    end.CopyFrom(f);
    AddDosPrompt(end, cursor_on);
    Show(end);
    double start = Wall();
    while (!leave && !interrupted()) {
      if (settings.exit_at_end && Wall() - start >= kEndScreenSeconds) break;
      SleepFor(0.01);
      PollEvents();
      const bool on = CursorOnAt(uint64_t((Wall() - start) * double(machine::kVgaRetraceRateNum) /
                                          double(machine::kVgaRetraceRateDen)));
      if (on != cursor_on) {
        cursor_on = on;
        end.CopyFrom(f);
        AddDosPrompt(end, cursor_on);
        Show(end);
      }
    }
  }

  void Open() {
    memory_path = WindowMemoryPath();
    WindowMemory m = ReadWindowMemory(memory_path);
    WindowSizeWish wish;
    wish.scale = settings.scale;
    wish.scale_given = settings.scale_given;
    wish.width = m.width;
    wish.height = m.height;
    screen.Open(settings.fullscreen, wish);
    opened = true;
    SDL_GetGlobalMouseState(&pointer_gx, &pointer_gy);
    sound.Open();
    sound.SetLevel(m.volume, m.muted);
    if (m.volume != 100 || m.muted) Title();
  }

  // The volume, mute and size for the next run; a place that cannot take
  // them is said once, in a line.
  void Remember() {
    if (!opened) return;
    opened = false;
    WindowMemory m;
    m.volume = sound.volume();
    m.muted = sound.muted();
    m.width = screen.windowed_size().width;
    m.height = screen.windowed_size().height;
    std::string why = SaveWindowMemory(memory_path, m);
    if (!why.empty())
      std::fprintf(stderr, "hazeloop: the volume and window size are not remembered: %s\n",
                   why.c_str());
  }

  void Close() {
    for (std::thread& t : screenshots) t.join();
    screenshots.clear();
    Remember();
    sound.Close();
    screen.Close();
    SDL_Quit();
  }
};

Window::Window(const WindowSettings& settings, std::function<void()> on_close,
               std::function<bool()> interrupted)
    : impl_(std::make_unique<Impl>()) {
  impl_->settings = settings;
  impl_->on_close = std::move(on_close);
  impl_->interrupted = std::move(interrupted);
  // The host handles Ctrl+C itself (as Escape to the show).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  try {
    impl_->Open();
  } catch (...) {
    impl_->Close();
    throw;
  }
}

Window::~Window() {
  impl_->Close();
}

void Window::Frame(const machine::Frame& f, SongPosition) {
  Impl& w = *impl_;
  if (w.pictures.size() >= kMaxQueuedPictures) {
    w.Recycle();
    ++w.dropped;
  }
  if (w.spare.empty()) w.spare.emplace_back();
  w.pictures.push_back(std::move(w.spare.back()));
  w.spare.pop_back();
  w.pictures.back().CopyFrom(f);
  if (w.settings.stats) w.retraces.emplace_back(Seconds(f.time), Impl::Wall());
}

void Window::Audio(const int16_t* stereo, size_t frames) {
  impl_->sound.Queue(stereo, frames);
}

void Window::Pace(machine::VTime now) {
  impl_->Pace(now);
}

void Window::Live(uint64_t, uint64_t audio_frame) {
  impl_->Live(audio_frame);
}

void Window::EndScreen(const machine::Frame& f, SongPosition) {
  impl_->ShowEndScreen(f);
}

void Window::Finish(machine::VTime) {
  Impl& w = *impl_;
  w.at_end = true;  // the show is over: the close button only closes
  // Let the last of the sound play out.
  double until = Impl::Wall() + 0.25;
  while (w.sound.QueuedFrames() > 0 && Impl::Wall() < until) {
    w.PollEvents();
    w.PresentDue(w.Clock());
    SleepFor(0.002);
  }
  if (w.settings.stats) {
    std::fprintf(stderr,
                 "hazeloop: window: %llu pictures shown, %llu dropped; sound %s; lead %.0f ms "
                 "(mean); retrace to speaker %.0f ms mean, %.0f ms at the 99th percentile, "
                 "%.0f ms max; picture to sound %+.1f ms mean\n",
                 (unsigned long long)w.presented, (unsigned long long)w.dropped,
                 w.sound.silent() ? "silent (dummy driver)" : SDL_GetCurrentAudioDriver(),
                 w.lead_used.mean() * 1000, w.retrace_to_speaker.mean() * 1000,
                 w.retrace_to_speaker.percentile(0.99) * 1000, w.retrace_to_speaker.max() * 1000,
                 w.av_offset.mean() * 1000);
  }
  w.Close();
}

void Window::Abort() {
  impl_->Close();
}

}  // namespace host
