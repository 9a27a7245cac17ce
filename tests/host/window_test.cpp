// The window under Xvfb with SDL's dummy or file sound driver: screenshots of
// the fixture show at two moments (its picture, at 4:3, the right one at each
// moment), one window and only one, the keys that go to the show, the
// window's own keys (pause, volume and mute, screenshot, full screen), the
// end screen, the close button and Ctrl+C, the program's word when there is
// no display, no such video driver or no sound device, and the test X
// servers themselves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "output/exit_codes.h"
#include "png_read.h"
#include "program.h"
#include "start/screen.h"
#include "video_check.h"
#include "xserver.h"

#ifdef HAZELOOP_HAVE_XTEST
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#endif

namespace {

using hosttest::Child;
using hosttest::Fixture;
using hosttest::Launch;
using hosttest::ProgramResult;
using hosttest::Screenshot;
using hosttest::Shot;
using hosttest::Sleep;
using hosttest::TempDir;
using hosttest::Xvfb;

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  int w() const { return x1 - x0 + 1; }
  int h() const { return y1 - y0 + 1; }
};

// The fixture's white border: the box around every white pixel.
Box WhiteBox(const Shot& s) {
  Box b;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      const uint8_t* p = s.at(x, y);
      if (p[0] > 200 && p[1] > 200 && p[2] > 200) {
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x);
        b.y1 = std::max(b.y1, y);
      }
    }
  return b;
}

enum Colour { kBlue, kGreen, kRed, kOther };

Colour Classify(const uint8_t* p) {
  auto is = [&](int r, int g, int bl) {
    return std::abs(p[0] - r) < 30 && std::abs(p[1] - g) < 30 && std::abs(p[2] - bl) < 30;
  };
  if (is(0, 0, 170)) return kBlue;
  if (is(0, 170, 0)) return kGreen;
  if (is(170, 0, 0)) return kRed;
  return kOther;
}

// The box around the inside of the fixture's picture (its blue, green and
// red), which a window manager's decorations do not share.
Box PictureBox(const Shot& s) {
  Box b;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      if (Classify(s.at(x, y)) != kOther) {
        b.x0 = std::min(b.x0, x);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x);
        b.y1 = std::max(b.y1, y);
      }
  return b;
}

// The colour at (x, y) of the fixture's 320x200 picture, found in the box.
Colour ColourAt(const Shot& s, const Box& b, int x, int y) {
  int sx = b.x0 + int((x + 0.5) * b.w() / 320.0), sy = b.y0 + int((y + 0.5) * b.h() / 200.0);
  return Classify(s.at(sx, sy));
}

// Points of the fixture's picture where A (the red "F" at the left, on
// blue) and B (mirrored to the right, on green) differ.
struct Probe {
  int x, y;
  Colour a, b;
};
constexpr Probe kProbes[] = {{90, 40, kRed, kGreen},
                             {200, 40, kBlue, kRed},
                             {50, 150, kRed, kGreen},
                             {270, 150, kBlue, kRed},
                             {160, 100, kBlue, kGreen}};

// Whether the picture in `box` of the shot is A (or B).
bool IsPicture(const Shot& s, const Box& box, bool b) {
  for (const Probe& p : kProbes)
    if (ColourAt(s, box, p.x, p.y) != (b ? p.b : p.a)) return false;
  return true;
}

// Frames the fixture ran, from its farewell line.
int FramesRun(const std::string& out) {
  const std::string key = "goodbye after ";
  size_t at = out.find(key);
  if (at == std::string::npos) return -1;
  return std::atoi(out.c_str() + at + key.size());
}

hosttest::RgbImage AsImage(const Shot& s) {
  hosttest::RgbImage im;
  im.width = s.width;
  im.height = s.height;
  im.rgb = s.rgb;
  return im;
}

// The window's sound as SDL's file driver writes it, 48 kHz 16-bit stereo.
std::vector<int16_t> ReadSound(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

// Stretches of exact silence (both channels 0) at least `min` frames long,
// as (first frame, frames).
std::vector<std::pair<size_t, size_t>> Silences(const std::vector<int16_t>& s, size_t min) {
  std::vector<std::pair<size_t, size_t>> runs;
  size_t frames = s.size() / 2, start = 0;
  for (size_t i = 0; i <= frames; ++i) {
    bool quiet = i < frames && s[i * 2] == 0 && s[i * 2 + 1] == 0;
    if (quiet) continue;
    if (i - start >= min) runs.emplace_back(start, i - start);
    start = i + 1;
  }
  return runs;
}

// What the program said on standard error besides the photosensitivity
// warning, which a run in a window says once, on one line.
std::string BesidesFlashWarning(const std::string& err) {
  const std::string head = "hazeloop: photosensitivity warning: ";
  const size_t at = err.find(head);
  if (at == std::string::npos || (at > 0 && err[at - 1] != '\n'))
    return "(no photosensitivity warning) " + err;
  const size_t end = err.find('\n', at);
  std::string rest = err.substr(0, at) + (end == std::string::npos ? "" : err.substr(end + 1));
  if (rest.find(head) != std::string::npos) return "(the warning twice) " + err;
  return rest;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!hosttest::HaveTool("Xvfb") || !hosttest::HaveTool("import"))
      GTEST_SKIP() << "Xvfb and ImageMagick's import are needed";
    xvfb_ = std::make_unique<Xvfb>();
    ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
  }
  // The window's remembered settings go to a folder of the test's own.
  Launch InWindow(std::vector<std::string> args) {
    Launch l = Fixture(std::move(args));
    l.set = {"DISPLAY=" + xvfb_->display(), "SDL_AUDIODRIVER=dummy", hosttest::NoGlLeakCheck(),
             "XDG_CONFIG_HOME=" + config_.path().string()};
    return l;
  }
  // The window's sound to `file` (SDL's disk driver, in real time).
  Launch InWindowWithSound(std::vector<std::string> args, const std::string& file) {
    Launch l = InWindow(std::move(args));
    l.set[1] = "SDL_AUDIODRIVER=disk";
    l.set.push_back("SDL_DISKAUDIOFILE=" + file);
    return l;
  }
  // Waits until the window shows the fixture's picture; if it never does,
  // the failure says what the program said.
  ::testing::AssertionResult WaitForPicture(Child& child, Shot& shot, Box& box) {
    int shots = 0;
    for (int i = 0; i < 200 && child.Running(); ++i) {
      if (Screenshot(xvfb_->display(), shot)) {
        ++shots;
        box = PictureBox(shot);
        if (box.x1 > box.x0) return ::testing::AssertionSuccess();
      }
      Sleep(0.02);
    }
    // What the last screenshot held: how much of it was not black, and
    // the colour in the middle of the screen.
    size_t lit = 0;
    for (size_t i = 0; i + 2 < shot.rgb.size(); i += 3)
      lit += (shot.rgb[i] | shot.rgb[i + 1] | shot.rgb[i + 2]) != 0;
    std::string middle = "none";
    if (shot.width > 0 && shot.height > 0) {
      const uint8_t* p = shot.at(shot.width / 2, shot.height / 2);
      middle = std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    }
    ProgramResult r = child.Wait(5);
    return ::testing::AssertionFailure()
           << "no picture in " << shots << " screenshots (the last " << shot.width << "x"
           << shot.height << ", " << lit << " pixels not black, " << middle
           << " in the middle); the program ended with " << r.exit_code << "\n"
           << r.out << r.err;
  }
  std::unique_ptr<Xvfb> xvfb_;
  TempDir config_;
};

