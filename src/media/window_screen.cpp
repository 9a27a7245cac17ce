// The window on the display: which video driver, how to draw (settled
// before the window is shown), and the drawing itself.
#include "media/window_screen.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "output/errors.h"
#include "output/exit_codes.h"

namespace host {

namespace {

constexpr const char* kTitle = "hazeloop";
// What a window manager's title bar may take above the window.
constexpr int kTitleBarRoom = 48;

bool Exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

[[noreturn]] void NoDisplay(const std::string& why) {
  throw HostError(kExitNoDisplay, "no display to open a window on (" + why +
                                      "); to record the show to a video instead: "
                                      "hazeloop --record show.mp4");
}

// The video drivers SDL was built with, and whether `name` is one of them.
std::string VideoDrivers(const char* name, bool& known) {
  std::string list;
  known = false;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* d = SDL_GetVideoDriver(i);
    known = known || SDL_strcasecmp(d, name) == 0;
    list += (list.empty() ? "" : ", ") + std::string(d);
  }
  return list;
}

}  // namespace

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

WindowSize ChooseWindowSize(const WindowSizeWish& wish, int display_w, int display_h,
                            std::string& note) {
  const int room_w = display_w, room_h = display_h - kTitleBarRoom;
  auto fits = [&](int w, int h) { return w <= room_w && h <= room_h; };
  if (wish.scale_given || wish.width <= 0 || wish.height <= 0) {
    int scale = wish.scale;
    while (scale > 1 && !fits(320 * scale, 240 * scale)) --scale;
    if (scale != wish.scale && wish.scale_given)
      note = "--window-scale " + std::to_string(wish.scale) + " (" +
             std::to_string(320 * wish.scale) + "x" + std::to_string(240 * wish.scale) +
             ") does not fit the display's " + std::to_string(display_w) + "x" +
             std::to_string(display_h) + "; the window opens at " + std::to_string(scale) + " (" +
             std::to_string(320 * scale) + "x" + std::to_string(240 * scale) + ")";
    return {320 * scale, 240 * scale};
  }
  return {std::max(320, std::min(wish.width, room_w)),
          std::max(240, std::min(wish.height, room_h))};
}

void WindowScreen::Open(bool fullscreen, const WindowSizeWish& wish) {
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
                                          " is not a video driver of SDL (it has " + drivers + ")");
  }
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  // Only the display that the environment names: SDL would otherwise try
  // the others in turn, print their complaints and end on a driver that
  // shows nothing.
  if (!forced_driver && x11 != way) SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 ? "x11" : "wayland");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (forced_driver) NoDisplay("SDL_VIDEODRIVER=" + std::string(forced) + ": " + SDL_GetError());
    NoDisplay("cannot reach " + std::string(x11 ? "the display " : "") +
              std::string(x11 ? display : "wayland"));
  }
  // With no server to reach, SDL falls back to drivers that show nothing.
  std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (!forced_driver && (driver == "offscreen" || driver == "dummy"))
    NoDisplay("cannot reach the display " + std::string(display ? display : ""));
  CreateWindow(fullscreen, wish);
}

// How to draw is settled before the window is shown, and the window is
// made as that needs it: SDL destroys and re-creates a window whose
// renderer needs OpenGL when it was made without, and a second window
// would flash up. Our scaler writing to the window's surface costs little;
// OpenGL scales for nothing on a GPU but, rasterised by the CPU (Mesa's
// llvmpipe, with no GPU), costs several times more. SDL_RENDER_DRIVER
// chooses: "software" our scaler, any other SDL's renderer of that name.
void WindowScreen::CreateWindow(bool fullscreen, const WindowSizeWish& wish) {
  const char* chosen = std::getenv("SDL_RENDER_DRIVER");
  std::string render_driver = chosen ? chosen : "";
  // A GPU's OpenGL needs its device node; without one, OpenGL is the CPU's.
  bool gpu = Exists("/dev/dri") || Exists("/dev/nvidiactl");
  bool try_gl = render_driver.empty() ? gpu : render_driver != "software";
  // No texture behind the window's surface: SDL would otherwise upload
  // every picture through an OpenGL renderer of its own.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_Rect room{0, 0, 1 << 14, 1 << 14};
  if (SDL_GetDisplayUsableBounds(0, &room) != 0) room = SDL_Rect{0, 0, 1 << 14, 1 << 14};
  std::string note;
  windowed_ = ChooseWindowSize(wish, room.w, room.h, note);
  if (!note.empty()) std::fprintf(stderr, "hazeloop: %s\n", note.c_str());
  int w = windowed_.width, h = windowed_.height;
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (try_gl)
    window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                               flags | SDL_WINDOW_OPENGL);
  if (!window_) {
    try_gl = false;
    window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  }
  if (!window_)
    throw HostError(kExitNoDisplay, std::string("cannot open a window: ") + SDL_GetError());
  SDL_SetWindowMinimumSize(window_, 320, 240);
  if (try_gl) {
    renderer_ =
        SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_TARGETTEXTURE);
    if (renderer_ && render_driver.empty() && SoftwareGl()) {
      SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
    }
  }
  // A display whose windows have no surface (Wayland): SDL's renderer.
  if (!renderer_ && !SDL_GetWindowSurface(window_)) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  if (!renderer_ && !SDL_GetWindowSurface(window_))
    throw HostError(kExitNoDisplay, std::string("cannot draw in the window: ") + SDL_GetError());
  fullscreen_ = fullscreen;
  if (fullscreen_) SDL_ShowCursor(SDL_DISABLE);
  SDL_ShowWindow(window_);
  ClearWindow();
}

