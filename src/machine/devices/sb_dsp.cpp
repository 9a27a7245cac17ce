// Sound Blaster DSP: the reset protocol, the command parser with each
// model's commands (version, time constant and rate, direct DAC, the
// single-cycle, auto-init, high-speed and SB16 transfers, pause, speaker,
// identification, interrupt triggers, the silence block), the high-speed
// lock-out of DSP 2.01 to 3.xx, each model's fastest rate in normal and
// high-speed mode, the DAC fed by DMA one sample per tick of the DSP's
// clock, the block-end interrupt with its acknowledgement, the SB Pro's
// stereo toggle, and the output low-pass of each model before the SB16.
// Depends on the DMA controllers, the interrupt controllers, the mixer and
// the audio bus.
#include "machine/devices/sb_dsp.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "machine/clock.h"
#include "machine/devices/biquad.h"
#include "machine/devices/dma.h"
#include "machine/devices/pic.h"
#include "machine/devices/sb_mixer.h"
#include "machine/ports.h"

namespace machine {

namespace {

// After the reset bit goes low, AAh is ready this much later.
constexpr VTime kResetDelay = 20 * kPsPerUs;
// Commands F2h and F3h raise their interrupt this much later.
constexpr VTime kTriggerDelay = 10 * kPsPerUs;
// How long the DSP takes each byte written to 2xCh (its write status reads
// busy meanwhile): the 8051 of the cards before the SB16, and the SB16's
// faster one. E1h's two bytes are in the output FIFO this long after the
// command. The datasheets give no figures; these are our estimates of the
// microcontroller's command loop.
constexpr VTime kByteTime = 10 * kPsPerUs;
constexpr VTime kByteTimeSb16 = 3 * kPsPerUs;
constexpr VTime kVersionTime = 25 * kPsPerUs;
// The fastest time constants: normal mode on DSP 1.xx, 2.00 and 3.xx
// (22727 Hz), on 2.01 (21739 Hz), and high-speed mode (45454 Hz).
constexpr uint8_t kNormalMaxTc = 212;
constexpr uint8_t kNormalMaxTc201 = 210;
constexpr uint8_t kHighSpeedMaxTc = 234;

struct Transfer {
  bool active = false;
  bool sixteen = false;    // 16-bit samples (B0h-BFh)
  bool auto_init = false;  // repeats the block until stopped
  bool stereo = false;     // SB16 mode byte bit 5
  bool is_signed = false;  // SB16 mode byte bit 4
  bool high_speed = false;
  bool exit_after_block = false;  // D9h, DAh
  bool paused = false;
  uint32_t block = 0;  // samples per block
  uint32_t left = 0;   // samples still to take in this block
};

// What the DAC holds, and where the SB Pro's next stereo byte goes.
struct Dac {
  float left = 0, right = 0;
  bool right_next = false;
};

struct Dsp {
  bool present = false;
  SbDspConfig cfg;
  bool sb16 = false;
  // Reset and the output FIFO.
  bool in_reset = false;
  std::deque<uint8_t> out;
  uint8_t last_read = 0xFF;
  // Command parser: the command and the parameter bytes it still expects.
  bool have_cmd = false;
  uint8_t cmd = 0;
  int need = 0;
  int got = 0;
  uint8_t par[3] = {};
  // Settings.
  uint8_t time_constant = 0xD3;
  bool speaker = false;
  bool high_speed = false;  // locked: ignores every byte until reset
  uint16_t block48 = 0x07FF;
  uint8_t test_reg = 0;
  // Playback.
  Transfer x;
  bool irq8 = false;         // interrupt line held for an 8-bit block end
  bool irq16 = false;        // ... for a 16-bit one
  bool end_pending = false;  // a block ended; its interrupt is due at end_time
  bool end_sixteen = false;
  VTime end_time = 0;
  Dac dac;
  int pending_low = -1;  // 16-bit samples through an 8-bit channel
  Biquad filter_l, filter_r;
  AudioSource* src = nullptr;
  VTime busy_until = 0;       // the write status reads busy before this
  std::deque<uint8_t> reply;  // E1h's bytes, in the FIFO at reply_event
  EventHandle block_event, reset_event, trigger_event, silence_event, reply_event;
  bool trigger_sixteen = false;
  SbDspStats stats;
  std::vector<uint8_t>* capture = nullptr;
  std::vector<float> buf;
  std::vector<uint8_t> raw;  // what one DMA read brings
};

Dsp gDsp;

int PicLine() {
  return gDsp.cfg.irq == 2 ? 9 : gDsp.cfg.irq;
}

int Channel() {
  return gDsp.x.sixteen && gDsp.cfg.dma16 ? gDsp.cfg.dma16 : gDsp.cfg.dma8;
}

int SamplesPerTick() {
  return gDsp.sb16 && gDsp.x.stereo ? 2 : 1;
}

bool Fetching() {
  return gDsp.x.active && !gDsp.x.paused && DmaReady(Channel());
}

AudioRate Rate() {
  return AudioSourceRate(gDsp.src);
}

// The output low-pass of each model before the SB16 (second order): 1.xx
// at 3.8 kHz, 2.xx at 4.8 kHz, always in circuit; the SB Pro's at 3.2 kHz,
// switched by mixer 0Eh bit 5. 0: none (the SB16).
double FilterHz() {
  switch (gDsp.cfg.major) {
    case 1:
      return 3800.0;
    case 2:
      return 4800.0;
    case 3:
      return 3200.0;
    default:
      return 0.0;
  }
}

void UpdateFilter() {
  const double fs = Rate().hz();
  const double k = std::tan(M_PI * std::min(FilterHz(), 0.45 * fs) / fs);
  const double q = M_SQRT1_2;
  const double norm = 1.0 / (1.0 + k / q + k * k);
  for (Biquad* b : {&gDsp.filter_l, &gDsp.filter_r}) {
    b->b0 = k * k * norm;
    b->b1 = 2 * b->b0;
    b->b2 = b->b0;
    b->a1 = 2 * (k * k - 1) * norm;
    b->a2 = (1 - k / q + k * k) * norm;
  }
}

// ---- The DAC -------------------------------------------------------------

void Take(const uint8_t* bytes, size_t n) {
  gDsp.stats.bytes += n;
  if (gDsp.capture) gDsp.capture->insert(gDsp.capture->end(), bytes, bytes + n);
}

// Takes one sample from DMA; false when the channel cannot serve it now.
bool FetchSample(int* value) {
  const int ch = Channel();
  uint8_t b[2];
  if (ch >= 4) {
    if (DmaRead(ch, b, 1) != 1) return false;
    Take(b, 2);
    *value = b[0] | (b[1] << 8);
    return true;
  }
  if (!gDsp.x.sixteen) {
    if (DmaRead(ch, b, 1) != 1) return false;
    Take(b, 1);
    *value = b[0];
    return true;
  }
  // A 16-bit sample through the 8-bit channel: two bytes, low first.
  while (gDsp.pending_low < 0) {
    if (DmaRead(ch, b, 1) != 1) return false;
    Take(b, 1);
    gDsp.pending_low = b[0];
  }
  if (DmaRead(ch, b, 1) != 1) return false;
  Take(b, 1);
  *value = gDsp.pending_low | (b[0] << 8);
  gDsp.pending_low = -1;
  return true;
}

float Level(int v) {
  const Transfer& x = gDsp.x;
  if (x.sixteen) return x.is_signed ? float(int16_t(v)) / 32768.0f : float(v - 32768) / 32768.0f;
  return x.is_signed ? float(int8_t(v)) / 128.0f : float(v - 128) / 128.0f;
}

void BlockEnd(uint64_t tick) {
  Transfer& x = gDsp.x;
  ++gDsp.stats.blocks;
  gDsp.end_pending = true;
  gDsp.end_sixteen = x.sixteen;
  gDsp.end_time = AudioFrameTime(gDsp.src, tick + 1);
  if (x.auto_init && !x.exit_after_block) {
    x.left = x.block;
  } else {
    x.active = false;
    if (x.high_speed) gDsp.high_speed = false;  // a high-speed single cycle ends by itself
  }
}

// What the DAC does with sample s of a tick (of per_tick samples).
inline void SetLevel(Dac& dac, int v, int s, bool pro_stereo) {
  const float level = Level(v);
  if (gDsp.sb16 && gDsp.x.stereo) {
    (s == 0 ? dac.left : dac.right) = level;
  } else if (pro_stereo) {
    (dac.right_next ? dac.right : dac.left) = level;
    dac.right_next = !dac.right_next;
  } else {
    dac.left = dac.right = level;
  }
}

// How the DAC's levels become the output's frames during one render.
struct FrameMix {
  float gain_l, gain_r;
  bool muted;       // the speaker off (the models before the SB16)
  bool has_filter;  // the output filter runs
  bool filtered;    // and is switched in
};

// One output frame from the DAC's levels, through the filters fl and fr.
inline void MakeFrame(const Dac& dac, const FrameMix& m, Biquad& fl, Biquad& fr, float* out) {
  double l = m.muted ? 0.0 : double(dac.left * m.gain_l);
  double r = m.muted ? 0.0 : double(dac.right * m.gain_r);
  if (m.has_filter) {
    const double yl = fl.Run(l), yr = fr.Run(r);
    if (m.filtered) l = yl, r = yr;
  }
  out[0] = float(l);
  out[1] = float(r);
}

void RenderTo(VTime t) {
  if (!gDsp.src) return;
  const size_t n = AudioFramesDue(gDsp.src, t);
  if (n == 0) return;
  const uint64_t first = AudioFramesWritten(gDsp.src);
  gDsp.buf.resize(2 * n);
  FrameMix mix;
  SbMixerVoiceGain(&mix.gain_l, &mix.gain_r);
  mix.muted = !gDsp.sb16 && !gDsp.speaker;
  // The SB Pro's filter runs whether or not it is switched in, so that its
  // state is the same when it is.
  mix.has_filter = FilterHz() > 0;
  mix.filtered = mix.has_filter && (gDsp.cfg.major != 3 || SbMixerOutputFilter());
  const bool pro_stereo = SbMixerStereo();
  const int per_tick = SamplesPerTick();
  const int ch = Channel();
  const bool whole_items = !(gDsp.x.sixteen && ch < 4);
  const size_t item_bytes = ch >= 4 ? 2 : 1;
  Dac dac = gDsp.dac;  // held here while the frames are made
  // Where nobody takes the sound, the DMA and the DAC run as they do (the
  // program sees them), but no frame is made: the output filter starts again
  // from where it was left, and has settled long before the sound is taken.
  const bool heard = t > AudioUntakenUntil();
  auto emit = [&](size_t i) {
    if (heard) MakeFrame(dac, mix, gDsp.filter_l, gDsp.filter_r, gDsp.buf.data() + 2 * i);
  };
  for (size_t i = 0; i < n;) {
    // The whole ticks up to the block's end take their samples in one DMA
    // read; a channel that stops serving on the way (a single cycle's
    // terminal count) leaves the DAC holding, as one read per sample does.
    // A tick that the block ends inside, and 16-bit samples through an
    // 8-bit channel, go sample by sample below.
    const size_t run =
        Fetching() && whole_items ? std::min<size_t>(n - i, gDsp.x.left / uint32_t(per_tick)) : 0;
    if (run > 0) {
      gDsp.raw.resize(run * size_t(per_tick) * item_bytes);
      const size_t got = DmaRead(ch, gDsp.raw.data(), run * size_t(per_tick));
      Take(gDsp.raw.data(), got * item_bytes);
      const uint8_t* b = gDsp.raw.data();
      if (heard && gDsp.sb16 && gDsp.x.stereo && gDsp.x.sixteen && item_bytes == 2 &&
          !mix.has_filter && got == 2 * run) {
        // The SB16's 16-bit stereo, a whole run of ticks at once: each
        // frame is the levels times the mixer's gains, as emit makes it,
        // eight samples at a time.
        const float gain[2] = {mix.gain_l, mix.gain_r};
        const bool is_signed = gDsp.x.is_signed;
        float* out = gDsp.buf.data() + 2 * i;
        for (size_t j = 0; j < 2 * run; ++j) {
          const int v = b[2 * j] | (b[2 * j + 1] << 8);
          const float level =
              is_signed ? float(int16_t(v)) / 32768.0f : float(v - 32768) / 32768.0f;
          out[j] = level * gain[j & 1];
        }
        dac.left = Level(b[4 * run - 4] | (b[4 * run - 3] << 8));
        dac.right = Level(b[4 * run - 2] | (b[4 * run - 1] << 8));
        i += run;
      } else if (heard && item_bytes == 1 && per_tick == 1 && got == run) {
        // 8-bit samples, one a tick (mono, or the SB Pro's stereo taking
        // left and right in turn), a whole run of ticks at once, the
        // filters' state held here.
        Biquad fl = gDsp.filter_l, fr = gDsp.filter_r;
        float* out = gDsp.buf.data() + 2 * i;
        for (size_t j = 0; j < run; ++j) {
          SetLevel(dac, b[j], 0, pro_stereo);
          MakeFrame(dac, mix, fl, fr, out + 2 * j);
        }
        gDsp.filter_l = fl;
        gDsp.filter_r = fr;
        i += run;
      } else {
        size_t k = 0;
        for (size_t tick = 0; tick < run; ++tick, ++i) {
          for (int s = 0; s < per_tick && k < got; ++s, ++k)
            SetLevel(dac, item_bytes == 2 ? b[2 * k] | (b[2 * k + 1] << 8) : b[k], s, pro_stereo);
          emit(i);
        }
      }
      gDsp.x.left -= uint32_t(got);
      if (gDsp.x.left == 0) BlockEnd(first + i - 1);
      continue;
    }
    if (Fetching()) {
      for (int s = 0; s < per_tick && gDsp.x.active; ++s) {
        int v;
        if (!FetchSample(&v)) break;  // starved: the DAC holds its value
        SetLevel(dac, v, s, pro_stereo);
        if (--gDsp.x.left == 0) BlockEnd(first + i);
      }
    }
    emit(i);
    ++i;
  }
  gDsp.dac = dac;
  if (heard)
    AudioWrite(gDsp.src, gDsp.buf.data(), n);
  else
    AudioPassOver(gDsp.src, n);
}

void RenderSource(void*, VTime t) {
  RenderTo(t);
}

void RenderNow() {
  RenderTo(Now());
}

// ---- Interrupts ------------------------------------------------------------

// The card's line rises unless it is already held by an unacknowledged
// block end; then the 8259 sees no new edge and the interrupt is lost.
void RaiseIrq(bool sixteen) {
  const bool was_high = gDsp.irq8 || gDsp.irq16;
  (sixteen ? gDsp.irq16 : gDsp.irq8) = true;
  if (was_high) {
    ++gDsp.stats.lost;
    return;
  }
  ++gDsp.stats.interrupts;
  PicRequest(PicLine());
}

void Reschedule();

void OnBlockEvent(void*) {
  RenderNow();
  if (gDsp.end_pending && Now() >= gDsp.end_time) {
    gDsp.end_pending = false;
    RaiseIrq(gDsp.end_sixteen);
  }
  Reschedule();
}

// The next block end, if the transfer runs on: the tick after the block's
// last sample.
void Reschedule() {
  Cancel(gDsp.block_event);
  if (!gDsp.src) return;
  if (gDsp.end_pending) {
    gDsp.block_event = ScheduleAt(gDsp.end_time, OnBlockEvent, nullptr);
    return;
  }
  if (!Fetching()) return;
  const uint64_t per_tick = uint64_t(SamplesPerTick());
  const uint64_t ticks = (gDsp.x.left + per_tick - 1) / per_tick;
  const uint64_t next = AudioFramesWritten(gDsp.src);
  gDsp.block_event = ScheduleAt(AudioFrameTime(gDsp.src, next + ticks), OnBlockEvent, nullptr);
}

void OnTrigger(void*) {
  RaiseIrq(gDsp.trigger_sixteen);
}

void OnSilenceEnd(void*) {
  RaiseIrq(false);
}

void OnReply(void*) {
  gDsp.out.insert(gDsp.out.end(), gDsp.reply.begin(), gDsp.reply.end());
  gDsp.reply.clear();
}

void OnResetDone(void*) {
  gDsp.out.push_back(0xAA);
}

void DmaChanged(void*, bool after) {
  if (after)
    Reschedule();
  else
    RenderNow();
}

void Listen(bool on) {
  DmaSetListener(gDsp.cfg.dma8, on ? DmaChanged : nullptr, nullptr);
  if (gDsp.cfg.dma16 >= 5) DmaSetListener(gDsp.cfg.dma16, on ? DmaChanged : nullptr, nullptr);
}

// ---- Commands ----------------------------------------------------------------

bool AtLeast(int major, int minor) {
  return gDsp.cfg.major > major || (gDsp.cfg.major == major && gDsp.cfg.minor >= minor);
}

// Parameter bytes that follow a command on this model; commands the model
// does not know take none and are ignored.
int ParamCount(uint8_t c) {
  if (c == 0x10 || c == 0x40) return 1;
  if (c == 0x14 || c == 0x80) return 2;
  if (AtLeast(2, 0) && (c == 0x48)) return 2;
  if (AtLeast(2, 0) && (c == 0xE0 || c == 0xE4)) return 1;
  if (gDsp.sb16 && (c == 0x41 || c == 0x42)) return 2;
  if (gDsp.sb16 && c >= 0xB0 && c <= 0xCF) return 3;
  return 0;
}

void SetRate(AudioRate rate) {
  RenderNow();
  AudioSetRate(gDsp.src, rate);
  UpdateFilter();
  Reschedule();
}

// The DAC's clock from the time constant, held to the fastest the model
// plays in the mode of the transfer (high-speed or not); with no transfer,
// to the fastest it plays at all. The SB16 plays every time constant.
void ApplyTimeConstant(bool high_speed) {
  uint8_t tc = gDsp.time_constant;
  if (!gDsp.sb16) {
    const bool has_high_speed = AtLeast(2, 1);
    const uint8_t normal = gDsp.cfg.major == 2 && has_high_speed ? kNormalMaxTc201 : kNormalMaxTc;
    tc = std::min(tc, has_high_speed && high_speed ? kHighSpeedMaxTc : normal);
  }
  const AudioRate rate{1000000, uint32_t(256 - tc)};
  if (!(Rate() == rate)) SetRate(rate);
}

void Start(Transfer x) {
  if (!gDsp.sb16) ApplyTimeConstant(x.high_speed);
  RenderNow();
  x.active = true;
  x.left = x.block;
  gDsp.x = x;
  gDsp.pending_low = -1;
  if (x.high_speed && !gDsp.sb16) gDsp.high_speed = true;
  Reschedule();
}

void Pause(bool sixteen, bool paused) {
  RenderNow();
  if (gDsp.x.active && gDsp.x.sixteen == sixteen) gDsp.x.paused = paused;
  Reschedule();
}

void Execute() {
  gDsp.have_cmd = false;
  const uint8_t* p = gDsp.par;
  const uint16_t len = uint16_t(p[0] | (p[1] << 8));
  switch (gDsp.cmd) {
    case 0x10:  // direct DAC
      RenderNow();
      gDsp.dac.left = gDsp.dac.right = float(p[0] - 128) / 128.0f;
      return;
    case 0x14:  // 8-bit single-cycle output
      Start(Transfer{.block = uint32_t{len} + 1});
      return;
    case 0x1C:  // 8-bit auto-init output
      if (AtLeast(2, 0)) Start(Transfer{.auto_init = true, .block = uint32_t{gDsp.block48} + 1});
      return;
    case 0x90:  // high-speed 8-bit auto-init output
    case 0x91:  // high-speed 8-bit single-cycle output
      if (AtLeast(2, 1))
        Start(Transfer{.auto_init = gDsp.cmd == 0x90,
                       .high_speed = true,
                       .block = uint32_t{gDsp.block48} + 1});
      return;
    case 0x40:  // time constant: 1000000 / (256 - tc) ticks per second
      gDsp.time_constant = p[0];
      ApplyTimeConstant(gDsp.x.active ? gDsp.x.high_speed : true);
      return;
    case 0x41:  // SB16 output rate in Hz, high byte first
    case 0x42:
      SetRate(AudioRate{std::clamp<uint32_t>(uint32_t(p[0] << 8 | p[1]), 5000, 45000), 1});
      return;
    case 0x48:  // block size for 1Ch, 90h, 91h
      gDsp.block48 = len;
      return;
    case 0x80:  // silence for len + 1 ticks, then the 8-bit interrupt
      RenderNow();
      gDsp.x = Transfer{};
      gDsp.dac = Dac{};
      Reschedule();
      Cancel(gDsp.silence_event);
      gDsp.silence_event = ScheduleAt(
          AudioFrameTime(gDsp.src, AudioFramesWritten(gDsp.src) + len + 1), OnSilenceEnd, nullptr);
      return;
    case 0xD0:
      Pause(false, true);
      if (!gDsp.sb16) Pause(true, true);
      return;
    case 0xD4:
      Pause(false, false);
      return;
    case 0xD5:
      if (gDsp.sb16) Pause(true, true);
      return;
    case 0xD6:
      if (gDsp.sb16) Pause(true, false);
      return;
    case 0xD1:  // speaker on / off: the SB16's output is always on
    case 0xD3:
      RenderNow();
      if (!gDsp.sb16) gDsp.speaker = gDsp.cmd == 0xD1;
      return;
    case 0xD8:
      if (AtLeast(2, 0)) gDsp.out.push_back(gDsp.speaker || gDsp.sb16 ? 0xFF : 0x00);
      return;
    case 0xD9:
    case 0xDA:
      if (AtLeast(2, 0) && gDsp.x.active && gDsp.x.sixteen == (gDsp.cmd == 0xD9))
        gDsp.x.exit_after_block = true;
      return;
    case 0xE0:
      gDsp.out.push_back(uint8_t(~p[0]));
      return;
    case 0xE1:  // the version, once the DSP has looked it up
      gDsp.reply = {gDsp.cfg.major, gDsp.cfg.minor};
      Cancel(gDsp.reply_event);
      gDsp.reply_event = ScheduleAt(Now() + kVersionTime, OnReply, nullptr);
      return;
    case 0xE4:
      gDsp.test_reg = p[0];
      return;
    case 0xE8:
      if (AtLeast(2, 0)) gDsp.out.push_back(gDsp.test_reg);
      return;
    case 0xF2:
    case 0xF3:
      if (gDsp.cmd == 0xF3 && !gDsp.sb16) return;
      gDsp.trigger_sixteen = gDsp.cmd == 0xF3;
      gDsp.trigger_event = ScheduleAt(Now() + kTriggerDelay, OnTrigger, nullptr);
      return;
    default:
      break;
  }
  if (gDsp.sb16 && gDsp.cmd >= 0xB0 && gDsp.cmd <= 0xCF) {
    if (gDsp.cmd & 0x08) return;  // input: there is no ADC here
    const uint8_t mode = p[0];
    const uint16_t count = uint16_t(p[1] | (p[2] << 8));
    Start(Transfer{.sixteen = gDsp.cmd < 0xC0,
                   .auto_init = (gDsp.cmd & 0x04) != 0,
                   .stereo = (mode & 0x20) != 0,
                   .is_signed = (mode & 0x10) != 0,
                   .block = uint32_t{count} + 1});
  }
}

void WriteCommand(uint8_t v) {
  if (gDsp.in_reset || gDsp.high_speed) return;
  gDsp.busy_until = Now() + (gDsp.sb16 ? kByteTimeSb16 : kByteTime);
  if (!gDsp.have_cmd) {
    gDsp.have_cmd = true;
    gDsp.cmd = v;
    gDsp.need = ParamCount(v);
    gDsp.got = 0;
  } else {
    gDsp.par[gDsp.got++] = v;
  }
  if (gDsp.got == gDsp.need) Execute();
}

void EnterReset() {
  RenderNow();
  gDsp.in_reset = true;
  gDsp.x = Transfer{};
  gDsp.end_pending = false;
  Cancel(gDsp.block_event);
  Cancel(gDsp.reset_event);
  Cancel(gDsp.trigger_event);
  Cancel(gDsp.silence_event);
  Cancel(gDsp.reply_event);
  gDsp.reply.clear();
  gDsp.busy_until = 0;
  if (gDsp.irq8 || gDsp.irq16) PicCancel(PicLine());
  gDsp.irq8 = gDsp.irq16 = false;
  gDsp.out.clear();
  gDsp.have_cmd = false;
  gDsp.high_speed = false;
  if (!gDsp.sb16) gDsp.speaker = false;
  gDsp.pending_low = -1;
  gDsp.dac = Dac{};
}

// ---- Ports ---------------------------------------------------------------------

// Offset of a port from the base; cards before the SB16 ignore address bit 0.
int Offset(uint16_t port) {
  int off = port - gDsp.cfg.base;
  return gDsp.sb16 ? off : (off & ~1);
}

uint8_t PortRead(void*, uint16_t port) {
  const bool old = !gDsp.sb16;
  switch (Offset(port)) {
    case 0x0A:
      if (!gDsp.out.empty()) {
        gDsp.last_read = gDsp.out.front();
        gDsp.out.pop_front();
      }
      return gDsp.last_read;  // an empty FIFO gives the last byte again
    case 0x0C:                // write status: bit 7 busy
      if (gDsp.high_speed || Now() < gDsp.busy_until) return old ? 0xAA : 0xFF;
      return old ? 0x2A : 0x7F;
    case 0x0E:  // read status; acknowledges the 8-bit interrupt
      gDsp.irq8 = false;
      if (old) gDsp.irq16 = false;
      return gDsp.out.empty() ? (old ? 0x2A : 0x7F) : (old ? 0xAA : 0xFF);
    case 0x0F:  // SB16: acknowledges the 16-bit interrupt
      gDsp.irq16 = false;
      return 0xFF;
    default:
      return 0xFF;
  }
}

void PortWrite(void*, uint16_t port, uint8_t v) {
  switch (Offset(port)) {
    case 0x06:
      if (v & 1) {
        if (!gDsp.in_reset) EnterReset();
      } else if (gDsp.in_reset) {
        gDsp.in_reset = false;
        gDsp.reset_event = ScheduleAt(Now() + kResetDelay, OnResetDone, nullptr);
      }
      return;
    case 0x0C:
      WriteCommand(v);
      return;
    default:
      return;
  }
}

}  // namespace

void SbDspInstall(const SbDspConfig& config) {
  gDsp = Dsp{};
  gDsp.present = true;
  gDsp.cfg = config;
  gDsp.sb16 = config.major >= 4;
  if (!gDsp.sb16) gDsp.cfg.dma16 = 0;
  gDsp.src = AudioAddSource("Sound Blaster", RenderSource, nullptr,
                            AudioRate{1000000, uint32_t(256 - gDsp.time_constant)});
  UpdateFilter();
  PortHandlers h{PortRead, PortWrite, nullptr};
  for (int off : {0x06, 0x0A, 0x0C, 0x0E}) {
    PortRegister(uint16_t(config.base + off), h);
    if (gDsp.sb16 && off != 0x0E) continue;
    PortRegister(uint16_t(config.base + off + 1), h);
  }
  Listen(true);
  SbMixerConnectDsp(SbMixerDspLines{SbDspRenderNow, SbDspStereoRestart, SbDspInterruptStatus,
                                    SbDspSelectIrq, SbDspSelectDma});
}

void SbDspRemove() {
  gDsp = Dsp{};
}

void SbDspRenderNow() {
  if (gDsp.present) RenderNow();
}

void SbDspStereoRestart() {
  gDsp.dac.right_next = false;
}

uint8_t SbDspInterruptStatus() {
  return uint8_t((gDsp.irq8 ? 0x01 : 0) | (gDsp.irq16 ? 0x02 : 0));
}

void SbDspSelectIrq(uint8_t irq) {
  if (!gDsp.present) return;
  if (gDsp.irq8 || gDsp.irq16) PicCancel(PicLine());
  gDsp.irq8 = gDsp.irq16 = false;
  gDsp.cfg.irq = irq;
}

void SbDspSelectDma(uint8_t dma8, uint8_t dma16) {
  if (!gDsp.present) return;
  RenderNow();
  Listen(false);
  gDsp.cfg.dma8 = dma8;
  gDsp.cfg.dma16 = dma16;
  Listen(true);
  Reschedule();
}

SbDspStats SbDspGetStats() {
  SbDspStats s = gDsp.stats;
  s.transfer = gDsp.x.active;
  s.high_speed = gDsp.high_speed;
  s.speaker = gDsp.sb16 || gDsp.speaker;
  s.time_constant = gDsp.time_constant;
  if (gDsp.src) s.rate = Rate();
  return s;
}

void SbDspCapture(std::vector<uint8_t>* sink) {
  gDsp.capture = sink;
}

}  // namespace machine
