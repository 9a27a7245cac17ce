// The web page's program: the show on the virtual PC under the browser host.
// The page calls main with the set-up it chose, as the set-up options of
// every program (setup_options.h): --sound from the page's chooser, --time
// from the browser's clock, and every other parameter of the page's address
// as its option (?step=9 is --step 9, ?cpu=486dx2-66 is --cpu 486dx2-66);
// and the functions below while the program waits for an animation frame.
// Options that it refuses end the run at once, with the reason, on the page.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "output/exit_codes.h"
#include "page/host.h"
#include "start/show_start.h"

// The options were refused: the page says why and ends the run.
// clang-format off
EM_JS(void, hz_js_refused, (int code, const char* why), {
  Module.page.refused(code, UTF8ToString(why));
});
// clang-format on

namespace {

host::web::PageHost gPageHost(host::DemoShow().position);

}  // namespace

extern "C" {

// A key went down or up on the page (PC scan code, set 1).
EMSCRIPTEN_KEEPALIVE void hz_key(int scancode, int pressed, int extended) {
  gPageHost.QueueKey(host::web::PageKey{uint8_t(scancode), pressed != 0, extended != 0});
}

// Shows the newest picture that is due at `clock` seconds of virtual time
// (used by the page after the program has ended).
EMSCRIPTEN_KEEPALIVE int hz_present(double clock) {
  return gPageHost.PresentDue(clock) ? 1 : 0;
}

// After the end: the screen the program left, with DOS's cursor on or off.
EMSCRIPTEN_KEEPALIVE void hz_end_cursor(int on) {
  gPageHost.ShowEndScreen(on != 0);
}

// The picture last drawn: its size, its palette indices (width x height
// bytes) and its palette (768 6-bit DAC values).
EMSCRIPTEN_KEEPALIVE int hz_shown_width() {
  return gPageHost.Shown().pixels.empty() ? 0 : gPageHost.Shown().width;
}
EMSCRIPTEN_KEEPALIVE int hz_shown_height() {
  return gPageHost.Shown().pixels.empty() ? 0 : gPageHost.Shown().height;
}
EMSCRIPTEN_KEEPALIVE const uint8_t* hz_shown_pixels() {
  return gPageHost.Shown().pixels.data();
}
EMSCRIPTEN_KEEPALIVE const uint8_t* hz_shown_palette() {
  return gPageHost.ShownPalette();
}

}  // extern "C"

int main(int argc, char** argv) {
  host::Setup setup;
  std::string error = host::ReadOptionRows(host::SetupOptionRows(setup), argc, argv);
  if (error.empty()) error = host::FinishSetup(setup, host::DemoShow().step_count);
  if (!error.empty()) {
    std::fprintf(stderr, "hazeloop: %s\n", error.c_str());
    hz_js_refused(host::kExitUsage, error.c_str());
    return host::kExitUsage;
  }
  return host::StartShow(host::DemoShow(), setup, gPageHost);
}
