// The SDL2 window: pictures scaled sharply to 4:3 by our own scaler straight
// into the window's surface (or, with a GPU, through SDL's OpenGL renderer),
// sound through SDL's audio queue at the user's volume, the clock that ties
// virtual time to the sound, the keyboard and the window's own keys (pause,
// volume, mute, screenshot, full screen), and the end screen.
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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "machine/devices/keyboard.h"
#include "machine/devices/vga.h"
#include "media/sdl_audio.h"
#include "output/exit_codes.h"
#include "output/png_file.h"
#include "start/keys.h"
#include "start/screen.h"

namespace host {

namespace {

// SDL numbers its scan codes by USB usage, as the key table does.
static_assert(SDL_SCANCODE_A == 0x04 && SDL_SCANCODE_ESCAPE == 0x29 && SDL_SCANCODE_LCTRL == 0xE0);

constexpr double kFramePeriod = double(machine::kVgaRetraceRateDen) / machine::kVgaRetraceRateNum;
constexpr int kDeviceSamples = 512;  // SDL's device buffer, frames
constexpr double kMinLead = 0.030;   // seconds
constexpr double kMaxLead = 0.090;
constexpr size_t kMaxQueuedPictures = 16;
constexpr int kVolumeStep = 10;  // percent
constexpr const char* kTitle = "hazeloop";

double Seconds(machine::VTime t) {
  return double(t) / double(machine::kPsPerSecond);
}

bool Exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

void SleepFor(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The largest 4:3 box in a w x h area, centred.
SDL_Rect PictureBox(int w, int h) {
  SDL_Rect box;
  if (int64_t(w) * 3 > int64_t(h) * 4) {
    box.h = h;
    box.w = h * 4 / 3;
  } else {
    box.w = w;
    box.h = w * 3 / 4;
  }
  box.x = (w - box.w) / 2;
  box.y = (h - box.h) / 2;
  return box;
}

// The keys that the window keeps for itself.
enum class Control { kNone, kFullscreen, kScreenshot, kPause, kVolumeUp, kVolumeDown, kMute };

Control ControlOf(const SDL_Keysym& k) {
  switch (k.scancode) {
    case SDL_SCANCODE_F11:
      return Control::kFullscreen;
    case SDL_SCANCODE_RETURN:
      return (k.mod & KMOD_ALT) ? Control::kFullscreen : Control::kNone;
    case SDL_SCANCODE_F12:
      return Control::kScreenshot;
    case SDL_SCANCODE_SPACE:
    case SDL_SCANCODE_PAUSE:
      return Control::kPause;
    case SDL_SCANCODE_KP_PLUS:
    case SDL_SCANCODE_VOLUMEUP:
      return Control::kVolumeUp;
    case SDL_SCANCODE_KP_MINUS:
    case SDL_SCANCODE_VOLUMEDOWN:
      return Control::kVolumeDown;
    case SDL_SCANCODE_MUTE:
    case SDL_SCANCODE_AUDIOMUTE:
      return Control::kMute;
    default:
      break;
  }
  // By the key's label, wherever the layout puts it.
  switch (k.sym) {
    case SDLK_PLUS:
    case SDLK_EQUALS:
      return Control::kVolumeUp;
    case SDLK_MINUS:
      return Control::kVolumeDown;
    case SDLK_m:
      return Control::kMute;
    default:
      return Control::kNone;
  }
}

// Shift, Ctrl, Alt, the Windows keys and the locks: no key of their own for
// "press a key".
bool IsModifier(SDL_Scancode sc) {
  return (sc >= SDL_SCANCODE_LCTRL && sc <= SDL_SCANCODE_RGUI) || sc == SDL_SCANCODE_CAPSLOCK ||
         sc == SDL_SCANCODE_NUMLOCKCLEAR || sc == SDL_SCANCODE_SCROLLLOCK;
}

// Writes the screen at 4:3 as a PNG in the current folder, under a name of
// its own (the retrace's number, as the frame recorder names frames; a
// name that exists is never written over), and says where.
void WriteScreenshot(const Screen& s, uint64_t index) {
  std::vector<uint8_t> rgb(size_t(kScreenshotWidth) * kScreenshotHeight * 3);
  SharpScaler().ScaleRgb(s, kScreenshotWidth, kScreenshotHeight, rgb.data());
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::current_path(ec);
  std::string path;
  int fd = -1;
  for (int n = 1; fd < 0 && n < 1000; ++n) {
    char name[48];
    if (n == 1)
      std::snprintf(name, sizeof name, "hazeloop-%06" PRIu64 ".png", index);
    else
      std::snprintf(name, sizeof name, "hazeloop-%06" PRIu64 "-%d.png", index, n);
    path = (folder / name).string();
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    std::fprintf(stderr, "hazeloop: cannot save a screenshot in %s: %s\n", folder.c_str(),
                 std::strerror(errno));
    return;
  }
  // The name is ours now; the picture replaces the empty file when complete.
  close(fd);
  try {
    WriteRgbPng(path, kScreenshotWidth, kScreenshotHeight, rgb.data());
    std::fprintf(stderr, "hazeloop: screenshot saved to %s\n", path.c_str());
  } catch (const HostError& e) {
    unlink(path.c_str());
    std::fprintf(stderr, "hazeloop: %s\n", e.what());
  }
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
  SDL_Window* window = nullptr;
  bool fullscreen = false;
  Screen screen;  // the picture last drawn

  // Drawing without a renderer: our scaler into the window's surface, the
  // black borders around the picture drawn only when the box moves.
  SharpScaler scaler;
  std::vector<uint32_t> staging;  // for a surface that is not 32-bit
  bool drawn = false;             // the window shows `shown`, borders and all
  SDL_Rect drawn_box{};

  // Drawing through SDL's renderer (OpenGL on a GPU, or where the window
  // has no surface of its own).
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* source = nullptr;  // the picture at its own size
  int source_w = 0, source_h = 0;
  SDL_Texture* upscaled = nullptr;  // the picture at an integer scale, for the sharp filter
  int upscaled_w = 0, upscaled_h = 0;

  SDL_AudioDeviceID audio = 0;
  bool silent = false;  // no sound device: the dummy driver keeps the time
  uint64_t audio_frames = 0;
  int volume = 100;  // percent, in steps of kVolumeStep
  bool muted = false;
  std::vector<int16_t> quieter;  // the sound at the volume

  // The clock: C = wall - offset, in seconds of virtual time.
  bool started = false;
  double offset = 0;
  double lead = kMaxLead;
  double lag_max = 0;  // how far the sound's delivery trails the program, recently

  bool paused = false;
  bool at_end = false;  // the end screen is up
  bool leave = false;   // a key or the close button on the end screen

  std::deque<FrameCopy> pictures;  // waiting to be shown, oldest first
  std::vector<FrameCopy> spare;
  FrameCopy shown;
  bool have_shown = false;
  double last_present_wall = -1;
  std::vector<std::thread> screenshots;  // PNGs being written

  // Figures for --stats.
  uint64_t presented = 0, dropped = 0;
  Figure av_offset;  // sound position minus picture time when a picture is shown
  Figure retrace_to_speaker;
  std::deque<std::pair<double, double>> retraces;  // (virtual time, wall time at the retrace)
  Figure lead_used;

  static double Wall() {
    return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency());
  }

  [[noreturn]] static void NoDisplay(const std::string& why) {
    throw HostError(kExitNoDisplay, "no display to open a window on (" + why +
                                        "); to record the show to a video instead: "
                                        "hazeloop --record show.mp4");
  }

  // The video drivers SDL was built with, and whether `name` is one of them.
  static std::string VideoDrivers(const char* name, bool& known) {
    std::string list;
    known = false;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
      const char* d = SDL_GetVideoDriver(i);
      known = known || SDL_strcasecmp(d, name) == 0;
      list += (list.empty() ? "" : ", ") + std::string(d);
    }
    return list;
  }