// Whether the renderer is OpenGL rasterised in software.
bool WindowScreen::SoftwareGl() {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer_, &info) != 0 || !info.name) return false;
  if (std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const unsigned char* (*)(unsigned);
  auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!get) return false;
  const char* name = reinterpret_cast<const char*>(get(0x1F01));  // GL_RENDERER
  return name && (std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") ||
                  std::strstr(name, "Software Rasterizer"));
}

void WindowScreen::ClearWindow() {
  if (renderer_) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderPresent(renderer_);
  } else if (SDL_Surface* s = SDL_GetWindowSurface(window_)) {
    SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
    SDL_UpdateWindowSurface(window_);
  }
}

void WindowScreen::Close() {
  if (upscaled_) SDL_DestroyTexture(upscaled_);
  if (source_) SDL_DestroyTexture(source_);
  upscaled_ = source_ = nullptr;
  if (renderer_) SDL_DestroyRenderer(renderer_);
  renderer_ = nullptr;
  if (window_) SDL_DestroyWindow(window_);
  window_ = nullptr;
}

void WindowScreen::Resized() {
  if (fullscreen_ || !window_) return;
  if (SDL_GetWindowFlags(window_) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MAXIMIZED)) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  if (w > 0 && h > 0) windowed_ = {w, h};
}

void WindowScreen::SetTitle(const std::string& title) {
  SDL_SetWindowTitle(window_, title.c_str());
}

void WindowScreen::ToggleFullscreen() {
  fullscreen_ = !fullscreen_;
  SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  SDL_ShowCursor(fullscreen_ ? SDL_DISABLE : SDL_ENABLE);
}

void WindowScreen::SetOverlay(Overlay overlay) {
  overlay_ = std::move(overlay);
}

SDL_Rect WindowScreen::PictureBoxInWindow() const {
  int w = 0, h = 0;
  if (window_) SDL_GetWindowSize(window_, &w, &h);
  return PictureBox(w, h);
}

// Each layer blended over the picture in `target` (SDL's blitter blends
// straight alpha into any format).
void WindowScreen::BlendOverlay(SDL_Surface* target, const SDL_Rect& box) {
  for (OverlayLayer& l : overlay_) {
    SDL_Surface* layer = SDL_CreateRGBSurfaceWithFormatFrom(l.argb.data(), l.width, l.height, 32,
                                                            l.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!layer) continue;
    SDL_SetSurfaceBlendMode(layer, SDL_BLENDMODE_BLEND);
    SDL_Rect place{box.x + l.x, box.y + l.y, l.width, l.height};
    SDL_BlitSurface(layer, nullptr, target, &place);
    SDL_FreeSurface(layer);
  }
}

void WindowScreen::Draw(const FrameCopy& f, int from, int to) {
  ScreenFromCopy(f, screen_);
  have_screen_ = true;
  if (renderer_)
    DrawWithRenderer();
  else
    DrawToSurface(from, to);
  drawn_ = true;
}

void WindowScreen::Redraw() {
  drawn_ = false;
  if (!have_screen_) return;
  if (renderer_)
    DrawWithRenderer();
  else
    DrawToSurface(0, 1 << 30);
  drawn_ = true;
}

