// The web page's program: the show on the virtual PC under the browser host.
// The page calls main with the set-up it chose (--sound from the page's
// chooser or ?sound=, --time from the browser's clock, --step from ?step=),
// and the functions below while the program waits for an animation frame.
// Options that it refuses end the run at once, with the reason, on the page.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "host/web/page_host.h"
#include "host/web/setup_args.h"
#include "player/song.h"

// The options were refused: the page says why and ends the run.
// clang-format off
EM_JS(void, hz_js_refused, (int code, const char* why), {
  Module.page.refused(code, UTF8ToString(why));
});
// clang-format on

namespace {

host::web::SongAt CurrentSongPosition() {
  return host::web::SongAt{SongOrder(), SongRow()};
}

host::web::PageHost gPageHost(CurrentSongPosition);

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
  host::web::SetupArgs args;
  std::string error;
  if (!host::web::ParseSetupArgs(argc, argv, args, error)) {
    std::fprintf(stderr, "hazeloop: %s\n", error.c_str());
    hz_js_refused(64, error.c_str());
    return 64;
  }
  return host::web::RunShow(args, gPageHost);
}