TEST_F(WindowTest, ShowsThePictureOfEachMomentAt4To3) {
  Child child(InWindow({"--window-scale", "2", "--stats", "--exit-at-end"}));
  Shot a, b;
  Box box;
  ASSERT_TRUE(WaitForPicture(child, a, box));
  Sleep(1.0);  // picture A until 2 s of the show, B after
  ASSERT_TRUE(Screenshot(xvfb_->display(), a));
  Sleep(2.5);
  ASSERT_TRUE(Screenshot(xvfb_->display(), b));
  ProgramResult r = child.Wait(30);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(FramesRun(r.out), 420);
  EXPECT_NE(r.err.find("pictures shown"), std::string::npos) << r.err;

  for (const Shot* s : {&a, &b}) {
    Box bx = WhiteBox(*s);
    // The window is 640x480 and the picture fills it: 320x200 pixels, each
    // 1.2 times taller than wide.
    EXPECT_NEAR(bx.w(), 640, 1);
    EXPECT_NEAR(bx.h(), 480, 1);
    EXPECT_NEAR(double(bx.w()) / bx.h(), 4.0 / 3.0, 0.005);
  }
  Box ba = WhiteBox(a), bb = WhiteBox(b);
  for (const Probe& p : kProbes) {
    EXPECT_EQ(ColourAt(a, ba, p.x, p.y), p.a) << "first shot at " << p.x << "," << p.y;
    EXPECT_EQ(ColourAt(b, bb, p.x, p.y), p.b) << "second shot at " << p.x << "," << p.y;
  }
}

// Ctrl+C at the terminal, and the SIGTERM of a desktop's logout.
TEST_F(WindowTest, CtrlCAndSigtermEndTheShowItsOwnWay) {
  for (int sig : {SIGINT, SIGTERM}) {
    Child child(InWindow({}));
    Shot s;
    Box box;
    ASSERT_TRUE(WaitForPicture(child, s, box));
    child.Signal(sig);
    ProgramResult r = child.Wait(30);
    EXPECT_EQ(r.signal, 0) << sig;
    EXPECT_EQ(r.exit_code, 0) << sig << ": " << r.err;
    int frames = FramesRun(r.out);
    EXPECT_GT(frames, 0) << sig;
    EXPECT_LT(frames, 420) << sig;
    EXPECT_EQ(BesidesFlashWarning(r.err), "") << sig;
  }
}

#ifdef HAZELOOP_HAVE_XTEST
// A --window-scale too large for the display is made to fit, in one line;
// the window's size and the volume are remembered for the next run
// without --window-scale, and --window-scale then wins again.
TEST_F(WindowTest, TheWindowFitsTheDisplayAndRemembersItsSizeAndVolume) {
  ProgramResult big = hosttest::Run(InWindow({"--window-scale", "8", "--max-seconds", "0.3"}), 30);
  EXPECT_EQ(big.exit_code, 0) << big.err;
  EXPECT_EQ(BesidesFlashWarning(big.err),
            "hazeloop: --window-scale 8 (2560x1920) does not fit the display's 1024x768; the "
            "window opens at 3 (960x720)\n");
  std::ifstream kept(config_ / "hazeloop/window.conf");
  std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "volume=100\nmuted=0\nwidth=960\nheight=720\n");
  {
    std::ofstream out(config_ / "hazeloop/window.conf");
    out << "volume=70\nmuted=1\nwidth=800\nheight=600\n";
  }
  Display* d = hosttest::OpenDisplay(xvfb_->display());
  ASSERT_NE(d, nullptr);
  struct Case {
    std::vector<std::string> args;
    int width, height;
    const char* title;
  };
  for (const Case& c : {Case{{}, 800, 600, "hazeloop (muted)"},
                        Case{{"--window-scale", "1"}, 320, 240, "hazeloop (muted)"}}) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--max-seconds", "1"});
    Child child(InWindow(args));
    Window w = 0;
    hosttest::Place place;
    // The remembered level is in the title from the start.
    ASSERT_TRUE(hosttest::WaitForWindow(d, c.title, 10, w, place)) << child.Wait(5).err;
    EXPECT_EQ(place.width, c.width);
    EXPECT_EQ(place.height, c.height);
    ProgramResult r = child.Wait(30);
    EXPECT_EQ(r.exit_code, 0) << r.err;
  }
  XCloseDisplay(d);
  std::ifstream again(config_ / "hazeloop/window.conf");
  text.assign((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "volume=70\nmuted=1\nwidth=320\nheight=240\n");
}
#endif

