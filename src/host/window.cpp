// The SDL2 window: pictures through a streaming texture with a sharp 4:3
// scale, sound through SDL's audio queue, the clock that ties virtual time to
// the sound, and the keyboard.
//
// The clock. C(wall) is the virtual time whose sound is at the speaker now.
// While sound is queued, C is read from the queue: everything handed to SDL
// ends at virtual time A (frames received / 48 kHz), and what is still queued
// has not been played, so C = A - queued - half a device buffer; a wall clock
// carries C between readings and whenever the queue runs dry. Pace(now) lets
// the program run while now <= C + lead, so the emulation stays `lead` ahead
// of the speaker (enough to keep the queue from running dry, as small as the
// audio bus's delivery allows), and each picture is shown once C reaches its
// retrace time, so that it appears with its sound.
#include "host/window.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "host/exit_codes.h"
#include "host/keys.h"
#include "host/screen.h"
#include "host/sdl_audio.h"
#include "machine/devices/keyboard.h"
#include "machine/devices/vga.h"

namespace host {

namespace {

constexpr double kFramePeriod = 1796.0 / 125875.0;  // seconds per retrace
constexpr int kDeviceSamples = 512;                 // SDL's device buffer, frames
constexpr double kMinLead = 0.030;                  // seconds
constexpr double kMaxLead = 0.090;
constexpr size_t kMaxQueuedPictures = 16;

double Seconds(machine::VTime t) {
  return double(t) / double(machine::kPsPerSecond);
}

// PC scan codes (set 1) of the keys SDL reports.
std::optional<PcKey> PcKeyOf(SDL_Scancode sc) {
  static const uint8_t kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                       0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                       0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return PcKey{kLetters[sc - SDL_SCANCODE_A]};
  // SDL orders the digit row 1 to 9, then 0, as the PC does (02h to 0Bh).
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0)
    return PcKey{uint8_t(0x02 + (sc - SDL_SCANCODE_1))};
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10)
    return PcKey{uint8_t(0x3B + (sc - SDL_SCANCODE_F1))};
  struct Entry {
    SDL_Scancode sdl;
    uint8_t code;
    bool extended;
  };
  static const Entry kTable[] = {
      {SDL_SCANCODE_ESCAPE, 0x01, false},       {SDL_SCANCODE_MINUS, 0x0C, false},
      {SDL_SCANCODE_EQUALS, 0x0D, false},       {SDL_SCANCODE_BACKSPACE, 0x0E, false},
      {SDL_SCANCODE_TAB, 0x0F, false},          {SDL_SCANCODE_LEFTBRACKET, 0x1A, false},
      {SDL_SCANCODE_RIGHTBRACKET, 0x1B, false}, {SDL_SCANCODE_RETURN, 0x1C, false},
      {SDL_SCANCODE_LCTRL, 0x1D, false},        {SDL_SCANCODE_SEMICOLON, 0x27, false},
      {SDL_SCANCODE_APOSTROPHE, 0x28, false},   {SDL_SCANCODE_GRAVE, 0x29, false},
      {SDL_SCANCODE_LSHIFT, 0x2A, false},       {SDL_SCANCODE_BACKSLASH, 0x2B, false},
      {SDL_SCANCODE_COMMA, 0x33, false},        {SDL_SCANCODE_PERIOD, 0x34, false},
      {SDL_SCANCODE_SLASH, 0x35, false},        {SDL_SCANCODE_RSHIFT, 0x36, false},
      {SDL_SCANCODE_KP_MULTIPLY, 0x37, false},  {SDL_SCANCODE_LALT, 0x38, false},
      {SDL_SCANCODE_SPACE, 0x39, false},        {SDL_SCANCODE_CAPSLOCK, 0x3A, false},
      {SDL_SCANCODE_NUMLOCKCLEAR, 0x45, false}, {SDL_SCANCODE_SCROLLLOCK, 0x46, false},
      {SDL_SCANCODE_KP_7, 0x47, false},         {SDL_SCANCODE_KP_8, 0x48, false},
      {SDL_SCANCODE_KP_9, 0x49, false},         {SDL_SCANCODE_KP_MINUS, 0x4A, false},
      {SDL_SCANCODE_KP_4, 0x4B, false},         {SDL_SCANCODE_KP_5, 0x4C, false},
      {SDL_SCANCODE_KP_6, 0x4D, false},         {SDL_SCANCODE_KP_PLUS, 0x4E, false},
      {SDL_SCANCODE_KP_1, 0x4F, false},         {SDL_SCANCODE_KP_2, 0x50, false},
      {SDL_SCANCODE_KP_3, 0x51, false},         {SDL_SCANCODE_KP_0, 0x52, false},
      {SDL_SCANCODE_KP_PERIOD, 0x53, false},    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, false},
      {SDL_SCANCODE_F11, 0x57, false},          {SDL_SCANCODE_F12, 0x58, false},
      {SDL_SCANCODE_KP_ENTER, 0x1C, true},      {SDL_SCANCODE_RCTRL, 0x1D, true},
      {SDL_SCANCODE_KP_DIVIDE, 0x35, true},     {SDL_SCANCODE_RALT, 0x38, true},
      {SDL_SCANCODE_HOME, 0x47, true},          {SDL_SCANCODE_UP, 0x48, true},
      {SDL_SCANCODE_PAGEUP, 0x49, true},        {SDL_SCANCODE_LEFT, 0x4B, true},
      {SDL_SCANCODE_RIGHT, 0x4D, true},         {SDL_SCANCODE_END, 0x4F, true},
      {SDL_SCANCODE_DOWN, 0x50, true},          {SDL_SCANCODE_PAGEDOWN, 0x51, true},
      {SDL_SCANCODE_INSERT, 0x52, true},        {SDL_SCANCODE_DELETE, 0x53, true},
      {SDL_SCANCODE_LGUI, 0x5B, true},          {SDL_SCANCODE_RGUI, 0x5C, true},
      {SDL_SCANCODE_APPLICATION, 0x5D, true},
  };
  for (const Entry& e : kTable)
    if (e.sdl == sc) return PcKey{e.code, e.extended};
  return std::nullopt;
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
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* source = nullptr;  // the picture at its own size
  int source_w = 0, source_h = 0;
  SDL_Texture* upscaled = nullptr;  // the picture at an integer scale, for the sharp filter
  int upscaled_w = 0, upscaled_h = 0;
  bool fullscreen = false;

  SDL_AudioDeviceID audio = 0;
  bool silent = false;  // no sound device: the dummy driver keeps the time
  uint64_t audio_frames = 0;

  // The clock: C = wall - offset, in seconds of virtual time.
  bool started = false;
  double offset = 0;
  double lead = kMaxLead;
  double lag_max = 0;  // how far the sound's delivery trails the program, recently

  std::deque<FrameCopy> pictures;  // waiting to be shown, oldest first
  std::vector<FrameCopy> spare;
  FrameCopy shown;
  bool have_shown = false;
  Screen screen;
  double last_present_wall = -1;

  // Figures for --stats.
  uint64_t presented = 0, dropped = 0;
  Figure av_offset;  // sound position minus picture time when a picture is shown
  Figure retrace_to_speaker;
  std::deque<std::pair<double, double>> retraces;  // (virtual time, wall time at the retrace)
  Figure lead_used;

  static double Wall() {
    return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency());
  }

  void OpenVideo() {
    const char* forced = std::getenv("SDL_VIDEODRIVER");
    bool forced_driver = forced && *forced;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!forced_driver && !(display && *display) && !(wayland && *wayland))
      throw HostError(kExitNoDisplay,
                      "no display to open a window on (DISPLAY is not set); to record the show "
                      "to a video instead: hazeloop --record show.mp4");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    // Only the display that the environment names: SDL would otherwise try
    // the others in turn, print their complaints and end on a driver that
    // shows nothing.
    bool x11 = display && *display, way = wayland && *wayland;
    if (!forced_driver && x11 != way) SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 ? "x11" : "wayland");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
      throw HostError(kExitNoDisplay, "no display to open a window on (cannot reach " +
                                          std::string(x11 ? "the display " : "") +
                                          std::string(x11 ? display : "wayland") +
                                          "); to record the show to a video instead: "
                                          "hazeloop --record show.mp4");
    // With no server to reach, SDL falls back to drivers that show nothing.
    std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (!forced_driver && (driver == "offscreen" || driver == "dummy"))
      throw HostError(kExitNoDisplay,
                      "no display to open a window on (cannot reach the display " +
                          std::string(display ? display : "") +
                          "); to record the show to a video instead: hazeloop --record show.mp4");
    int w = 320 * settings.scale, h = 240 * settings.scale;
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window =
        SDL_CreateWindow("hazeloop", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!window)
      throw HostError(kExitNoDisplay, std::string("cannot open a window: ") + SDL_GetError());
    fullscreen = settings.fullscreen;
    if (fullscreen) SDL_ShowCursor(SDL_DISABLE);
    SDL_SetWindowMinimumSize(window, 320, 240);
    renderer =
        SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    // OpenGL drawn by the CPU (Mesa's llvmpipe, with no GPU) costs about
    // five times what SDL's own renderer does when it writes straight to
    // the window: use that instead, unless SDL_RENDER_DRIVER chose.
    const char* chosen = std::getenv("SDL_RENDER_DRIVER");
    if (renderer && !(chosen && *chosen) && SoftwareGl()) {
      SDL_DestroyRenderer(renderer);
      SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
      renderer = nullptr;
    }
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer)
      throw HostError(kExitNoDisplay, std::string("cannot draw in the window: ") + SDL_GetError());
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
  }

  // Whether the renderer is OpenGL rasterised in software.
  bool SoftwareGl() {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
    if (std::strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned);
    auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!get) return false;
    const char* name = reinterpret_cast<const char*>(get(0x1F01));  // GL_RENDERER
    return name && (std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") ||
                    std::strstr(name, "Software Rasterizer"));
  }

  bool TryAudio(const std::string& driver) {
    if (SDL_AudioInit(driver.c_str()) != 0) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = int(machine::kSinkAudioRate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = kDeviceSamples;
    audio = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (audio) return true;
    SDL_AudioQuit();
    return false;
  }

  void OpenAudio() {
    std::string why = "no sound driver";
    for (const std::string& d : SdlAudioDrivers()) {
      if (TryAudio(d)) break;
      why = SDL_GetError();
    }
    if (!audio) {
      std::fprintf(stderr, "hazeloop: no audio device (%s); the show plays without sound\n",
                   why.c_str());
      // The dummy driver plays nothing but takes the sound at the speaker's
      // pace, so the clock works the same way.
      silent = true;
      TryAudio("dummy");
    }
    if (audio) SDL_PauseAudioDevice(audio, 0);
  }

  // The virtual time whose sound is at the speaker now.
  double Clock() {
    double wall = Wall();
    double c = wall - offset;
    if (audio) {
      uint32_t queued = SDL_GetQueuedAudioSize(audio) / 4;
      if (queued > 0) {
        double p = (double(audio_frames) - double(queued) - kDeviceSamples / 2.0) /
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
    }
    return c;
  }

  void PollEvents() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT:
          on_close();
          break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
          bool down = e.type == SDL_KEYDOWN;
          SDL_Scancode sc = e.key.keysym.scancode;
          bool alt = e.key.keysym.mod & KMOD_ALT;
          if (sc == SDL_SCANCODE_F11 || (alt && sc == SDL_SCANCODE_RETURN)) {
            if (down && !e.key.repeat) ToggleFullscreen();
            break;
          }
          // A held key repeats its make code, as the keyboard's typematic does.
          if (std::optional<PcKey> k = PcKeyOf(sc))
            machine::KeyboardKey(k->scancode, down, k->extended);
          break;
        }
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
              e.window.event == SDL_WINDOWEVENT_EXPOSED)
            if (have_shown) Draw(shown);
          break;
        default:
          break;
      }
    }
  }

  void ToggleFullscreen() {
    fullscreen = !fullscreen;
    SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(fullscreen ? SDL_DISABLE : SDL_ENABLE);
  }

  SDL_Texture* Texture(SDL_Texture*& t, int& tw, int& th, int w, int h, int access,
                       SDL_ScaleMode mode) {
    if (t && tw == w && th == h) return t;
    if (t) SDL_DestroyTexture(t);
    t = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, access, w, h);
    tw = w;
    th = h;
    if (t) SDL_SetTextureScaleMode(t, mode);
    return t;
  }

  void Draw(const FrameCopy& f) {
    ScreenFromCopy(f, screen);
    SDL_Texture* src = Texture(source, source_w, source_h, screen.width, screen.height,
                               SDL_TEXTUREACCESS_STREAMING, SDL_ScaleModeNearest);
    if (!src) return;
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(src, nullptr, &pixels, &pitch) != 0) return;
    for (int y = 0; y < screen.height; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
      const uint8_t* in = &screen.pixels[size_t(y) * size_t(screen.width)];
      for (int x = 0; x < screen.width; ++x) row[x] = screen.argb[in[x]];
    }
    SDL_UnlockTexture(src);

    // The largest 4:3 box in the window, centred.
    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(renderer, &ow, &oh);
    SDL_Rect dst;
    if (int64_t(ow) * 3 > int64_t(oh) * 4) {
      dst.h = oh;
      dst.w = oh * 4 / 3;
    } else {
      dst.w = ow;
      dst.h = ow * 3 / 4;
    }
    dst.x = (ow - dst.w) / 2;
    dst.y = (oh - dst.h) / 2;

    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    // Sharp scaling: blow the picture up by whole numbers with hard pixel
    // edges to at least the box's size, then fit that to the box with a
    // linear filter, which only softens the one-pixel seams between rows or
    // columns of uneven height.
    int ix = (dst.w + screen.width - 1) / screen.width;
    int iy = (dst.h + screen.height - 1) / screen.height;
    bool exact = ix * screen.width == dst.w && iy * screen.height == dst.h;
    SDL_Texture* up = nullptr;
    if (!exact && SDL_RenderTargetSupported(renderer))
      up = Texture(upscaled, upscaled_w, upscaled_h, screen.width * ix, screen.height * iy,
                   SDL_TEXTUREACCESS_TARGET, SDL_ScaleModeLinear);
    if (up && SDL_SetRenderTarget(renderer, up) == 0) {
      SDL_RenderCopy(renderer, src, nullptr, nullptr);
      SDL_SetRenderTarget(renderer, nullptr);
      SDL_RenderCopy(renderer, up, nullptr, &dst);
    } else {
      SDL_RenderCopy(renderer, src, nullptr, &dst);
    }
    SDL_RenderPresent(renderer);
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
    Draw(f);
    last_present_wall = wall;
    ++presented;
    if (audio && !silent && SDL_GetQueuedAudioSize(audio) > 0) av_offset.Add(c - Seconds(f.time));
    std::swap(shown, f);
    have_shown = true;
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
    double lag = now - double(audio_frames) / double(machine::kSinkAudioRate);
    lag_max = std::max(lag, lag_max - 0.0005);
    lead = std::clamp(lag_max + 0.025, kMinLead, kMaxLead);
    lead_used.Add(lead);
    for (;;) {
      PollEvents();
      double c = Clock();
      PresentDue(c);
      double ahead = now - c - lead;
      if (ahead <= 0) break;
      double wait = ahead;
      if (!pictures.empty()) wait = std::min(wait, Seconds(pictures.front().time) - c);
      wait = std::clamp(wait, 0.0005, 0.005);
      std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    }
  }

  void Close() {
    if (audio) SDL_CloseAudioDevice(audio);
    audio = 0;
    if (upscaled) SDL_DestroyTexture(upscaled);
    if (source) SDL_DestroyTexture(source);
    upscaled = source = nullptr;
    if (renderer) SDL_DestroyRenderer(renderer);
    renderer = nullptr;
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
    SDL_Quit();
  }
};

