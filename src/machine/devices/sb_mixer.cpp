// Sound Blaster mixer chips: register storage with each chip's read-back
// format, the reset (register 00h), the volume laws and the CT1745's
// resource registers. Volumes come up at their maximum, so that the card
// plays what the DSP is given at full scale. Depends on the port bus; the
// DSP it tells of changes is connected by the DSP.
#include "machine/devices/sb_mixer.h"

#include <cmath>

#include "machine/ports.h"

namespace machine {

namespace {

struct Mixer {
  SbMixerChip chip = SbMixerChip::kNone;
  uint16_t base = 0;
  uint8_t index = 0;
  uint8_t reg[256] = {};
};

Mixer gMixer;
SbMixerDspLines gDspLines;  // outlives the mixer's installs: the DSP's wiring

void DspRenderNow() {
  if (gDspLines.render_now) gDspLines.render_now();
}
void DspStereoRestart() {
  if (gDspLines.stereo_restart) gDspLines.stereo_restart();
}

// CT1345: volumes keep the top 3 bits of each nibble; the low bit reads 1.
bool IsCt1345Volume(uint8_t r) {
  return r == 0x04 || r == 0x22 || r == 0x26 || r == 0x28 || r == 0x2E;
}

// CT1745 compatibility registers and their pair of 5-bit registers.
int Ct1745CompatPair(uint8_t r) {
  switch (r) {
    case 0x22:
      return 0x30;  // master
    case 0x04:
      return 0x32;  // voice
    case 0x26:
      return 0x34;  // FM
    case 0x28:
      return 0x36;  // CD
    case 0x2E:
      return 0x38;  // line
    default:
      return -1;
  }
}

void ResetRegisters() {
  uint8_t keep80 = gMixer.reg[0x80], keep81 = gMixer.reg[0x81];
  for (uint8_t& r : gMixer.reg) r = 0;
  if (gMixer.chip == SbMixerChip::kCt1345) {
    gMixer.reg[0x04] = 0xFF;  // voice
    gMixer.reg[0x22] = 0xFF;  // master
    gMixer.reg[0x26] = 0xFF;  // FM
    gMixer.reg[0x28] = 0x11;  // CD
    gMixer.reg[0x2E] = 0x11;  // line
    gMixer.reg[0x0E] = 0x00;  // mono, filter in circuit
  } else {
    for (int r = 0x30; r <= 0x35; ++r) gMixer.reg[r] = 0xF8;  // master, voice, FM at 0 dB
    gMixer.reg[0x3C] = 0x1F;                                  // output switches on
    gMixer.reg[0x3D] = 0x15;
    gMixer.reg[0x3E] = 0x0B;
    for (int r = 0x44; r <= 0x47; ++r) gMixer.reg[r] = 0x80;  // treble, bass flat
    gMixer.reg[0x80] = keep80;
    gMixer.reg[0x81] = keep81;
  }
}

uint8_t ReadData() {
  const uint8_t r = gMixer.index;
  if (gMixer.chip == SbMixerChip::kCt1345) {
    if (IsCt1345Volume(r)) return uint8_t(gMixer.reg[r] | 0x11);
    if (r == 0x0E) return uint8_t(gMixer.reg[r] | 0x11);
    if (r == 0x0A || r == 0x0C) return gMixer.reg[r];
    return 0xFF;
  }
  int pair = Ct1745CompatPair(r);
  if (pair >= 0)
    return uint8_t((gMixer.reg[pair] >> 4 & 0x0F) << 4 | (gMixer.reg[pair + 1] >> 4 & 0x0F));
  if (r == 0x0A) return uint8_t(gMixer.reg[0x3A] >> 5);
  if (r >= 0x30 && r <= 0x47) return gMixer.reg[r];
  if (r == 0x80 || r == 0x81) return gMixer.reg[r];
  if (r == 0x82) return gDspLines.interrupt_status ? gDspLines.interrupt_status() : 0;
  return 0xFF;
}

void WriteData(uint8_t v) {
  const uint8_t r = gMixer.index;
  DspRenderNow();
  if (r == 0x00) {
    ResetRegisters();
    DspStereoRestart();
    return;
  }
  if (gMixer.chip == SbMixerChip::kCt1345) {
    if (IsCt1345Volume(r)) {
      gMixer.reg[r] = uint8_t(v & 0xEE);
    } else if (r == 0x0E) {
      gMixer.reg[r] = uint8_t(v & 0x22);
      DspStereoRestart();
    } else if (r == 0x0A) {
      gMixer.reg[r] = uint8_t(v & 0x06);
    } else if (r == 0x0C) {
      gMixer.reg[r] = uint8_t(v & 0x2E);
    }
    return;
  }
  int pair = Ct1745CompatPair(r);
  if (pair >= 0) {
    // A nibble of 4 dB steps becomes the 5-bit level of 2 dB steps.
    gMixer.reg[pair] = uint8_t(((v >> 4) << 4) | 0x08);
    gMixer.reg[pair + 1] = uint8_t(((v & 0x0F) << 4) | 0x08);
    return;
  }
  if (r >= 0x30 && r <= 0x47) {
    gMixer.reg[r] = v;
    return;
  }
  if (r == 0x80) {
    static constexpr uint8_t kLines[4] = {2, 5, 7, 10};
    for (int b = 0; b < 4; ++b)
      if (v & (1 << b)) {
        gMixer.reg[0x80] = uint8_t(1 << b);
        if (gDspLines.select_irq) gDspLines.select_irq(kLines[b]);
        break;
      }
    return;
  }
  if (r == 0x81) {
    int dma8 = (v & 0x01) ? 0 : (v & 0x02) ? 1 : (v & 0x08) ? 3 : -1;
    int dma16 = (v & 0x20) ? 5 : (v & 0x40) ? 6 : (v & 0x80) ? 7 : 0;
    if (dma8 < 0) return;
    gMixer.reg[0x81] = uint8_t((1 << dma8) | (dma16 ? 1 << dma16 : 0));
    if (gDspLines.select_dma) gDspLines.select_dma(uint8_t(dma8), uint8_t(dma16));
  }
}

uint8_t PortRead(void*, uint16_t port) {
  if ((port & 0x0F) == 0x04) return gMixer.index;
  return ReadData();
}

void PortWrite(void*, uint16_t port, uint8_t v) {
  if ((port & 0x0F) == 0x04)
    gMixer.index = v;
  else
    WriteData(v);
}

float DbToGain(double db) {
  return float(std::pow(10.0, db / 20.0));
}

}  // namespace

void SbMixerInstall(SbMixerChip chip, uint16_t base, uint8_t irq, uint8_t dma8, uint8_t dma16) {
  gMixer = Mixer{};
  gMixer.chip = chip;
  gMixer.base = base;
  if (chip == SbMixerChip::kNone) return;
  if (chip == SbMixerChip::kCt1745) {
    gMixer.reg[0x80] = irq == 2 ? 0x01 : irq == 5 ? 0x02 : irq == 7 ? 0x04 : irq == 10 ? 0x08 : 0;
    gMixer.reg[0x81] = uint8_t((dma8 <= 3 ? 1 << dma8 : 0) | (dma16 >= 5 ? 1 << dma16 : 0));
  }
  ResetRegisters();
  PortHandlers h{PortRead, PortWrite, nullptr};
  PortRegister(uint16_t(base + 4), h);
  PortRegister(uint16_t(base + 5), h);
}

void SbMixerRemove() {
  gMixer = Mixer{};
}

void SbMixerConnectDsp(const SbMixerDspLines& lines) {
  gDspLines = lines;
}

bool SbMixerStereo() {
  return gMixer.chip == SbMixerChip::kCt1345 && (gMixer.reg[0x0E] & 0x02) != 0;
}

bool SbMixerHasOutputFilter() {
  return gMixer.chip == SbMixerChip::kCt1345;
}

bool SbMixerOutputFilter() {
  return gMixer.chip == SbMixerChip::kCt1345 && (gMixer.reg[0x0E] & 0x20) == 0;
}

void SbMixerVoiceGain(float* left, float* right) {
  switch (gMixer.chip) {
    case SbMixerChip::kNone:
      *left = *right = 1.0f;
      return;
    case SbMixerChip::kCt1345: {
      // Nibbles of 4 dB steps, 15 (the stored 3 bits and the low 1) at 0 dB.
      auto nib = [](uint8_t v, int shift) { return ((v >> shift) & 0x0E) | 1; };
      const uint8_t m = gMixer.reg[0x22], vo = gMixer.reg[0x04];
      *left = DbToGain(4.0 * (nib(m, 4) - 15) + 4.0 * (nib(vo, 4) - 15));
      *right = DbToGain(4.0 * (nib(m, 0) - 15) + 4.0 * (nib(vo, 0) - 15));
      return;
    }
    case SbMixerChip::kCt1745: {
      // 5-bit levels in bits 7-3, 2 dB steps, 31 at 0 dB; the output
      // switches of 3Ch do not concern the voice.
      auto lvl = [](uint8_t v) { return 2.0 * ((v >> 3) - 31); };
      *left = DbToGain(lvl(gMixer.reg[0x30]) + lvl(gMixer.reg[0x32]));
      *right = DbToGain(lvl(gMixer.reg[0x31]) + lvl(gMixer.reg[0x33]));
      return;
    }
  }
}

uint8_t SbMixerRegister(uint8_t index) {
  uint8_t saved = gMixer.index;
  gMixer.index = index;
  uint8_t v = ReadData();
  gMixer.index = saved;
  return v;
}

}  // namespace machine