TEST_F(WindowTest, NoSoundDeviceMeansSilenceAndOnePlainWarning) {
  Launch l = InWindow({"--max-seconds", "0.5"});
  l.set = {"DISPLAY=" + xvfb_->display(), hosttest::NoGlLeakCheck(),
           "XDG_CONFIG_HOME=" + config_.path().string()};
  l.unset = {"SDL_AUDIODRIVER", "PULSE_SERVER"};
  ProgramResult r = hosttest::Run(l, 30);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(BesidesFlashWarning(r.err),
            "hazeloop: no audio device could be opened; the show plays silent\n");
}

#ifdef HAZELOOP_HAVE_XTEST

// However it draws, the program shows one window, once: it settles how to
// draw before the window appears, where SDL would otherwise destroy the
// first window and make another.
TEST_F(WindowTest, ExactlyOneWindowAppears) {
  Display* d = hosttest::OpenDisplay(xvfb_->display());
  ASSERT_NE(d, nullptr);
  for (const char* renderer : {"", "software", "opengl"}) {
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, True);
    Launch l = InWindow({"--max-seconds", "1"});
    if (*renderer) l.set.push_back("SDL_RENDER_DRIVER=" + std::string(renderer));
    Child child(l);
    std::set<Window> mapped;
    while (child.Running() || XPending(d)) {
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapNotify) mapped.insert(e.xmap.window);
      }
      Sleep(0.002);
      XSync(d, False);
    }
    ProgramResult r = child.Wait(30);
    EXPECT_EQ(r.exit_code, 0) << renderer << "\n" << r.err;
    EXPECT_EQ(mapped.size(), 1u) << "SDL_RENDER_DRIVER=" << renderer;
  }
  XCloseDisplay(d);
}

class WindowInputTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    display_ = hosttest::OpenDisplay(xvfb_->display());
    ASSERT_NE(display_, nullptr) << xvfb_->display();
    // Where Tap puts the pointer, from the start: a key is no move of the
    // mouse (which would bring the timeline up).
    XTestFakeMotionEvent(display_, 0, 512, 384, 0);
    XSync(display_, False);
  }
  void TearDown() override {
    if (wm_ > 0) {
      kill(wm_, SIGTERM);
      waitpid(wm_, nullptr, 0);
    }
    if (display_) XCloseDisplay(display_);
  }
  // A key press and release, as the keyboard sends it (to the window under
  // the pointer, with no window manager to give focus).
  void Tap(KeySym sym, KeySym modifier = NoSymbol) {
    XTestFakeMotionEvent(display_, 0, 512, 384, 0);
    KeyCode mod = modifier == NoSymbol ? 0 : XKeysymToKeycode(display_, modifier);
    KeyCode code = XKeysymToKeycode(display_, sym);
    if (mod) XTestFakeKeyEvent(display_, mod, True, 0);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    if (mod) XTestFakeKeyEvent(display_, mod, False, 0);
    XFlush(display_);
  }
  // What a window manager sends when the close button is clicked.
  void Close(Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, w, False, NoEventMask, &e);
    XFlush(display_);
  }
  // The show ended through its own Escape before its end: exit code 0, its
  // farewell line, nothing on standard error.
  static void EndedItsOwnWay(Child& child) {
    ProgramResult r = child.Wait(30);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(BesidesFlashWarning(r.err), "");
    int frames = FramesRun(r.out);
    EXPECT_GT(frames, 0) << r.out;
    EXPECT_LT(frames, 420);
  }
  // Waits until the program's window is up and shows the fixture's picture.
  ::testing::AssertionResult Shown(Child& child, Window& w, hosttest::Place& place) {
    Shot s;
    Box box;
    ::testing::AssertionResult shown = WaitForPicture(child, s, box);
    if (!shown) return shown;
    if (!hosttest::WaitForWindow(display_, "hazeloop", 10, w, place))
      return ::testing::AssertionFailure() << "no window named hazeloop";
    return ::testing::AssertionSuccess();
  }
  // Waits up to 10 s for the window's title to be `title`.
  ::testing::AssertionResult WaitForTitle(Window w, const std::string& title) {
    std::string now;
    for (int i = 0; i < 1000; ++i) {
      now = hosttest::WindowName(display_, w);
      if (now == title) return ::testing::AssertionSuccess();
      Sleep(0.01);
    }
    return ::testing::AssertionFailure()
           << "the title is \"" << now << "\", not \"" << title << "\"";
  }
  // Waits up to 10 s for a title that starts with `prefix`; returns it.
  std::string WaitForTitleStart(Window w, const std::string& prefix) {
    std::string now;
    for (int i = 0; i < 1000; ++i) {
      now = hosttest::WindowName(display_, w);
      if (now.rfind(prefix, 0) == 0) break;
      Sleep(0.01);
    }
    return now;
  }
  // The retrace on show, from the title of a paused window ("hazeloop
  // (paused at 0:02.00, frame 140)"), once it says `frame` (-1: any); -1
  // when it never does.
  long PausedFrame(Window w, long frame = -1) {
    for (int i = 0; i < 1000; ++i) {
      std::string t = hosttest::WindowName(display_, w);
      size_t at = t.find(", frame ");
      if (t.rfind("hazeloop (paused at ", 0) == 0 && at != std::string::npos) {
        long n = std::atol(t.c_str() + at + 8);
        if (frame < 0 || n == frame) return n;
      }
      Sleep(0.01);
    }
    return -1;
  }
  // The pointer to (x, y) of the window, a button pressed there or let go.
  void Pointer(const hosttest::Place& p, int x, int y) {
    XTestFakeMotionEvent(display_, 0, p.x + x, p.y + y, 0);
    XFlush(display_);
  }
  void Button(bool down) {
    XTestFakeButtonEvent(display_, 1, down ? True : False, 0);
    XFlush(display_);
  }
  // Waits until the window shows picture A (or B).
  ::testing::AssertionResult WaitForPictureOf(bool b) {
    Shot s;
    for (int i = 0; i < 500; ++i) {
      if (Screenshot(xvfb_->display(), s) && IsPicture(s, PictureBox(s), b))
        return ::testing::AssertionSuccess();
      Sleep(0.02);
    }
    return ::testing::AssertionFailure() << "picture " << (b ? "B" : "A") << " never came";
  }
  // Full screen is the window manager's to grant: start openbox and wait
  // until it manages windows. Its sign that it runs comes before it does,
  // and a window mapped at the wrong moment of its start is never mapped
  // (SDL would wait for it without end): a probe window is mapped, again
  // every half second, until openbox has framed and shown it.
  bool StartWindowManager() {
    wm_ = fork();
    if (wm_ == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      setenv("DISPLAY", xvfb_->display().c_str(), 1);
      execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      _exit(127);
    }
    Window root = DefaultRootWindow(display_);
    Window probe = XCreateSimpleWindow(display_, root, 0, 0, 8, 8, 0, 0, 0);
    bool managed = false;
    for (int i = 0; i < 1000 && !managed; ++i) {
      if (i % 25 == 0) {
        XUnmapWindow(display_, probe);
        XMapWindow(display_, probe);
        XSync(display_, False);
      }
      Sleep(0.02);
      XWindowAttributes a;
      Window r, parent = root, *children = nullptr;
      unsigned n = 0;
      if (XQueryTree(display_, probe, &r, &parent, &children, &n) && children) XFree(children);
      managed =
          parent != root && XGetWindowAttributes(display_, probe, &a) && a.map_state == IsViewable;
    }
    XDestroyWindow(display_, probe);
    XSync(display_, False);
    return managed;
  }
  Display* display_ = nullptr;
  pid_t wm_ = -1;
};

