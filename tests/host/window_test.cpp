// The window under Xvfb with SDL's dummy sound driver: screenshots of the
// fixture show at two moments (its picture, at 4:3, the right one at each
// moment), the keys, the close button and Ctrl+C, full screen, and the
// program's word when there is no display or no sound device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "host/exit_codes.h"
#include "program.h"
#include "xserver.h"

#ifdef HAZELOOP_HAVE_XTEST
#include <X11/Xatom.h>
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

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!hosttest::HaveTool("Xvfb") || !hosttest::HaveTool("import"))
      GTEST_SKIP() << "Xvfb and ImageMagick's import are needed";
    xvfb_ = std::make_unique<Xvfb>();
    ASSERT_FALSE(xvfb_->display().empty()) << "Xvfb did not start";
  }
  Launch InWindow(std::vector<std::string> args) {
    Launch l = Fixture(std::move(args));
    l.set = {"DISPLAY=" + xvfb_->display(), "SDL_AUDIODRIVER=dummy", hosttest::NoGlLeakCheck()};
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
    ProgramResult r = child.Wait(5);
    return ::testing::AssertionFailure()
           << "no picture in " << shots << " screenshots; the program ended with " << r.exit_code
           << "\n"
           << r.out << r.err;
  }
  std::unique_ptr<Xvfb> xvfb_;
};

// Frames the fixture ran, from its farewell line.
int FramesRun(const ProgramResult& r) {
  const std::string key = "goodbye after ";
  size_t at = r.out.find(key);
  if (at == std::string::npos) return -1;
  return std::atoi(r.out.c_str() + at + key.size());
}

TEST_F(WindowTest, ShowsThePictureOfEachMomentAt4To3) {
  Child child(InWindow({"--window-scale", "2", "--stats"}));
  Shot a, b;
  Box box;
  ASSERT_TRUE(WaitForPicture(child, a, box));
  Sleep(1.0);  // picture A until 2 s of the show, B after
  ASSERT_TRUE(Screenshot(xvfb_->display(), a));
  Sleep(2.5);
  ASSERT_TRUE(Screenshot(xvfb_->display(), b));
  ProgramResult r = child.Wait(30);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(FramesRun(r), 420);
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
  struct Probe {
    int x, y;
    Colour a, b;
  };
  const Probe probes[] = {{90, 40, kRed, kGreen},
                          {200, 40, kBlue, kRed},
                          {50, 150, kRed, kGreen},
                          {270, 150, kBlue, kRed},
                          {160, 100, kBlue, kGreen}};
  for (const Probe& p : probes) {
    EXPECT_EQ(ColourAt(a, ba, p.x, p.y), p.a) << "first shot at " << p.x << "," << p.y;
    EXPECT_EQ(ColourAt(b, bb, p.x, p.y), p.b) << "second shot at " << p.x << "," << p.y;
  }
}

TEST_F(WindowTest, CtrlCEndsTheShowItsOwnWay) {
  Child child(InWindow({}));
  Shot s;
  Box box;
  ASSERT_TRUE(WaitForPicture(child, s, box));
  child.Signal(SIGINT);
  ProgramResult r = child.Wait(30);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  int frames = FramesRun(r);
  EXPECT_GT(frames, 0);
  EXPECT_LT(frames, 420);
  EXPECT_EQ(r.err, "");
}

TEST_F(WindowTest, NoSoundDeviceMeansSilenceAndOneWarning) {
  Launch l = InWindow({"--max-seconds", "0.5"});
  l.set = {"DISPLAY=" + xvfb_->display(), hosttest::NoGlLeakCheck()};
  l.unset = {"SDL_AUDIODRIVER", "PULSE_SERVER"};
  ProgramResult r = hosttest::Run(l, 30);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
  EXPECT_NE(r.err.find("no audio device"), std::string::npos) << r.err;
}

#ifdef HAZELOOP_HAVE_XTEST

class WindowInputTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (int i = 0; i < 500 && !display_; ++i) {  // up to 10 s on a loaded machine
      display_ = XOpenDisplay(xvfb_->display().c_str());
      if (!display_) Sleep(0.02);
    }
    ASSERT_NE(display_, nullptr) << xvfb_->display();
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
  // Full screen is the window manager's to grant: start openbox and wait
  // until it has taken the screen.
  bool StartWindowManager() {
    if (!hosttest::HaveTool("openbox")) return false;
    wm_ = fork();
    if (wm_ == 0) {
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      setenv("DISPLAY", xvfb_->display().c_str(), 1);
      execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      _exit(127);
    }
    Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    for (int i = 0; i < 200; ++i) {
      Atom type;
      int format;
      unsigned long n = 0, after;
      unsigned char* data = nullptr;
      XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False, XA_WINDOW,
                         &type, &format, &n, &after, &data);
      if (data) XFree(data);
      if (n) return true;
      Sleep(0.02);
    }
    return false;
  }
  Display* display_ = nullptr;
  pid_t wm_ = -1;
};

TEST_F(WindowInputTest, EscapeReachesTheShow) {
  Child child(InWindow({}));
  Shot s;
  Box box;
  ASSERT_TRUE(WaitForPicture(child, s, box));
  Tap(XK_Escape);
  ProgramResult r = child.Wait(30);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  int frames = FramesRun(r);
  EXPECT_GT(frames, 0);
  EXPECT_LT(frames, 420);
}

TEST_F(WindowInputTest, TheCloseButtonEndsTheShowItsOwnWay) {
  Child child(InWindow({}));
  Shot s;
  Box box;
  ASSERT_TRUE(WaitForPicture(child, s, box));
  Window w = hosttest::FindWindow(display_, DefaultRootWindow(display_), "hazeloop");
  ASSERT_NE(w, 0u);
  // What a window manager sends when the close button is clicked.
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, w, False, NoEventMask, &e);
  XFlush(display_);
  ProgramResult r = child.Wait(30);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  int frames = FramesRun(r);
  EXPECT_GT(frames, 0);
  EXPECT_LT(frames, 420);
}

// F11 makes the picture fill the 1024x768 screen (which is 4:3);
// Alt+Enter brings the 640x480 window back.
TEST_F(WindowInputTest, F11AndAltEnterToggleFullScreen) {
  if (!StartWindowManager()) GTEST_SKIP() << "openbox is needed";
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
  Tap(XK_Return, XK_Alt_L);
  Sleep(0.5);
  ASSERT_TRUE(Screenshot(xvfb_->display(), s));
  Box back = PictureBox(s);
  EXPECT_NEAR(back.w(), 636, 2);
  EXPECT_NEAR(back.h(), 475, 2);
  child.Signal(SIGINT);
  ProgramResult r = child.Wait(30);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_LT(FramesRun(r), 420);  // the keys did not end the show
}

#endif  // HAZELOOP_HAVE_XTEST

// No display at all, or one that cannot be reached: one line that says so
// and points to the recorder.
TEST(Window, WithoutADisplayTheProgramSaysSoAndSuggestsTheRecorder) {
  struct Case {
    std::vector<std::string> set, unset;
  };
  const Case cases[] = {{{}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}},
                        {{"DISPLAY=:9999"}, {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}}};
  for (const Case& c : cases) {
    Launch l = Fixture({});
    l.set = c.set;
    l.unset = c.unset;
    ProgramResult r = hosttest::Run(l, 30);
    EXPECT_EQ(r.exit_code, host::kExitNoDisplay) << r.err;
    ASSERT_EQ(r.ErrLines().size(), 1u) << r.err;
    EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--record"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
