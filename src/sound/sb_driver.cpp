// The Sound Blaster driver: DSP reset and version, the IRQ and DMA probe,
// the start sequences of each DSP generation, the block interrupt and the
// stop. Depends on the PC hardware helpers (pc_hw.h) and the run-time.
#include "sound/sb_driver.h"

#include "machine/program_data.h"
#include "machine/runtime.h"
#include "sound/pc_hw.h"

namespace {

// Finds a DSP by resetting it at one base after another, learns its version, IRQ and DMA channel,
// then streams a ring buffer through it. Detection must come first, since the start, interrupt and
// stop routines choose their commands, ports and channels from the globals it fills. During
// playback the DMA controller loops over the whole buffer while the DSP counts half of it, so each
// interrupt marks one finished half.
constexpr uint8_t kDspResetAnswer = 0xAA;
constexpr uint8_t kProbeDmaChannels[3] = {0, 1, 3};

// The vectors of the IRQ probe, in order, with their routines.
constexpr uint8_t kProbeVectors[5] = {0x0A, 0x0B, 0x0D, 0x0F, 0x72};
FarPtr gProbeSaved[5];

FarPtr gSavedVector;
FarPtr gHandler;

// Falls back to the 8-bit channel when no 16-bit channel is set. Start and stop both call this, so
// the format flags must not change while a transfer runs.
uint8_t TransferChannel() {
  return Sb16Bit && SbDma16 > 0 ? SbDma16 : SbDma8;
}

void MovePorts(uint16_t by) {
  SbPorts.base = uint16_t(SbPorts.base + by);
  SbPorts.mixer_address = uint16_t(SbPorts.mixer_address + by);
  SbPorts.mixer_data = uint16_t(SbPorts.mixer_data + by);
  SbPorts.reset = uint16_t(SbPorts.reset + by);
  SbPorts.read_data = uint16_t(SbPorts.read_data + by);
  SbPorts.write = uint16_t(SbPorts.write + by);
  SbPorts.read_status = uint16_t(SbPorts.read_status + by);
}

// The reset protocol: the bit high for a while, then low, and the DSP's
// answer (AAh when a DSP is there).
uint8_t ResetDsp() {
  PortOut(SbPorts.reset, 1);
  Delay(1);
  PortOut(SbPorts.reset, 0);
  const uint8_t answer = SbReadDsp();
  return SbReadTimedOut ? 0 : answer;
}

// Whether SbStartTransfer put the DSP in high-speed mode (90h), where a DSP
// before the SB16 takes no command until it is reset.
bool LocksInHighSpeed() {
  return DspMajor == 3 || (DspMajor == 2 && DspMinor != 0);
}

// Command 14h plays a single block and takes the length minus one, low byte first.
void SendBlock14() {
  SbWriteDsp(0x14);
  SbWriteDsp(uint8_t(SbBlockLength));
  SbWriteDsp(uint8_t(SbBlockLength >> 8));
}

}  // namespace

SbPortSet SbPorts{0x210, 0x214, 0x215, 0x216, 0x21A, 0x21C, 0x21E};
uint8_t DspMajor = 0;
uint8_t DspMinor = 0;
uint8_t SbIrq = 0;
uint8_t SbDma8 = 0;
uint8_t SbDma16 = 0;
bool SbStereo = false;
bool Sb16Bit = false;
uint8_t SbTimeConstant = 0;
uint16_t SbBlockLength = 0;
uint8_t SbVector = 0;
bool SbReadTimedOut = false;

PROGRAM_DATA(SbPorts, DspMajor, DspMinor, SbIrq, SbDma8, SbDma16, SbStereo, Sb16Bit, SbTimeConstant,
             SbBlockLength, SbVector, SbReadTimedOut, gProbeSaved, gSavedVector, gHandler);

uint8_t SbReadDsp() {
  // Assumed until a byte arrives; callers must check this flag, because 0 can also be a real
  // answer.
  SbReadTimedOut = true;
  uint8_t result = 0;  // undefined when the time-out runs out
  for (uint32_t i = 0; i < 65535; ++i) {
    if (PortIn(SbPorts.read_status) & 0x80) {
      result = PortIn(SbPorts.read_data);
      SbReadTimedOut = false;
      break;
    }
  }
  return result;
}

void SbWriteDsp(uint8_t value) {
  for (uint32_t i = 0; i < 65535; ++i) {
    if ((PortIn(SbPorts.write) & 0x80) == 0) {
      PortOut(SbPorts.write, value);
      return;
    }
  }
}