TEST_F(WindowInputTest, EscapeReachesTheShow) {
  Child child(InWindow({"--exit-at-end"}));
  Shot s;
  Box box;
  ASSERT_TRUE(WaitForPicture(child, s, box));
  Tap(XK_Escape);
  EndedItsOwnWay(child);
}

TEST_F(WindowInputTest, TheCloseButtonEndsTheShowItsOwnWay) {
  Child child(InWindow({}));
  Window w;
  hosttest::Place place;
  ASSERT_TRUE(Shown(child, w, place));
  Close(w);
  EndedItsOwnWay(child);
}

// Paused, the show's virtual time stands still: the picture stays A past
// the moment B is due, and the sound stops, then both go on from where they
// were; all 6 s of the fixture's beep reach the speaker, none lost and none
// twice. Space pauses, Pause resumes (either does both).
TEST_F(WindowInputTest, SpaceAndPausePauseAndResumeTheShow) {
  TempDir tmp;
  Child child(InWindowWithSound({"--window-scale", "2", "--exit-at-end"}, tmp / "sound.raw"));
  Window w;
  hosttest::Place place;
  ASSERT_TRUE(Shown(child, w, place));
  Tap(XK_space);
  long at = PausedFrame(w);
  ASSERT_GE(at, 0);
  Sleep(3.0);  // picture B is due 2 s into the show
  Shot s;
  ASSERT_TRUE(Screenshot(xvfb_->display(), s));
  // The timeline is over the bottom of the picture.
  Box box{place.x, place.y, place.x + place.width - 1, place.y + place.height - 1};
  EXPECT_TRUE(IsPicture(s, box, false)) << "the picture went on while paused";
  EXPECT_EQ(PausedFrame(w), at);
  Tap(XK_Pause);
  EXPECT_TRUE(WaitForTitle(w, "hazeloop"));
  EXPECT_TRUE(WaitForPictureOf(true));
  ProgramResult r = child.Wait(60);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(FramesRun(r.out), 420);

  // The pause: a second and more of silence with the beep on both sides
  // (SDL's file driver writes silence in about real time, slower when the
  // machine is loaded); the beep: the sound less every silence of 1 ms or
  // more (the speaker's square wave has none).
  std::vector<int16_t> sound = ReadSound(tmp / "sound.raw");
  size_t silent = 0, pause = 0;
  for (auto [start, frames] : Silences(sound, 48)) {
    silent += frames;
    if (start > 0 && start + frames < sound.size() / 2) pause = std::max(pause, frames);
  }
  EXPECT_GE(double(pause) / 48000.0, 1.0) << "no pause in the sound";
  double beep = double(sound.size() / 2 - silent) / 48000.0;
  EXPECT_NEAR(beep, 420 * hosttest::kFrame, 0.05);
}

