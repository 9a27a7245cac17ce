// The browser host's pictures, sound hand-over, pacing and keys, and the
// calls into the page's JavaScript (Module.page, see page.js).
//
// Pacing. The page's clock C is the virtual time whose sound is at the
// speaker now (page.js derives it from the audio output, or from the wall
// clock when there is no sound). Pace(now) lets the program run while
// now <= C + lead; `lead` covers how far the audio bus's delivery trails the
// program, plus the audio output's own buffering (its start-up buffer and
// how far ahead of the speaker it takes its samples), plus two animation
// frames, so that the output never runs dry between two turns. When the
// program is ahead, or has run for a whole turn's budget, the host shows the
// newest picture that is due, hands the sound over and yields until the
// next animation frame.
#include "page/host.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdlib>

#include "machine/clock.h"
#include "machine/devices/keyboard.h"
#include "machine/devices/vga.h"

// clang-format off
EM_JS(double, hz_js_clock, (), { return Module.page.clock(); });
EM_JS(double, hz_js_output_buffering, (), { return Module.page.outputBuffering(); });
EM_JS(double, hz_js_wall_ms, (), { return performance.now(); });
EM_JS(void, hz_js_draw, (const uint32_t* rgba, int width, int height, double index, double time,
                         int order, int row), {
  Module.page.draw(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, index, time,
                   order, row);
});
EM_JS(void, hz_js_audio, (const float* stereo, int frames), {
  Module.page.audio(HEAPF32.subarray(stereo >> 2, (stereo >> 2) + 2 * frames));
});
EM_JS(void, hz_js_console, (int c), { Module.page.console(c); });
EM_JS(void, hz_js_retrace, (double index, double time), { Module.page.retrace(index, time); });
EM_JS(void, hz_js_exit, (int code, double time), { Module.page.exit(code, time); });
EM_ASYNC_JS(void, hz_js_next_frame, (), { await Module.page.nextFrame(); });
// The end of a run: a wait that nothing ever ends.
EM_ASYNC_JS(void, hz_js_halt, (), { await new Promise(() => {}); });
// clang-format on

namespace host::web {

namespace {

constexpr double kMinLead = 0.060;  // seconds
constexpr double kMaxLead = 0.400;
// Two animation frames and a little more, on top of the output's own
// buffering (page.js: its start-up buffer and its render blocks).
constexpr double kLeadMargin = 2 * 0.0167 + 0.010;
// The longest the program runs before the page gets a turn, in ms of wall
// time, when it cannot get ahead of the clock.
constexpr double kTurnMs = 12.0;
// Pictures waiting to be shown: more than the longest lead holds.
constexpr size_t kMaxPictures = 40;
static_assert(double(kMaxPictures) > kMaxLead * 70.1 + 4);

double Seconds(machine::VTime t) {
  return double(t) / double(machine::kPsPerSecond);
}

}  // namespace

void PageHost::OnFrame(const machine::Frame& f) {
  ++retraces_;
  hz_js_retrace(double(f.index), Seconds(f.time));
  Queue(f);
}

void PageHost::Queue(const machine::Frame& f) {
  if (pictures_.size() >= kMaxPictures) {
    spare_.push_back(std::move(pictures_.front()));
    pictures_.pop_front();
  }
  if (spare_.empty()) spare_.emplace_back();
  pictures_.push_back(std::move(spare_.back()));
  spare_.pop_back();
  Picture& p = pictures_.back();
  p.frame.CopyFrom(f);
  SongPosition pos = song_position_ ? song_position_() : SongPosition{};
  p.order = pos.order;
  p.row = pos.row;
}

void PageHost::OnConsole(char c) {
  hz_js_console(static_cast<unsigned char>(c));
}

void PageHost::OnAudio(const int16_t* stereo, size_t frames) {
  audio_frames_ += frames;
  size_t at = audio_.size();
  audio_.resize(at + 2 * frames);
  for (size_t i = 0; i < 2 * frames; ++i) audio_[at + i] = float(stereo[i]) * (1.0f / 32768.0f);
}

void PageHost::FlushAudio() {
  if (audio_.empty()) return;
  hz_js_audio(audio_.data(), int(audio_.size() / 2));
  audio_.clear();
}

void PageHost::ApplyKeys() {
  for (const PageKey& k : keys_) machine::KeyboardKey(k.scancode, k.pressed, k.extended);
  keys_.clear();
}

void PageHost::Pace(machine::VTime now_t) {
  const double now = Seconds(now_t);
  if (turn_start_ms_ == 0) turn_start_ms_ = hz_js_wall_ms();
  ApplyKeys();
  // How far the sound's delivery trails the program (the bus hands it over
  // in ticks, through resamplers); the lead must cover it.
  double lag = now - double(audio_frames_) / double(machine::kSinkAudioRate);
  lag_max_ = std::max(lag, lag_max_ - 0.0005);
  const double lead =
      std::clamp(lag_max_ + hz_js_output_buffering() + kLeadMargin, kMinLead, kMaxLead);
  for (;;) {
    const double c = hz_js_clock();
    const bool ahead = now > c + lead;
    const bool turn_over = hz_js_wall_ms() - turn_start_ms_ > kTurnMs;
    if (!ahead && !turn_over) return;
    PresentDue(c);
    FlushAudio();
    hz_js_next_frame();
    turn_start_ms_ = hz_js_wall_ms();
    ApplyKeys();
  }
}

bool PageHost::PresentDue(double clock) {
  if (clock < 0 || pictures_.empty() || Seconds(pictures_.front().frame.time) > clock) return false;
  while (pictures_.size() > 1 && Seconds(pictures_[1].frame.time) <= clock) {
    spare_.push_back(std::move(pictures_.front()));
    pictures_.pop_front();
  }
  Draw(pictures_.front());
  spare_.push_back(std::move(pictures_.front()));
  pictures_.pop_front();
  return true;
}

void PageHost::Draw(const Picture& p) {
  ScreenFromCopy(p.frame, screen_);
  shown_palette_ = p.frame.palette;
  // RGBA bytes in memory order, as ImageData takes them.
  uint32_t table[256];
  for (int i = 0; i < 256; ++i)
    table[i] = 0xFF000000u | (uint32_t(screen_.rgb[i * 3 + 2]) << 16) |
               (uint32_t(screen_.rgb[i * 3 + 1]) << 8) | screen_.rgb[i * 3];
  const size_t n = size_t(screen_.width) * size_t(screen_.height);
  rgba_.resize(n);
  for (size_t i = 0; i < n; ++i) rgba_[i] = table[screen_.pixels[i]];
  hz_js_draw(rgba_.data(), screen_.width, screen_.height, double(p.frame.index),
             Seconds(p.frame.time), p.order, p.row);
}

void PageHost::ShowEndScreen(bool cursor_on) {
  Picture p = end_;
  AddDosPrompt(p.frame, cursor_on);
  Draw(p);
}

void PageHost::OnExit(int code) {
  // The screen as it stands at the end: the last retrace may have come
  // before the program's last words on it.
  machine::Frame f = machine::VgaPicture();
  f.index = retraces_;
  f.time = machine::Now();
  Queue(f);
  end_ = pictures_.back();
  AddDosPrompt(pictures_.back().frame, true);
  FlushAudio();
  hz_js_exit(code, Seconds(f.time));
  hz_js_halt();
  std::abort();  // not reached: the wait above never ends
}

}  // namespace host::web