uint8_t SbMixerRead(uint8_t r) {
  PortOut(SbPorts.mixer_address, r);
  return PortIn(SbPorts.mixer_data);
}

void SbMixerWrite(uint8_t r, uint8_t v) {
  PortOut(SbPorts.mixer_address, r);
  PortOut(SbPorts.mixer_data, v);
}

uint8_t SbMixerIrq() {
  const uint8_t v = SbMixerRead(0x80);
  if (v & 0x01) return 2;
  if (v & 0x02) return 5;
  if (v & 0x04) return 7;
  if (v & 0x08) return 10;
  return 0;
}

void SbMixerDma() {
  const uint8_t v = SbMixerRead(0x81);
  // A value of 22h gives channels 1 and 5. Here 0 is also a real channel number, whereas 0 for the
  // 16-bit channel means none.
  SbDma8 = (v & 0x01) ? 0 : (v & 0x02) ? 1 : (v & 0x08) ? 3 : 0;
  SbDma16 = (v & 0x20) ? 5 : (v & 0x40) ? 6 : (v & 0x80) ? 7 : 0;
}

void SbProbeInterrupt2() {
  SbIrq = 2;
  PicEoiMaster();
}
void SbProbeInterrupt3() {
  SbIrq = 3;
  PicEoiMaster();
}
void SbProbeInterrupt5() {
  SbIrq = 5;
  PicEoiMaster();
}
void SbProbeInterrupt7() {
  SbIrq = 7;
  PicEoiMaster();
}
void SbProbeInterrupt10() {
  SbIrq = 10;
  PicEoiSlave();
  PicEoiMaster();
}

void SbFindIrqDma() {
  if (DspMajor >= 4) {
    SbIrq = SbMixerIrq();
    SbMixerDma();
    return;
  }
  SbDma16 = 0;
  // Must be cleared before the probe, whose loop takes any nonzero value as the sign that an
  // interrupt came.
  SbIrq = 0;
  const FarPtr probes[5] = {
      FarAddress(SbProbeInterrupt2, "SbProbeInterrupt2"),
      FarAddress(SbProbeInterrupt3, "SbProbeInterrupt3"),
      FarAddress(SbProbeInterrupt5, "SbProbeInterrupt5"),
      FarAddress(SbProbeInterrupt7, "SbProbeInterrupt7"),
      FarAddress(SbProbeInterrupt10, "SbProbeInterrupt10"),
  };
  for (int i = 0; i < 5; ++i) {
    GetVector(kProbeVectors[i], gProbeSaved[i]);
    SetVector(kProbeVectors[i], probes[i]);
  }
  DisableInterrupts();
  const uint8_t master = PortIn(0x21);
  const uint8_t slave = PortIn(0xA1);
  PortOut(0x21, uint8_t(master & 0x53));  // unmask lines 2, 3, 5, 7
  PortOut(0xA1, uint8_t(slave & 0xFB));   // unmask line 10
  EnableInterrupts();

  const FarPtr silence = GetMem(1);
  // 80h is the midpoint of unsigned 8-bit sound, so the probe byte is silent.
  PokeB(silence.seg, silence.off, 0x80);
  SbWriteDsp(0x40);
  SbWriteDsp(0xCE);  // 20000 Hz
  SbWriteDsp(0x14);  // one byte, single cycle
  SbWriteDsp(0x00);
  SbWriteDsp(0x00);
  // The DSP command is already waiting for its byte, and only the channel wired to the card can
  // deliver it. The interrupt that follows sets SbIrq, which identifies line and channel together.
  // If none comes, SbIrq stays 0 and SbDma8 is left at 3.
  for (uint8_t channel : kProbeDmaChannels) {
    SbDma8 = channel;
    DmaProgram(channel, silence, 1, false, true);
    Delay(1);
    DmaMask(channel);
    if (SbIrq != 0) break;
  }
  SbReadDsp();  // the status poll acknowledges the DSP's interrupt

  DisableInterrupts();
  PortOut(0x21, master);
  PortOut(0xA1, slave);
  EnableInterrupts();
  for (int i = 0; i < 5; ++i) SetVector(kProbeVectors[i], gProbeSaved[i]);
  FreeMem(silence, 1);
}

bool SbDetect() {
  PicEoiSlave();
  PicEoiMaster();
  uint8_t answer;
  do {
    answer = ResetDsp();
    if (answer != kDspResetAnswer) MovePorts(0x10);
  } while (answer != kDspResetAnswer && SbPorts.base != 0x290);
  if (SbPorts.base == 0x290) return false;
  SbWriteDsp(0xE1);
  DspMajor = SbReadDsp();
  DspMinor = SbReadDsp();
  SbWriteDsp(0xD3);  // speaker off
  SbFindIrqDma();
  return true;
}