  void OpenVideo() {
    const char* forced = std::getenv("SDL_VIDEODRIVER");
    bool forced_driver = forced && *forced;
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (!forced_driver && !(display && *display) && !(wayland && *wayland))
      NoDisplay("DISPLAY is not set");
    bool x11 = display && *display, way = wayland && *wayland;
    if (forced_driver) {
      bool known = false;
      std::string drivers = VideoDrivers(forced, known);
      if (!known)
        throw HostError(kExitNoDisplay, "SDL_VIDEODRIVER=" + std::string(forced) +
                                            " is not a video driver of SDL (it has " + drivers +
                                            ")");
    }
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    // Only the display that the environment names: SDL would otherwise try
    // the others in turn, print their complaints and end on a driver that
    // shows nothing.
    if (!forced_driver && x11 != way) SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 ? "x11" : "wayland");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      if (forced_driver)
        NoDisplay("SDL_VIDEODRIVER=" + std::string(forced) + ": " + SDL_GetError());
      NoDisplay("cannot reach " + std::string(x11 ? "the display " : "") +
                std::string(x11 ? display : "wayland"));
    }
    // With no server to reach, SDL falls back to drivers that show nothing.
    std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (!forced_driver && (driver == "offscreen" || driver == "dummy"))
      NoDisplay("cannot reach the display " + std::string(display ? display : ""));
    CreateWindow();
  }

  // How to draw is settled before the window is shown, and the window is
  // made as that needs it: SDL destroys and re-creates a window whose
  // renderer needs OpenGL when it was made without, and a second window
  // would flash up. Our scaler writing to the window's surface costs little;
  // OpenGL scales for nothing on a GPU but, rasterised by the CPU (Mesa's
  // llvmpipe, with no GPU), costs several times more. SDL_RENDER_DRIVER
  // chooses: "software" our scaler, any other SDL's renderer of that name.
  void CreateWindow() {
    const char* chosen = std::getenv("SDL_RENDER_DRIVER");
    std::string render_driver = chosen ? chosen : "";
    // A GPU's OpenGL needs its device node; without one, OpenGL is the CPU's.
    bool gpu = Exists("/dev/dri") || Exists("/dev/nvidiactl");
    bool try_gl = render_driver.empty() ? gpu : render_driver != "software";
    // No texture behind the window's surface: SDL would otherwise upload
    // every picture through an OpenGL renderer of its own.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    int w = 320 * settings.scale, h = 240 * settings.scale;
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
    if (settings.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (try_gl)
      window = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                flags | SDL_WINDOW_OPENGL);
    if (!window) {
      try_gl = false;
      window =
          SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    }
    if (!window)
      throw HostError(kExitNoDisplay, std::string("cannot open a window: ") + SDL_GetError());
    SDL_SetWindowMinimumSize(window, 320, 240);
    if (try_gl) {
      renderer =
          SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
      if (renderer && render_driver.empty() && SoftwareGl()) {
        SDL_DestroyRenderer(renderer);
        renderer = nullptr;
      }
    }
    // A display whose windows have no surface (Wayland): SDL's renderer.
    if (!renderer && !SDL_GetWindowSurface(window)) renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer && !SDL_GetWindowSurface(window))
      throw HostError(kExitNoDisplay, std::string("cannot draw in the window: ") + SDL_GetError());
    fullscreen = settings.fullscreen;
    if (fullscreen) SDL_ShowCursor(SDL_DISABLE);
    SDL_ShowWindow(window);
    ClearWindow();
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

  void ClearWindow() {
    if (renderer) {
      SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
      SDL_RenderClear(renderer);
      SDL_RenderPresent(renderer);
    } else if (SDL_Surface* s = SDL_GetWindowSurface(window)) {
      SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
      SDL_UpdateWindowSurface(window);
    }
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
    for (const std::string& d : SdlAudioDrivers())
      if (TryAudio(d)) break;
    if (!audio) {
      // Each driver's own complaint names its library or server, which
      // says nothing to the user: one plain line instead.
      const char* forced = std::getenv("SDL_AUDIODRIVER");
      std::string through =
          forced && *forced ? " through SDL_AUDIODRIVER=" + std::string(forced) : "";
      std::fprintf(stderr, "hazeloop: no audio device could be opened%s; the show plays silent\n",
                   through.c_str());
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

  void Title() {
    std::string t = kTitle;
    std::string state = paused ? "paused" : "";
    std::string sound = muted           ? "muted"
                        : volume != 100 ? "volume " + std::to_string(volume) + "%"
                                        : "";
    if (!state.empty() && !sound.empty()) state += ", ";
    state += sound;
    if (!state.empty()) t += " (" + state + ")";
    SDL_SetWindowTitle(window, t.c_str());
  }

  void PollEvents() {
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
            on_close();
          }
          break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
          Key(e.key);
          break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
              e.window.event == SDL_WINDOWEVENT_EXPOSED) {
            drawn = false;
            if (have_shown) {
              Draw(shown);
              drawn = true;
            }
          }
          break;
        default:
          break;
      }
    }
  }

  void Key(const SDL_KeyboardEvent& k) {
    bool down = k.type == SDL_KEYDOWN;
    Control control = ControlOf(k.keysym);
    if (control != Control::kNone) {
      if (!down) return;
      switch (control) {
        case Control::kFullscreen:
          if (!k.repeat) ToggleFullscreen();
          break;
        case Control::kScreenshot:
          if (!k.repeat) SaveScreenshot();
          break;
        case Control::kPause:
          if (k.repeat) break;
          if (at_end)
            leave = true;
          else
            paused = !paused;
          break;
        case Control::kVolumeUp:
        case Control::kVolumeDown:
          volume += control == Control::kVolumeUp ? kVolumeStep : -kVolumeStep;
          volume = std::clamp(volume, 0, 100);
          muted = false;
          break;
        case Control::kMute:
          if (!k.repeat) muted = !muted;
          break;
        case Control::kNone:
          break;
      }
      Title();
      return;
    }
    if (at_end) {
      if (down && !k.repeat && !IsModifier(k.keysym.scancode)) leave = true;
      return;
    }
    // A held key repeats its make code, as the keyboard's typematic does.
    if (std::optional<PcKey> pc = FindKeyUsage(k.keysym.scancode)) {
      machine::KeyboardKey(pc->scancode, down, pc->extended);
      // Escape asks the show to end; paused, it could not.
      if (paused && down && pc->scancode == machine::kScanEscape) {
        paused = false;
        Title();
      }
    }
  }

  void ToggleFullscreen() {
    fullscreen = !fullscreen;
    SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(fullscreen ? SDL_DISABLE : SDL_ENABLE);
  }

  // The picture on screen now, written by a thread of its own so that the
  // show goes on meanwhile.
  void SaveScreenshot() {
    if (!have_shown) return;
    screenshots.emplace_back([s = screen, index = shown.index] { WriteScreenshot(s, index); });
  }

  // Draws `f`, of which only the screen's rows [from, to) differ from what
  // the window shows.
  void Draw(const FrameCopy& f, int from = 0, int to = 1 << 30) {
    ScreenFromCopy(f, screen);
    if (renderer)
      DrawWithRenderer();
    else
      DrawToSurface(from, to);
  }

  // The picture scaled once, by our scaler, into its box in the window's
  // surface; the borders are drawn only when the box moves, and only the
  // rows that changed are scaled and sent to the display.
  void DrawToSurface(int from, int to) {
    SDL_Surface* s = SDL_GetWindowSurface(window);
    if (!s) return;
    SDL_Rect box = PictureBox(s->w, s->h);
    if (box.w <= 0 || box.h <= 0) return;
    bool moved = !drawn || box.x != drawn_box.x || box.y != drawn_box.y || box.w != drawn_box.w ||
                 box.h != drawn_box.h;
    if (moved) {
      // Bars at the sides, or above and below (empty when the box fills).
      SDL_Rect bars[2];
      if (box.x > 0) {
        bars[0] = {0, 0, box.x, s->h};
        bars[1] = {box.x + box.w, 0, s->w - box.x - box.w, s->h};
      } else {
        bars[0] = {0, 0, s->w, box.y};
        bars[1] = {0, box.y + box.h, s->w, s->h - box.y - box.h};
      }
      SDL_FillRects(s, bars, 2, SDL_MapRGB(s->format, 0, 0, 0));
    }
    if (moved) from = 0, to = 1 << 30;
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
    SharpScaler::Rows rows{0, 0};
    uint8_t* out = static_cast<uint8_t*>(s->pixels) + size_t(box.y) * size_t(s->pitch) +
                   size_t(box.x) * s->format->BytesPerPixel;
    if (s->format->BytesPerPixel == 4) {
      uint32_t table[256];
      for (int i = 0; i < 256; ++i)
        table[i] =
            SDL_MapRGB(s->format, screen.rgb[i * 3], screen.rgb[i * 3 + 1], screen.rgb[i * 3 + 2]);
      rows = scaler.Scale(screen.pixels.data(), screen.width, screen.height,
                          reinterpret_cast<const uint8_t*>(table), 4, box.w, box.h, out,
                          size_t(s->pitch), from, to);
    } else {
      staging.resize(size_t(box.w) * size_t(box.h));
      rows = scaler.Scale(screen.pixels.data(), screen.width, screen.height,
                          reinterpret_cast<const uint8_t*>(screen.argb.data()), 4, box.w, box.h,
                          reinterpret_cast<uint8_t*>(staging.data()), size_t(box.w) * 4, from, to);
      SDL_ConvertPixels(box.w, rows.end - rows.first, SDL_PIXELFORMAT_ARGB8888,
                        &staging[size_t(rows.first) * size_t(box.w)], box.w * 4, s->format->format,
                        out + size_t(rows.first) * size_t(s->pitch), s->pitch);
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    SDL_Rect changed{box.x, box.y + rows.first, box.w, rows.end - rows.first};
    if (moved)
      SDL_UpdateWindowSurface(window);
    else if (changed.h > 0)
      SDL_UpdateWindowSurfaceRects(window, &changed, 1);
    drawn_box = box;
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

  void DrawWithRenderer() {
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

    int ow = 0, oh = 0;
    SDL_GetRendererOutputSize(renderer, &ow, &oh);
    SDL_Rect dst = PictureBox(ow, oh);
    if (dst.w != ow || dst.h != oh) {
      SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
      SDL_RenderClear(renderer);
    }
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

  // Draws what changed from the picture on show (nothing, when the show
  // holds a picture).
  void Show(FrameCopy& f) {
    int from = 0, to = 1 << 30;
    if (drawn && have_shown) ChangedRows(f, shown, from, to);
    if (from < to) Draw(f, from, to);
    drawn = true;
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
    if (audio && !silent && SDL_GetQueuedAudioSize(audio) > 0) av_offset.Add(c - picture_time);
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
      if (paused) {
        HoldWhilePaused();
        continue;
      }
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
  // here, and the picture stays. A signal, like the close button, resumes
  // the show so that it can end.
  void HoldWhilePaused() {
    double from = Wall();
    if (audio) SDL_PauseAudioDevice(audio, 1);
    Title();
    while (paused) {
      if (interrupted()) paused = false;
      SleepFor(0.01);
      PollEvents();
    }
    if (audio) SDL_PauseAudioDevice(audio, 0);
    // Virtual time stood still: the clock goes on from where it stopped.
    double held = Wall() - from;
    offset += held;
    if (last_present_wall >= 0) last_present_wall += held;
    for (auto& r : retraces) r.second += held;
    Title();
  }

  // The pictures still due are shown at their time, then the end screen at
  // its retrace; it stays until a key, the close button or a signal (or
  // kEndScreenSeconds with --exit-at-end), while the last of the sound plays.
  void ShowEndScreen(const machine::Frame& f) {
    at_end = true;
    paused = false;
    Title();
    double until = Wall() + 0.5;
    for (;;) {
      PollEvents();
      double c = Clock();
      PresentDue(c);
      if (c >= Seconds(f.time) || Wall() > until || leave) break;
      SleepFor(0.002);
    }
    while (!pictures.empty()) Recycle();
    FrameCopy end;
    end.CopyFrom(f);
    Show(end);
    double start = Wall();
    while (!leave && !interrupted()) {
      if (settings.exit_at_end && Wall() - start >= kEndScreenSeconds) break;
      SleepFor(0.01);
      PollEvents();
    }
  }

  void Close() {
    for (std::thread& t : screenshots) t.join();
    screenshots.clear();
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

Window::Window(const WindowSettings& settings, std::function<void()> on_close,
               std::function<bool()> interrupted)
    : impl_(std::make_unique<Impl>()) {
  impl_->settings = settings;
  impl_->on_close = std::move(on_close);
  impl_->interrupted = std::move(interrupted);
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
  if (!w.audio) return;
  // The volume is the host's alone: the show's output is what it is. A
  // slider's "half" sounds half as loud, so the gain is its square.
  if (w.volume != 100 || w.muted) {
    int gain = w.muted ? 0 : w.volume * w.volume * 65536 / 10000;
    w.quieter.resize(frames * 2);
    for (size_t i = 0; i < frames * 2; ++i) w.quieter[i] = int16_t((stereo[i] * gain) >> 16);
    stereo = w.quieter.data();
  }
  SDL_QueueAudio(w.audio, stereo, uint32_t(frames * 4));
}

void Window::Pace(machine::VTime now) {
  impl_->Pace(now);
}

void Window::EndScreen(const machine::Frame& f, SongPosition) {
  impl_->ShowEndScreen(f);
}

void Window::Finish(machine::VTime) {
  Impl& w = *impl_;
  w.at_end = true;  // the show is over: the close button only closes
  // Let the last of the sound play out.
  double until = Impl::Wall() + 0.25;
  while (w.audio && SDL_GetQueuedAudioSize(w.audio) > 0 && Impl::Wall() < until) {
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