Window::Window(const WindowSettings& settings, std::function<void()> on_close)
    : impl_(std::make_unique<Impl>()) {
  impl_->settings = settings;
  impl_->on_close = std::move(on_close);
  // The host handles Ctrl+C itself (as Escape to the show).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  try {
    impl_->OpenVideo();
    impl_->OpenAudio();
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
  Impl& w = *impl_;
  w.audio_frames += frames;
  if (w.audio) SDL_QueueAudio(w.audio, stereo, uint32_t(frames * 4));
}

void Window::Pace(machine::VTime now) {
  impl_->Pace(now);
}

void Window::Finish(machine::VTime) {
  Impl& w = *impl_;
  // Let the last of the sound play out.
  double until = Impl::Wall() + 0.25;
  while (w.audio && SDL_GetQueuedAudioSize(w.audio) > 0 && Impl::Wall() < until) {
    w.PollEvents();
    w.PresentDue(w.Clock());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (w.settings.stats) {
    std::fprintf(stderr,
                 "hazeloop: window: %llu pictures shown, %llu dropped; sound %s; lead %.0f ms "
                 "(mean); retrace to speaker %.0f ms mean, %.0f ms at the 99th percentile, "
                 "%.0f ms max; picture to sound %+.1f ms mean\n",
                 (unsigned long long)w.presented, (unsigned long long)w.dropped,
                 w.silent ? "silent (dummy driver)" : SDL_GetCurrentAudioDriver(),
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