// Minus five times: half the volume, a quarter of the level (the gain is
// the square); M: silence; M again: half volume back; plus five times: the
// full level. The sound the speaker got goes through those levels in order.
TEST_F(WindowInputTest, VolumeKeysAndMuteSetTheLevelOfTheSound) {
  TempDir tmp;
  const std::string file = tmp / "sound.raw";
  Child child(InWindowWithSound({"--exit-at-end"}, file));
  Window w;
  hosttest::Place place;
  ASSERT_TRUE(Shown(child, w, place));
  // Waits until the speaker has played `seconds` more of sound.
  auto play = [&](double seconds) {
    std::error_code ec;
    uintmax_t from = std::filesystem::file_size(file, ec);
    auto target = from + uintmax_t(seconds * 48000 * 4);
    for (int i = 0; i < 1000 && std::filesystem::file_size(file, ec) < target; ++i) Sleep(0.01);
  };
  play(0.6);
  for (int i = 0; i < 5; ++i) Tap(XK_KP_Subtract);
  EXPECT_TRUE(WaitForTitle(w, "hazeloop (volume 50%)"));
  play(0.8);
  Tap(XK_m);
  EXPECT_TRUE(WaitForTitle(w, "hazeloop (muted)"));
  play(0.8);
  Tap(XK_m);
  EXPECT_TRUE(WaitForTitle(w, "hazeloop (volume 50%)"));
  play(0.6);
  for (int i = 0; i < 5; ++i) Tap(XK_KP_Add);
  EXPECT_TRUE(WaitForTitle(w, "hazeloop"));
  ProgramResult r = child.Wait(60);
  EXPECT_EQ(r.exit_code, 0) << r.err;

  // The level of each 50 ms, as full, quarter or none, measured on what
  // sounds in it (a loaded machine leaves gaps where the speaker ran dry);
  // the stretches of at least 0.15 s at one level, in order.
  std::vector<int16_t> sound = ReadSound(file);
  std::vector<bool> gap(sound.size() / 2, false);
  for (auto [start, frames] : Silences(sound, 48))
    std::fill(gap.begin() + std::ptrdiff_t(start), gap.begin() + std::ptrdiff_t(start + frames),
              true);
  const size_t block = 2400;
  std::vector<double> rms;
  for (size_t at = 0; at + block <= gap.size(); at += block) {
    double sum = 0;
    size_t sounding = 0;
    for (size_t i = at; i < at + block; ++i)
      if (!gap[i]) sum += double(sound[i * 2]) * sound[i * 2], ++sounding;
    rms.push_back(sounding * 5 < block ? 0.0 : std::sqrt(sum / double(sounding)));
  }
  std::vector<double> sorted = rms;
  std::sort(sorted.begin(), sorted.end());
  double full = sorted[sorted.size() * 9 / 10];
  ASSERT_GT(full, 1000.0);
  std::string levels, blocks;
  char last = 0;
  int run = 0;
  for (double v : rms) {
    char c = v == 0                              ? '0'
             : std::fabs(v / full - 0.25) < 0.03 ? 'q'
             : std::fabs(v / full - 1) < 0.05    ? 'F'
                                                 : '?';
    blocks += c;
    run = c == last ? run + 1 : 1;
    last = c;
    if (run == 3 && c != '?' && (levels.empty() || levels.back() != c)) levels += c;
  }
  EXPECT_NE(levels.find("Fq0qF"), std::string::npos) << levels << " from " << blocks;
}

// F12 writes the picture on show as a 4:3 PNG in the current folder, and
// says where; a second one of the same picture (paused) does not overwrite
// the first.
TEST_F(WindowInputTest, F12SavesThePictureOnShowAt4To3) {
  TempDir tmp;
  Launch l = InWindow({"--exit-at-end"});
  l.dir = tmp.path().string();
  Child child(l);
  Window w;
  hosttest::Place place;
  ASSERT_TRUE(Shown(child, w, place));
  Tap(XK_space);
  ASSERT_GE(PausedFrame(w), 0);
  const std::string paused = hosttest::WindowName(display_, w);
  // One at a time: SDL takes a release and a press at the same moment for
  // the key's auto-repeat. The title names each file for a while.
  std::vector<std::string> titles;
  const size_t said = child.ErrSoFar().size();
  for (size_t shots = 1; shots <= 2; ++shots) {
    Tap(XK_F12);
    for (int i = 0; i < 1000 && child.ErrSoFar().size() < said + shots * 30; ++i) Sleep(0.01);
    titles.push_back(WaitForTitleStart(w, paused + " - screenshot saved to hazeloop-"));
    // The second's name replaces the first's.
    for (int i = 0; i < 300 && shots == 2 && titles.back() == titles.front(); ++i, Sleep(0.01))
      titles.back() = hosttest::WindowName(display_, w);
  }
  Tap(XK_space);
  ProgramResult r = child.Wait(60);
  EXPECT_EQ(r.exit_code, 0) << r.err;

  // hazeloop-NNNNNN.png and hazeloop-NNNNNN-2.png (NNNNNN: the retrace
  // on show), each named once in a line.
  std::vector<std::string> names = tmp.Names();
  ASSERT_EQ(names.size(), 2u) << r.err;
  ASSERT_EQ(names[1].size(), std::string("hazeloop-000000.png").size()) << names[1];
  EXPECT_EQ(names[1].rfind("hazeloop-", 0), 0u) << names[1];
  EXPECT_EQ(names[0], names[1].substr(0, 15) + "-2.png");
  ProgramResult besides = r;
  besides.err = BesidesFlashWarning(r.err);
  std::vector<std::string> lines = besides.ErrLines();
  std::sort(lines.begin(), lines.end());
  ASSERT_EQ(lines.size(), 2u) << r.err;
  for (size_t i = 0; i < 2; ++i)
    EXPECT_EQ(lines[i], "hazeloop: screenshot saved to " + tmp / names[i]);
  EXPECT_EQ(titles[0], paused + " - screenshot saved to " + names[1]);
  EXPECT_EQ(titles[1], paused + " - screenshot saved to " + names[0]);
  for (const std::string& name : names) {
    hosttest::RgbImage png;
    ASSERT_TRUE(hosttest::ReadPngRgb(tmp / name, png)) << name;
    EXPECT_EQ(png.width, 1600);
    EXPECT_EQ(png.height, 1200);
    Shot shot;
    shot.width = png.width;
    shot.height = png.height;
    shot.rgb = png.rgb;
    // The whole picture, its border at the edges: 4:3.
    Box white = WhiteBox(shot);
    EXPECT_EQ(white.x0, 0);
    EXPECT_EQ(white.y0, 0);
    EXPECT_EQ(white.w(), 1600);
    EXPECT_EQ(white.h(), 1200);
    EXPECT_TRUE(IsPicture(shot, white, false)) << name;
  }
}