void SbStartTransfer() {
  const auto low = uint8_t(SbBlockLength);
  const auto high = uint8_t(SbBlockLength >> 8);
  switch (DspMajor) {
    case 1:
      SendBlock14();
      return;
    case 2:
      SbWriteDsp(0x48);
      SbWriteDsp(low);
      SbWriteDsp(high);
      // Both commands repeat the block set by 48h without being sent again; 90h is the high-speed
      // form.
      SbWriteDsp(DspMinor == 0 ? 0x1C : 0x90);
      return;
    case 3:
      if (SbStereo) SbMixerWrite(0x0E, uint8_t(SbMixerRead(0x0E) | 0x02));
      SbWriteDsp(0x48);
      SbWriteDsp(low);
      SbWriteDsp(high);
      SbWriteDsp(0x90);
      return;
    default: {
      uint8_t command, mode;
      uint16_t count;
      if (Sb16Bit) {
        command = 0xB6;
        mode = 0x10;
        // The 16-bit command counts samples, not bytes: a half of 1024 bytes has SbBlockLength
        // 1023 and gives 511.
        count = uint16_t(((SbBlockLength + 1) >> 1) - 1);
      } else {
        command = 0xC6;
        mode = 0x00;
        count = SbBlockLength;
      }
      if (SbStereo) mode = uint8_t(mode + 0x20);
      SbWriteDsp(command);
      SbWriteDsp(mode);
      SbWriteDsp(uint8_t(count));
      SbWriteDsp(uint8_t(count >> 8));
      return;
    }
  }
}

void SbInterrupt() {
  // Version 1 stops after each block, so the next one is started before the handler runs; later
  // versions continue by themselves.
  if (DspMajor == 1) SendBlock14();
  // Reading the status port acknowledges the card's interrupt; 16-bit transfers use the port after
  // it.
  PortIn(Sb16Bit ? uint16_t(SbPorts.read_status + 1) : SbPorts.read_status);
  if (SbIrq > 7) PicEoiSlave();
  PicEoiMaster();
  EnableInterrupts();
  CallFar(gHandler);
}

void SbStart(FarPtr buffer, uint16_t halfLength, uint16_t& rate, FarPtr handler) {
  SbBlockLength = uint16_t(halfLength - 1);
  gHandler = handler;
  // The time constant counts bytes of both channels here, so the rate written back is doubled too.
  if (SbStereo && DspMajor == 3) rate = uint16_t(rate * 2);
  // A rate of 22050 gives 256 - 45 = 211, and comes back as 1000000 / 45 = 22222.
  SbTimeConstant = uint8_t((256 - 1000000 / rate) & 0xFF);
  rate = uint16_t(1000000 / (256 - SbTimeConstant));
  SbWriteDsp(0x40);
  SbWriteDsp(SbTimeConstant);
  // IRQ 5 maps to vector 0Dh and IRQ 10 to 72h.
  SbVector = uint8_t(SbIrq < 8 ? SbIrq + 8 : SbIrq + 0x68);
  GetVector(SbVector, gSavedVector);
  SetVector(SbVector, FarAddress(SbInterrupt, "SbInterrupt"));
  // Kept on purpose: IRQ 2 means master line 2 and vector 0Ah (an AT's card
  // raises line 9, via INT 71h).
  IrqEnable(SbIrq);
  DmaProgram(TransferChannel(), buffer, uint16_t(2 * halfLength), true, true);
  SbWriteDsp(0xD1);  // speaker on
  SbStartTransfer();
}

void SbStop() {
  // Replaces a fault: D5h pauses 16-bit DMA (D0h only 8-bit); a DSP locked
  // in high speed takes neither.
  if (!LocksInHighSpeed()) SbWriteDsp(DspMajor >= 4 && Sb16Bit ? 0xD5 : 0xD0);
  // Replaces a fault: on IRQ 2 leave master line 2 alone: it is the cascade to the whole slave.
  if (SbIrq != 2) IrqDisable(SbIrq);
  SetVector(SbVector, gSavedVector);
  DmaMask(TransferChannel());
  // Replaces a fault: a reset disarms the paused transfer and ends
  // high-speed mode, as detection left it.
  ResetDsp();
  SbWriteDsp(0xD3);  // speaker off
  if (SbStereo && DspMajor == 3) SbMixerWrite(0x0E, uint8_t(SbMixerRead(0x0E) & 0xFD));
}
