// The GF1 of the Gravis UltraSound: port handlers, the global and voice
// registers, 1 MB of DRAM, the per-frame voice engine (addresses with a
// 9-bit fraction, linear interpolation, looping, one-shot, bidirectional and
// rollover voices, the volume ramp), the logarithmic volume law of the chip,
// the linear pan law and the mix to a stereo DAC at 617400 / voices Hz. The
// output goes to the audio bus; every register write renders up to now
// first, so that it lands on the right frame.
//
// Not modelled: the DRAM DMA engine, the two timers, sampling, MIDI and the
// IRQ/DMA latches (2xBh): the card raises no interrupt on the bus. Their
// registers keep the values written. The show uses none of them (its
// driver uploads by port, and its tick comes from the PC's timer); most
// other players need the timers, the interrupt and the DMA upload.
#include "machine/devices/gf1.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "machine/audio_bus.h"
#include "machine/clock.h"
#include "machine/ports.h"

namespace machine {

namespace {

constexpr uint32_t kDramSize = 1u << 20;
constexpr uint32_t kVoiceClock = 617400;  // frames per second times active voices

// Voice control (00h) and volume ramp control (0Dh) bits.
constexpr uint8_t kStopped = 0x01;
constexpr uint8_t kStop = 0x02;
constexpr uint8_t kSixteenBit = 0x04;  // 00h; in 0Dh: rollover
constexpr uint8_t kLoop = 0x08;
constexpr uint8_t kBidirectional = 0x10;
constexpr uint8_t kIrqEnable = 0x20;
constexpr uint8_t kDecreasing = 0x40;
constexpr uint8_t kIrqPending = 0x80;

struct Voice {
  uint8_t control = kStopped | kStop;  // 00h
  uint16_t frequency = 0;              // 01h
  // Addresses as byte address x 512 + fraction (02h/03h, 04h/05h, 0Ah/0Bh).
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t current = 0;
  uint8_t ramp_rate = 0;                    // 06h
  uint8_t ramp_start = 0;                   // 07h
  uint8_t ramp_end = 0;                     // 08h
  uint16_t volume = 0;                      // 09h
  uint8_t pan = 7;                          // 0Ch
  uint8_t ramp_control = kStopped | kStop;  // 0Dh
  uint16_t ramp_wait = 0;                   // frames until the next ramp step
  bool wave_irq = false;
  bool volume_irq = false;
};

struct Gf1 {
  uint16_t base = 0x240;
  AudioSource* source = nullptr;
  uint8_t mix_control = 0x0B;   // 2x0h: line in and out disabled, latches on
  uint8_t voice_select = 0;     // 3x2h
  uint8_t register_select = 0;  // 3x3h
  uint8_t data_low = 0;         // a byte written to 3x4h, committed by 3x5h
  int active_voices = 14;
  uint8_t reset = 0;               // 4Ch: held in reset at power-on
  uint8_t dma_control = 0;         // 41h
  uint16_t dma_address = 0;        // 42h
  uint32_t dram_address = 0;       // 43h, 44h
  uint8_t timer_control = 0;       // 45h
  uint8_t timer1 = 0, timer2 = 0;  // 46h, 47h
  uint8_t sampling_control = 0;    // 49h
  std::array<Voice, 32> voices;
  std::vector<uint8_t> dram = std::vector<uint8_t>(kDramSize);
  std::vector<float> frames;  // render scratch
};

Gf1 gGf1;

// Gain of the 12-bit volume e x 256 + m: (1 + m / 256) x 2^(e - 16), level 0
// silent.
std::array<float, 4096> gVolumeGain;
// Linear pan law: pan p gives (15 - p) / 15 to the left, p / 15 to the right.
std::array<float, 16> gPanLeft, gPanRight;

void BuildTables() {
  gVolumeGain[0] = 0.0f;
  for (int v = 1; v < 4096; ++v) {
    int e = v >> 8, m = v & 0xFF;
    gVolumeGain[v] = float((1.0 + m / 256.0) * std::ldexp(1.0, e - 16));
  }
  for (int p = 0; p < 16; ++p) {
    gPanLeft[p] = float(15 - p) / 15.0f;
    gPanRight[p] = float(p) / 15.0f;
  }
}

AudioRate OutputRate() {
  return AudioRate{kVoiceClock, uint32_t(gGf1.active_voices)};
}

// ---- The voice engine ---------------------------------------------------------

// A sample at a byte address, as a signed 16-bit value.
float Fetch(const Voice& v, uint32_t address) {
  if (v.control & kSixteenBit) {
    // 16-bit voices address words within a 256 KB bank.
    uint32_t at = ((address & 0xC0000) | ((address & 0x1FFFF) << 1)) & (kDramSize - 1);
    return float(int16_t(gGf1.dram[at] | (gGf1.dram[(at + 1) & (kDramSize - 1)] << 8)));
  }
  return float(int8_t(gGf1.dram[address & (kDramSize - 1)])) * 256.0f;
}

float VoiceSample(const Voice& v) {
  uint32_t address = v.current >> 9;
  uint32_t fraction = v.current & 0x1FF;
  float s = Fetch(v, address);
  if (fraction) s += (Fetch(v, address + 1) - s) * float(fraction) / 512.0f;
  return s;
}

// Moves the address by one frame's step and handles the loop boundaries.
void AdvanceWave(Voice& v) {
  const int64_t step = v.frequency >> 1;  // FC / 1024 samples, in 1/512
  const int64_t start = v.start, end = v.end;
  int64_t pos = int64_t(v.current) + ((v.control & kDecreasing) ? -step : step);
  const bool forward = !(v.control & kDecreasing);
  const bool past = forward ? pos >= end : pos <= start;
  if (past) {
    if (v.control & kIrqEnable) v.wave_irq = true;
    if (v.control & kLoop) {
      const int64_t length = end - start;
      if (length <= 0) {
        pos = start;
      } else if (v.control & kBidirectional) {
        v.control ^= kDecreasing;
        pos = forward ? end - ((pos - end) % length) : start + ((start - pos) % length);
      } else {
        pos = forward ? start + ((pos - end) % length) : end - ((start - pos) % length);
      }
    } else if (!(v.ramp_control & kSixteenBit)) {  // rollover plays on
      v.control |= kStopped;
      pos = forward ? end : start;
    }
  }
  v.current = uint32_t(std::clamp<int64_t>(pos, 0, (int64_t{kDramSize} << 9) - 1));
}

void AdvanceRamp(Voice& v) {
  if (v.ramp_control & (kStopped | kStop)) return;
  if (v.ramp_wait > 0) {
    v.ramp_wait--;
    return;
  }
  static constexpr uint16_t kWait[4] = {0, 7, 63, 511};
  v.ramp_wait = kWait[v.ramp_rate >> 6];
  const int step = v.ramp_rate & 0x3F;
  const int low = v.ramp_start << 4, high = v.ramp_end << 4;
  const bool down = v.ramp_control & kDecreasing;
  int level = (v.volume >> 4) + (down ? -step : step);
  if (down ? level <= low : level >= high) {
    if (v.ramp_control & kIrqEnable) v.volume_irq = true;
    if (v.ramp_control & kLoop) {
      if (v.ramp_control & kBidirectional)
        v.ramp_control ^= kDecreasing;
      else
        level = down ? high : low;
    } else {
      v.ramp_control |= kStopped;
      level = down ? low : high;
    }
  }
  level = std::clamp(level, 0, 4095);
  v.volume = uint16_t((level << 4) | (v.volume & 0x0F));
}

// How many frames from now the voice's wave moves without reaching a loop
// boundary (AdvanceWave would only add its step); SIZE_MAX when it never does.
size_t FramesToBoundary(const Voice& v) {
  const int64_t step = v.frequency >> 1;
  const int64_t pos = v.current, start = v.start, end = v.end;
  if (!(v.control & kDecreasing)) {
    if (pos + step >= end) return 0;
    return step == 0 ? SIZE_MAX : size_t((end - 1 - pos) / step);
  }
  if (pos - step <= start) return 0;
  return step == 0 ? SIZE_MAX : size_t((pos - start - 1) / step);
}

// The next n frames; without `heard` (nobody takes the sound) the voices
// move on as they do (the program sees their positions, volumes and
// interrupts), but no sample is made.
void RenderFrames(size_t n, bool heard) {
  Gf1& g = gGf1;
  const bool running = g.reset & 0x01;
  // Sound reaches the line output only with the DAC on (4Ch bit 1) and the
  // line output enabled (2x0h bit 1 clear).
  const bool audible = heard && running && (g.reset & 0x02) && !(g.mix_control & 0x02);
  if (heard) g.frames.assign(2 * n, 0.0f);
  if (!running) return;
  for (int i = 0; i < g.active_voices; ++i) {
    Voice& v = g.voices[i];
    const bool wave_on = !(v.control & (kStopped | kStop));
    const bool ramp_on = !(v.ramp_control & (kStopped | kStop));
    if (!wave_on && !ramp_on) continue;
    const float left = gPanLeft[v.pan & 15], right = gPanRight[v.pan & 15];
    for (size_t f = 0; f < n;) {
      // A run of frames up to the next loop boundary or ramp step, in which
      // the volume holds and the wave only steps on; the frame that reaches
      // one goes the whole way below.
      const bool wave = !(v.control & (kStopped | kStop));
      const bool ramp = !(v.ramp_control & (kStopped | kStop));
      size_t run = n - f;
      if (ramp) run = std::min<size_t>(run, v.ramp_wait);
      if (wave) run = std::min(run, FramesToBoundary(v));
      if (run > 0) {
        if (wave) {
          const int32_t step =
              (v.control & kDecreasing) ? -int32_t(v.frequency >> 1) : int32_t(v.frequency >> 1);
          const float gain = gVolumeGain[v.volume >> 4];
          if (!audible) {
            // The same steps at once: none of them reaches a boundary.
            v.current = uint32_t(int64_t(v.current) + int64_t(step) * int64_t(run));
          } else {
            for (size_t k = f; k < f + run; ++k) {
              const float s = VoiceSample(v) * gain * (1.0f / 32768.0f);
              g.frames[2 * k] += s * left;
              g.frames[2 * k + 1] += s * right;
              v.current = uint32_t(int32_t(v.current) + step);
            }
          }
        }
        if (ramp) v.ramp_wait = uint16_t(v.ramp_wait - run);
        f += run;
        continue;
      }
      if (wave) {
        if (audible) {
          const float s = VoiceSample(v) * gVolumeGain[v.volume >> 4] * (1.0f / 32768.0f);
          g.frames[2 * f] += s * left;
          g.frames[2 * f + 1] += s * right;
        }
        AdvanceWave(v);
      }
      AdvanceRamp(v);
      ++f;
    }
  }
  // The DAC is 16 bits wide.
  if (heard)
    for (float& s : g.frames) s = std::clamp(s, -1.0f, 32767.0f / 32768.0f);
}

void Render(void*, VTime t) {
  const size_t n = AudioFramesDue(gGf1.source, t);
  if (n == 0) return;
  const bool heard = t > AudioUntakenUntil();
  RenderFrames(n, heard);
  if (!heard) {
    AudioPassOver(gGf1.source, n);
    return;
  }
  AudioWrite(gGf1.source, gGf1.frames.data(), n);
}

void RenderToNow() {
  Render(nullptr, Now());
}

// ---- Registers --------------------------------------------------------------------

Voice& Selected() {
  return gGf1.voices[gGf1.voice_select & 31];
}

// An address register pair: the high register holds address bits 19-7 in
// its bits 12-0, the low register address bits 6-0 and the fraction.
void SetHigh(uint32_t& a, uint16_t v) {
  a = (uint32_t(v & 0x1FFF) << 16) | (a & 0xFFFF);
}
void SetLow(uint32_t& a, uint16_t v) {
  a = (a & 0x1FFF0000) | v;
}

void ChipReset() {
  Gf1& g = gGf1;
  for (Voice& v : g.voices) v = Voice{};
  g.dma_control = 0;
  g.timer_control = 0;
  g.sampling_control = 0;
  if (g.active_voices != 14) {
    g.active_voices = 14;
    AudioSetRate(g.source, OutputRate());
  }
}

void WriteRegister(uint16_t value) {
  Gf1& g = gGf1;
  RenderToNow();
  Voice& v = Selected();
  const auto byte = uint8_t(value >> 8);  // 8-bit registers take the high byte
  switch (g.register_select) {
    case 0x00:
      v.control = uint8_t(byte & 0x7F);
      if (!(byte & kIrqEnable)) v.wave_irq = false;
      break;
    case 0x01:
      v.frequency = value;
      break;
    case 0x02:
      SetHigh(v.start, value);
      break;
    case 0x03:
      SetLow(v.start, value);
      break;
    case 0x04:
      SetHigh(v.end, value);
      break;
    case 0x05:
      SetLow(v.end, value);
      break;
    case 0x06:
      v.ramp_rate = byte;
      break;
    case 0x07:
      v.ramp_start = byte;
      break;
    case 0x08:
      v.ramp_end = byte;
      break;
    case 0x09:
      v.volume = value;
      break;
    case 0x0A:
      SetHigh(v.current, value);
      break;
    case 0x0B:
      SetLow(v.current, value);
      break;
    case 0x0C:
      v.pan = byte & 0x0F;
      break;
    case 0x0D:
      v.ramp_control = uint8_t(byte & 0x7F);
      if (!(byte & kIrqEnable)) v.volume_irq = false;
      v.ramp_wait = 0;
      break;
    case 0x0E: {
      const int n = std::max((byte & 0x1F) + 1, 14);  // fewer than 14 act as 14
      if (n != g.active_voices) {
        g.active_voices = n;
        AudioSetRate(g.source, OutputRate());
      }
      break;
    }
    case 0x41:
      g.dma_control = byte;
      break;
    case 0x42:
      g.dma_address = value;
      break;
    case 0x43:
      g.dram_address = (g.dram_address & 0xF0000) | value;
      break;
    case 0x44:
      g.dram_address = (uint32_t(byte & 0x0F) << 16) | (g.dram_address & 0xFFFF);
      break;
    case 0x45:
      g.timer_control = byte;
      break;
    case 0x46:
      g.timer1 = byte;
      break;
    case 0x47:
      g.timer2 = byte;
      break;
    case 0x49:
      g.sampling_control = byte;
      break;
    case 0x4C:
      if (!(byte & 0x01)) ChipReset();
      g.reset = byte & 0x07;
      break;
    default:
      break;
  }
}

uint8_t IrqSource() {
  for (int i = 0; i < gGf1.active_voices; ++i) {
    Voice& v = gGf1.voices[i];
    if (v.wave_irq || v.volume_irq) {
      uint8_t r = uint8_t(0x20 | i | (v.wave_irq ? 0 : 0x80) | (v.volume_irq ? 0 : 0x40));
      v.wave_irq = v.volume_irq = false;
      return r;
    }
  }
  return 0xE0;  // nothing pending (both bits are active low)
}

uint16_t ReadRegister() {
  Gf1& g = gGf1;
  RenderToNow();
  const Voice& v = Selected();
  auto high = [](uint32_t a) { return uint16_t(a >> 16); };
  auto low = [](uint32_t a) { return uint16_t(a); };
  auto byte = [](unsigned b) { return uint16_t(b << 8); };
  switch (g.register_select) {
    case 0x80:
      return byte(v.control | (v.wave_irq ? kIrqPending : 0));
    case 0x81:
      return v.frequency;
    case 0x82:
      return high(v.start);
    case 0x83:
      return low(v.start);
    case 0x84:
      return high(v.end);
    case 0x85:
      return low(v.end);
    case 0x86:
      return byte(v.ramp_rate);
    case 0x87:
      return byte(v.ramp_start);
    case 0x88:
      return byte(v.ramp_end);
    case 0x89:
      return v.volume;
    case 0x8A:
      return high(v.current);
    case 0x8B:
      return low(v.current);
    case 0x8C:
      return byte(v.pan);
    case 0x8D:
      return byte(v.ramp_control | (v.volume_irq ? kIrqPending : 0));
    case 0x8E:
      return byte(unsigned(g.active_voices - 1) | 0xC0);
    case 0x8F:
      return byte(IrqSource());
    case 0x41:
      return byte(g.dma_control & 0xBF);  // bit 6: DMA terminal count pending, never
    case 0x42:
      return g.dma_address;
    case 0x43:
      return uint16_t(g.dram_address);
    case 0x44:
      return byte(g.dram_address >> 16);
    case 0x45:
      return byte(g.timer_control);
    case 0x49:
      return byte(g.sampling_control & 0xBF);
    case 0x4C:
      return byte(g.reset);
    default:
      return 0xFFFF;
  }
}

uint8_t IrqStatus() {
  uint8_t s = 0;
  for (int i = 0; i < gGf1.active_voices; ++i) {
    if (gGf1.voices[i].wave_irq) s |= 0x20;
    if (gGf1.voices[i].volume_irq) s |= 0x40;
  }
  return s;
}

// ---- Ports --------------------------------------------------------------------

uint8_t PortRead(void*, uint16_t port) {
  Gf1& g = gGf1;
  const uint16_t offset = uint16_t(port - g.base);
  switch (offset) {
    case 0x006:
      RenderToNow();
      return IrqStatus();
    case 0x102:
      return g.voice_select;
    case 0x103:
      return g.register_select;
    case 0x104:
      return uint8_t(ReadRegister());
    case 0x105: {
      return uint8_t(ReadRegister() >> 8);
    }
    case 0x107:
      return g.dram[g.dram_address];
    default:
      return 0xFF;
  }
}

void PortWrite(void*, uint16_t port, uint8_t value) {
  Gf1& g = gGf1;
  const uint16_t offset = uint16_t(port - g.base);
  switch (offset) {
    case 0x000:
      RenderToNow();
      g.mix_control = value;
      break;
    case 0x102:
      g.voice_select = value & 0x1F;
      break;
    case 0x103:
      g.register_select = value;
      break;
    case 0x104:
      g.data_low = value;
      break;
    case 0x105:
      // 16-bit registers take the byte written to 3x4h as their low half.
      WriteRegister(uint16_t((value << 8) | g.data_low));
      break;
    case 0x107:
      g.dram[g.dram_address] = value;
      break;
    default:
      break;
  }
}

uint16_t PortRead16(void*, uint16_t port) {
  if (port == gGf1.base + 0x104) return ReadRegister();
  return uint16_t(PortRead(nullptr, port) | (PortRead(nullptr, uint16_t(port + 1)) << 8));
}

void PortWrite16(void*, uint16_t port, uint16_t value) {
  if (port == gGf1.base + 0x104) {
    gGf1.data_low = uint8_t(value);
    WriteRegister(value);
    return;
  }
  PortWrite(nullptr, port, uint8_t(value));
  PortWrite(nullptr, uint16_t(port + 1), uint8_t(value >> 8));
}

}  // namespace

void Gf1Reset(uint16_t base) {
  static const bool tables = (BuildTables(), true);
  (void)tables;
  gGf1 = Gf1{};
  gGf1.base = base;
  gGf1.source = AudioAddSource("ultrasound", Render, nullptr, OutputRate());
  PortHandlers h{PortRead, PortWrite, nullptr, PortRead16, PortWrite16};
  PortRegister(base, PortHandlers{nullptr, PortWrite, nullptr});  // 2x0h is write-only
  PortRegister(uint16_t(base + 0x006), h);
  for (uint16_t p = 0x102; p <= 0x107; ++p)
    if (p != 0x106) PortRegister(uint16_t(base + p), h);
}

uint8_t Gf1Dram(uint32_t address) {
  return gGf1.dram[address & (kDramSize - 1)];
}

double Gf1OutputRateHz() {
  return OutputRate().hz();
}

int Gf1ActiveVoices() {
  return gGf1.active_voices;
}

Gf1State Gf1GetState() {
  Gf1State s{gGf1.reset, gGf1.mix_control, 0};
  for (int i = 0; i < gGf1.active_voices; ++i)
    if (!(gGf1.voices[size_t(i)].control & (kStopped | kStop))) ++s.running_voices;
  return s;
}

}  // namespace machine