// Escape ends the show, and the window then shows the text screen that it
// left, its farewell line at the top and DOS's prompt under it, with the
// cursor blinking, until a key (or the close button).
TEST_F(WindowInputTest, TheEndScreenStaysUntilAKeyOrTheCloseButton) {
  for (bool by_key : {true, false}) {
    Child child(InWindow({"--window-scale", "2"}));
    Window w;
    hosttest::Place place;
    ASSERT_TRUE(Shown(child, w, place));
    Shot s;
    Tap(XK_Escape);
    for (int i = 0; i < 1000 && FramesRun(child.OutSoFar()) < 0; ++i) Sleep(0.01);
    int frames = FramesRun(child.OutSoFar());
    ASSERT_GT(frames, 0) << child.ErrSoFar();
    hosttest::RgbImage want =
        hosttest::EndScreen("fixture show: goodbye after " + std::to_string(frames) + " frames",
                            place.width, place.height);
    double psnr = 0;
    for (int i = 0; i < 500 && psnr < 40; ++i) {
      if (Screenshot(xvfb_->display(), s))
        psnr = hosttest::Psnr(AsImage(s.Crop(place.x, place.y, place.width, place.height)), want);
      Sleep(0.02);
    }
    EXPECT_GE(psnr, 40.0) << "no end screen";
    if (by_key) {
      // The middle of the cursor's underline (row 47 of 400, column 36 of 640).
      const int x = place.x + 36 * place.width / 640, y = place.y + 47 * place.height / 400;
      bool seen[2] = {false, false};
      for (int i = 0; i < 500 && !(seen[0] && seen[1]); ++i) {
        if (Screenshot(xvfb_->display(), s)) seen[s.at(x, y)[0] > 100] = true;
        Sleep(0.01);
      }
      EXPECT_TRUE(seen[0] && seen[1])
          << "the cursor does not blink: on " << seen[1] << ", off " << seen[0];
    }
    Sleep(1.0);
    EXPECT_TRUE(child.Running()) << "the end screen did not wait";
    if (by_key)
      Tap(XK_a);
    else
      Close(w);
    ProgramResult r = child.Wait(30);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(BesidesFlashWarning(r.err), "");
  }
}

// F11 makes the picture fill the 1024x768 screen (which is 4:3);
// Alt+Enter brings the 640x480 window back.
TEST_F(WindowInputTest, F11AndAltEnterToggleFullScreen) {
  if (!hosttest::HaveTool("openbox")) GTEST_SKIP() << "openbox is needed";
  ASSERT_TRUE(StartWindowManager()) << "openbox did not start managing windows";
  Child child(InWindow({"--window-scale", "2"}));
  Shot s;
  Box box;
  ASSERT_TRUE(WaitForPicture(child, s, box));
  // The inside of the picture, within its border of one pixel.
  EXPECT_NEAR(PictureBox(s).w(), 636, 2);
  Tap(XK_F11);
  Sleep(0.5);
  ASSERT_TRUE(Screenshot(xvfb_->display(), s));
  Box full = PictureBox(s);
  EXPECT_NEAR(full.w(), 1024 - 2 * 1024 / 320, 2);
  EXPECT_NEAR(full.h(), 768 - 2 * 768 / 200, 2);
  // Full screen moved the pointer (SDL keeps its place in the window), so
  // Tap's move back brings the timeline up for a while.
  Tap(XK_Return, XK_Alt_L);
  Box back;
  for (int i = 0; i < 250 && std::abs(back.h() - 475) > 2; ++i, Sleep(0.02))
    if (Screenshot(xvfb_->display(), s)) back = PictureBox(s);
  EXPECT_NEAR(back.w(), 636, 2);
  EXPECT_NEAR(back.h(), 475, 2);
  child.Signal(SIGINT);
  ProgramResult r = child.Wait(30);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_LT(FramesRun(r.out), 420);  // the keys did not end the show
}

// Alt+F4 (the window manager's close) ends the show through its own
// Escape, with its farewell line: the Alt that went to the window is let
// go on the virtual keyboard first, or the show would read Alt+Escape.
TEST_F(WindowInputTest, AltF4EndsTheShowItsOwnWay) {
  if (!hosttest::HaveTool("openbox")) GTEST_SKIP() << "openbox is needed";
  ASSERT_TRUE(StartWindowManager()) << "openbox did not start managing windows";
  Child child(InWindow({}));
  Window w;
  hosttest::Place place;
  ASSERT_TRUE(Shown(child, w, place));
  // Alt held, as a hand holds it, until the window is closing.
  KeyCode alt = XKeysymToKeycode(display_, XK_Alt_L), f4 = XKeysymToKeycode(display_, XK_F4);
  XTestFakeKeyEvent(display_, alt, True, 0);
  XSync(display_, False);
  Sleep(0.2);
  XTestFakeKeyEvent(display_, f4, True, 0);
  XTestFakeKeyEvent(display_, f4, False, 0);
  XSync(display_, False);
  for (int i = 0; i < 300 && FramesRun(child.OutSoFar()) < 0 && child.Running(); ++i) Sleep(0.01);
  XTestFakeKeyEvent(display_, alt, False, 0);
  XSync(display_, False);
  EndedItsOwnWay(child);
}