// The picture scaled once, by our scaler, into its box in the window's
// surface; the borders are drawn only when the box moves, and only the
// rows that changed are scaled and sent to the display.
void WindowScreen::DrawToSurface(int from, int to) {
  SDL_Surface* s = SDL_GetWindowSurface(window_);
  if (!s) return;
  SDL_Rect box = PictureBox(s->w, s->h);
  if (box.w <= 0 || box.h <= 0) return;
  bool moved = !drawn_ || box.x != drawn_box_.x || box.y != drawn_box_.y || box.w != drawn_box_.w ||
               box.h != drawn_box_.h;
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
  const bool overlay = !overlay_.empty();
  if (moved || overlay || overlay_drawn_) from = 0, to = 1 << 30;
  if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
  SharpScaler::Rows rows{0, 0};
  uint8_t* out = static_cast<uint8_t*>(s->pixels) + size_t(box.y) * size_t(s->pitch) +
                 size_t(box.x) * s->format->BytesPerPixel;
  const Screen& sc = screen_;
  if (s->format->BytesPerPixel == 4) {
    uint32_t table[256];
    for (int i = 0; i < 256; ++i)
      table[i] = SDL_MapRGB(s->format, sc.rgb[i * 3], sc.rgb[i * 3 + 1], sc.rgb[i * 3 + 2]);
    rows = scaler_.Scale(sc.pixels.data(), sc.width, sc.height,
                         reinterpret_cast<const uint8_t*>(table), 4, box.w, box.h, out,
                         size_t(s->pitch), from, to);
  } else {
    staging_.resize(size_t(box.w) * size_t(box.h));
    rows = scaler_.Scale(sc.pixels.data(), sc.width, sc.height,
                         reinterpret_cast<const uint8_t*>(sc.argb.data()), 4, box.w, box.h,
                         reinterpret_cast<uint8_t*>(staging_.data()), size_t(box.w) * 4, from, to);
    SDL_ConvertPixels(box.w, rows.end - rows.first, SDL_PIXELFORMAT_ARGB8888,
                      &staging_[size_t(rows.first) * size_t(box.w)], box.w * 4, s->format->format,
                      out + size_t(rows.first) * size_t(s->pitch), s->pitch);
  }
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  if (overlay) BlendOverlay(s, box);
  overlay_drawn_ = overlay;
  SDL_Rect changed{box.x, box.y + rows.first, box.w, rows.end - rows.first};
  if (moved)
    SDL_UpdateWindowSurface(window_);
  else if (changed.h > 0)
    SDL_UpdateWindowSurfaceRects(window_, &changed, 1);
  drawn_box_ = box;
}

SDL_Texture* WindowScreen::Texture(SDL_Texture*& t, int& tw, int& th, int w, int h, int access,
                                   SDL_ScaleMode mode) {
  if (t && tw == w && th == h) return t;
  if (t) SDL_DestroyTexture(t);
  t = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, access, w, h);
  tw = w;
  th = h;
  if (t) SDL_SetTextureScaleMode(t, mode);
  return t;
}

void WindowScreen::DrawWithRenderer() {
  const Screen& sc = screen_;
  SDL_Texture* src = Texture(source_, source_w_, source_h_, sc.width, sc.height,
                             SDL_TEXTUREACCESS_STREAMING, SDL_ScaleModeNearest);
  if (!src) return;
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(src, nullptr, &pixels, &pitch) != 0) return;
  for (int y = 0; y < sc.height; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
    const uint8_t* in = &sc.pixels[size_t(y) * size_t(sc.width)];
    for (int x = 0; x < sc.width; ++x) row[x] = sc.argb[in[x]];
  }
  SDL_UnlockTexture(src);

  int ow = 0, oh = 0;
  SDL_GetRendererOutputSize(renderer_, &ow, &oh);
  SDL_Rect dst = PictureBox(ow, oh);
  if (dst.w != ow || dst.h != oh) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
  }
  // Sharp scaling: blow the picture up by whole numbers with hard pixel
  // edges to at least the box's size, then fit that to the box with a
  // linear filter, which only softens the one-pixel seams between rows or
  // columns of uneven height.
  int ix = (dst.w + sc.width - 1) / sc.width;
  int iy = (dst.h + sc.height - 1) / sc.height;
  bool exact = ix * sc.width == dst.w && iy * sc.height == dst.h;
  SDL_Texture* up = nullptr;
  if (!exact && SDL_RenderTargetSupported(renderer_))
    up = Texture(upscaled_, upscaled_w_, upscaled_h_, sc.width * ix, sc.height * iy,
                 SDL_TEXTUREACCESS_TARGET, SDL_ScaleModeLinear);
  if (up && SDL_SetRenderTarget(renderer_, up) == 0) {
    SDL_RenderCopy(renderer_, src, nullptr, nullptr);
    SDL_SetRenderTarget(renderer_, nullptr);
    SDL_RenderCopy(renderer_, up, nullptr, &dst);
  } else {
    SDL_RenderCopy(renderer_, src, nullptr, &dst);
  }
  // The overlay at the renderer's own scale: its layers were drawn for the
  // box in window coordinates.
  SDL_Rect in_window = PictureBoxInWindow();
  double sx = in_window.w > 0 ? double(dst.w) / in_window.w : 1.0;
  double sy = in_window.h > 0 ? double(dst.h) / in_window.h : 1.0;
  for (OverlayLayer& l : overlay_) {
    SDL_Surface* layer = SDL_CreateRGBSurfaceWithFormatFrom(l.argb.data(), l.width, l.height, 32,
                                                            l.width * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!layer) continue;
    if (SDL_Texture* t = SDL_CreateTextureFromSurface(renderer_, layer)) {
      SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
      SDL_Rect place{dst.x + int(l.x * sx), dst.y + int(l.y * sy), int(l.width * sx),
                     int(l.height * sy)};
      SDL_RenderCopy(renderer_, t, nullptr, &place);
      SDL_DestroyTexture(t);
    }
    SDL_FreeSurface(layer);
  }
  SDL_RenderPresent(renderer_);
}

}  // namespace host