// A key held when the window loses the focus and let go elsewhere is let
// go on the virtual keyboard too: Escape afterwards is a plain Escape.
TEST_F(WindowInputTest, KeysHeldWhenTheFocusGoesAreReleased) {
  Child child(InWindow({}));
  Window w;
  hosttest::Place place;
  ASSERT_TRUE(Shown(child, w, place));
  Window other = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 50, 50, 0, 0, 0);
  XMapWindow(display_, other);
  XSync(display_, False);
  XSetInputFocus(display_, w, RevertToParent, CurrentTime);
  XTestFakeMotionEvent(display_, 0, 512, 384, 0);
  KeyCode alt = XKeysymToKeycode(display_, XK_Alt_L);
  XTestFakeKeyEvent(display_, alt, True, 0);
  XSync(display_, False);
  Sleep(0.3);  // the window has seen Alt go down
  XSetInputFocus(display_, other, RevertToParent, CurrentTime);
  XSync(display_, False);
  Sleep(0.3);
  XTestFakeKeyEvent(display_, alt, False, 0);
  XSync(display_, False);
  Sleep(0.1);
  XSetInputFocus(display_, w, RevertToParent, CurrentTime);
  XSync(display_, False);
  Sleep(0.3);
  Tap(XK_Escape);
  for (int i = 0; i < 500 && child.Running() && FramesRun(child.OutSoFar()) < 0; ++i) Sleep(0.01);
  child.Signal(SIGINT);  // only if the Escape was not the show's
  ProgramResult r = child.Wait(30);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(BesidesFlashWarning(r.err), "");
  EXPECT_LT(FramesRun(r.out), 420);
  XDestroyWindow(display_, other);
}

// The timeline appears when the mouse moves and goes again; while paused it
// stays. A click on it goes to that place of the show, a drag to where the
// button is let go: the picture and the virtual clock (the paused title's
// frame) are those of that moment. The fixture runs about 425 retraces.
TEST_F(WindowInputTest, TheTimelineShowsOnMouseMovesAndAClickOrADragSeeks) {
  Child child(InWindow({"--window-scale", "2", "--exit-at-end"}));
  Window w;
  hosttest::Place place;
  ASSERT_TRUE(Shown(child, w, place));
  ASSERT_EQ(place.width, 640);
  // The white border's bottom row, under the timeline when it is up.
  auto timeline_up = [&] {
    Shot s;
    if (!Screenshot(xvfb_->display(), s)) return false;
    const uint8_t* p = s.at(place.x + 320, place.y + 479);
    return p[0] < 150;
  };
  // Waits for the timeline to be up or gone; `moving`: the mouse moves on
  // meanwhile, so that a slow screenshot cannot miss it.
  auto wait_for = [&](bool up, bool moving = false) {
    for (int i = 0; i < 300; ++i, Sleep(0.02)) {
      if (moving) Pointer(place, 100 + i % 2 * 10, 100);
      if (timeline_up() == up) return true;
    }
    return false;
  };
  EXPECT_TRUE(wait_for(false));
  EXPECT_TRUE(wait_for(true, true)) << "no timeline after the mouse moved";
  EXPECT_TRUE(wait_for(false)) << "the timeline did not go";
  Tap(XK_space);
  ASSERT_GE(PausedFrame(w), 0);
  EXPECT_TRUE(wait_for(true)) << "no timeline while paused";

  // The track runs from x = 12 to 628 of the 640 pixels, at y 463 of 480.
  auto track_x = [](double fraction) { return 12 + int(fraction * 616); };
  Pointer(place, track_x(0.75), 463);
  Button(true);
  Button(false);
  long clicked = PausedFrame(w, -1);
  for (int i = 0; i < 500 && (clicked < 300 || clicked > 330); ++i, Sleep(0.01))
    clicked = PausedFrame(w);
  EXPECT_GE(clicked, 310);
  EXPECT_LE(clicked, 325);
  EXPECT_TRUE(WaitForPictureOf(true));

  Pointer(place, track_x(0.25), 463);
  Button(true);
  Pointer(place, track_x(0.4), 465);
  Pointer(place, track_x(0.05), 470);
  Sleep(0.3);
  EXPECT_EQ(PausedFrame(w), clicked) << "a drag goes there once the button is let go";
  Button(false);
  long dragged = clicked;
  for (int i = 0; i < 500 && dragged == clicked; ++i, Sleep(0.01)) dragged = PausedFrame(w);
  EXPECT_GE(dragged, 15);
  EXPECT_LE(dragged, 30);
  EXPECT_TRUE(WaitForPictureOf(false));
  Tap(XK_space);
  ProgramResult r = child.Wait(60);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(BesidesFlashWarning(r.err), "");
  // The show ran on from the drag's place to its end.
  EXPECT_EQ(FramesRun(r.out), 420);
}

// The keys that move, paused, from the retrace on show: Shift+Right to the
// next step's start (picture B begins with the second), '.' and ',' a
// retrace on and back (A just before the step), Right and Left 5 s, Home
// the start, Shift+Left within a second of a step's start the step before's.
TEST_F(WindowInputTest, TheKeysMoveThroughTheShowByStepsSecondsAndFrames) {
  Child child(InWindow({"--window-scale", "2", "--exit-at-end"}));
  Window w;
  hosttest::Place place;
  ASSERT_TRUE(Shown(child, w, place));
  Tap(XK_space);
  ASSERT_GE(PausedFrame(w), 0);
  Tap(XK_Home);
  ASSERT_EQ(PausedFrame(w, 0), 0);
  Tap(XK_Right, XK_Shift_L);
  long second = -1;
  for (int i = 0; i < 500 && second <= 0; ++i, Sleep(0.01)) second = PausedFrame(w);
  ASSERT_GT(second, 130);
  ASSERT_LT(second, 150);
  EXPECT_TRUE(WaitForPictureOf(true));
  struct Move {
    KeySym key, modifier;
    long frame;
    int picture;  // 0 A, 1 B, -1 not checked
  };
  const long S = second;
  const long five = 350;  // 5 s at 70.086 Hz: 350.4 retraces
  const Move moves[] = {
      {XK_period, NoSymbol, S + 1, 1},
      {XK_period, NoSymbol, S + 2, 1},
      {XK_comma, NoSymbol, S + 1, 1},
      {XK_comma, NoSymbol, S, 1},
      {XK_comma, NoSymbol, S - 1, 0},
      {XK_Right, XK_Shift_L, S, 1},
      {XK_Right, XK_Shift_L, S + 140, -1},
      {XK_period, NoSymbol, S + 141, -1},
      // Within a second of the third step's start: the second's.
      {XK_Left, XK_Shift_L, S, 1},
      {XK_Home, NoSymbol, 0, 0},
      {XK_Right, NoSymbol, five, 1},
      {XK_Left, NoSymbol, 0, 0},
  };
  for (const Move& m : moves) {
    Tap(m.key, m.modifier);
    long want = m.frame;
    EXPECT_EQ(PausedFrame(w, want), want) << XKeysymToString(m.key) << " to " << m.frame
                                          << ": the title is " << hosttest::WindowName(display_, w);
    if (m.picture >= 0) {
      EXPECT_TRUE(WaitForPictureOf(m.picture == 1)) << XKeysymToString(m.key);
    }
  }
  Tap(XK_Escape);
  ProgramResult r = child.Wait(30);
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

// F1 and '?' put the key help over the picture until a key, which does
// nothing else.
TEST_F(WindowInputTest, F1AndQuestionMarkShowTheKeyHelpUntilAKey) {
  Child child(InWindow({"--window-scale", "2", "--exit-at-end"}));
  Window w;
  hosttest::Place place;
  ASSERT_TRUE(Shown(child, w, place));
  // The middle of the picture is blue in A, green in B; the help's panel
  // is all but black there, between the lines of its text.
  auto middle_dark = [&](bool dark) {
    Shot s;
    for (int i = 0; i < 300; ++i, Sleep(0.02)) {
      if (!Screenshot(xvfb_->display(), s)) continue;
      int dim = 0, all = 0;
      for (int y = 210; y < 270; y += 3)
        for (int x = 270; x < 370; x += 5, ++all) {
          const uint8_t* p = s.at(place.x + x, place.y + y);
          dim += p[0] + p[1] + p[2] < 120;
        }
      if ((dim * 2 > all) == dark) return true;
    }
    return false;
  };
  for (KeySym key : {XK_F1, XK_question}) {
    Tap(XK_space);
    ASSERT_GE(PausedFrame(w), 0);
    long at = PausedFrame(w);
    if (key == XK_question)
      Tap(XK_slash, XK_Shift_L);
    else
      Tap(key);
    EXPECT_TRUE(middle_dark(true)) << "no help on " << XKeysymToString(key);
    Sleep(0.3);
    EXPECT_TRUE(middle_dark(true)) << "the help went by itself";
    Tap(XK_space);  // closes the help, and does not resume
    EXPECT_TRUE(middle_dark(false)) << "the help stayed after a key";
    Sleep(0.2);
    EXPECT_EQ(PausedFrame(w), at);
    Tap(XK_space);
    EXPECT_TRUE(WaitForTitle(w, "hazeloop"));
  }
  child.Signal(SIGINT);
  ProgramResult r = child.Wait(30);
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

// The helpers put up with a window that goes away while they look at it,
// as the program's may at any moment.
TEST_F(WindowTest, TheHelpersTolerateAWindowThatHasGone) {
  Display* d = hosttest::OpenDisplay(xvfb_->display());
  ASSERT_NE(d, nullptr);
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 100, 0, 0, 0);
  XStoreName(d, w, "hazeloop");
  XMapWindow(d, w);
  XSync(d, False);
  XDestroyWindow(d, w);
  XSync(d, False);
  int errors = hosttest::XErrorsSeen();
  hosttest::Place place;
  EXPECT_FALSE(hosttest::WindowPlace(d, w, place));
  EXPECT_EQ(hosttest::WindowName(d, w), "");
  XSync(d, False);
  EXPECT_GT(hosttest::XErrorsSeen(), errors);
  EXPECT_EQ(hosttest::FindWindow(d, DefaultRootWindow(d), "hazeloop"), 0u);
  XCloseDisplay(d);
}

#endif  // HAZELOOP_HAVE_XTEST

// A test's X server holds its display number as X servers do: the lock file
// names the server, and a server started for that number by another
// program refuses it instead of taking it over.
TEST(XServer, ATestServerReservesItsDisplayNumber) {
  if (!hosttest::HaveTool("Xvfb")) GTEST_SKIP() << "Xvfb is needed";
  Xvfb a, b;
  ASSERT_FALSE(a.display().empty());
  ASSERT_FALSE(b.display().empty());
  EXPECT_NE(a.number(), b.number());
  std::ifstream lock(hosttest::DisplayLockFile(a.number()));
  long pid = 0;
  lock >> pid;
  EXPECT_EQ(pid, long(a.pid()));
  Launch other;
  other.args = {"/bin/sh", "-c", "exec Xvfb " + a.display() + " -nolisten tcp"};
  ProgramResult r = hosttest::Run(other, 30);
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("already active"), std::string::npos) << r.err;
}

// No display at all, one that cannot be reached, or a video driver that SDL
// does not have: one line that says which.
TEST(Window, WithoutADisplayTheProgramSaysWhy) {
  struct Case {
    std::vector<std::string> set, unset;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {{}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, {"no display", "--record"}},
      {{"DISPLAY=:9999"},
       {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"},
       {"no display", "cannot reach the display :9999", "--record"}},
      {{"DISPLAY=:9999", "SDL_VIDEODRIVER=nosuch"},
       {"WAYLAND_DISPLAY"},
       {"SDL_VIDEODRIVER=nosuch is not a video driver of SDL", "x11"}},
  };
  for (const Case& c : cases) {
    Launch l = Fixture({});
    l.set = c.set;
    l.unset = c.unset;
    ProgramResult r = hosttest::Run(l, 30);
    EXPECT_EQ(r.exit_code, host::kExitNoDisplay) << r.err;
    ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
    for (const std::string& s : c.says) EXPECT_NE(r.err.find(s), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
