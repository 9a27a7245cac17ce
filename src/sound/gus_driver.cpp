// The UltraSound driver: GF1 register and memory access through the card's
// ports, detection at 210h-260h, reset, the active voice count, the volume
// table, the sample upload, the voice operations of the player's tick and the
// 50 Hz timer interrupt that chains to the BIOS timer routine at its own
// average rate. Depends on pc_hw (timer, end of interrupt, vectors), the
// run-time's port I/O and the sample and level records.
#include "sound/gus_driver.h"

#include "machine/program_data.h"
#include "machine/runtime.h"
#include "sound/pc_hw.h"

GusPortSet GusPorts{0x210, 0x216, 0x312, 0x313, 0x314, 0x315, 0x317};

bool GusLineOut = true;
uint8_t GusVoices = 14;
uint16_t GusRate = 44100;
uint32_t GusFrequencyConstant = (916363776u / 44100u) * 4u;
GusSampleEntry GusSampleTable[65];
uint16_t GusVolumeTable[65];
uint32_t GusUploadPosition = 0;
uint16_t GusTickAccumulator = 0;

namespace {

FarPtr gTick;
FarPtr gSavedVector;

PROGRAM_DATA(GusPorts, GusLineOut, GusVoices, GusRate, GusFrequencyConstant, GusSampleTable,
             GusVolumeTable, GusUploadPosition, GusTickAccumulator, gTick, gSavedVector);

// ---- Register and memory access -------------------------------------------

void GusWrite8(uint8_t reg, uint8_t value) {
  PortOut(GusPorts.register_select, reg);
  PortOut(GusPorts.data_high, value);
}

void GusWrite16(uint8_t reg, uint16_t value) {
  PortOut(GusPorts.register_select, reg);
  PortOutW(GusPorts.data_word, value);
}

uint8_t GusRead8(uint8_t reg) {
  PortOut(GusPorts.register_select, reg);
  return PortIn(GusPorts.data_high);
}

void GusPoke(uint32_t a, uint8_t value) {
  GusWrite16(0x43, uint16_t(a & 0xFFFF));
  GusWrite8(0x44, uint8_t((a >> 16) & 0xFF));
  PortOut(GusPorts.memory_data, value);
}

uint8_t GusPeek(uint32_t a) {
  GusWrite16(0x43, uint16_t(a & 0xFFFF));
  GusWrite8(0x44, uint8_t((a >> 16) & 0xFF));
  return PortIn(GusPorts.memory_data);
}

void GusDelay() {
  for (int i = 0; i < 12; ++i) PortIn(GusPorts.base);
}

void GusHardReset() {
  GusWrite8(0x4C, 0x00);
  GusDelay();
  GusWrite8(0x4C, 0x01);
  GusDelay();
}

bool GusProbeMemory() {
  GusPoke(0, 0xAA);
  GusPoke(1, 0x55);
  return GusPeek(0) == 0xAA;
}

void GusMovePorts(uint16_t by) {
  for (uint16_t* p :
       {&GusPorts.base, &GusPorts.irq_status, &GusPorts.voice_select, &GusPorts.register_select,
        &GusPorts.data_word, &GusPorts.data_high, &GusPorts.memory_data})
    *p = uint16_t(*p + by);
}

// ---- Voices -----------------------------------------------------------------

void GusVoiceOff(uint8_t v) {
  PortOut(GusPorts.voice_select, v);
  GusWrite8(0x00, 0x03);
  GusWrite8(0x0D, 0x03);
  GusWrite8(0x06, 0x00);
  GusWrite16(0x09, 0x0000);
}

void GusWriteVolume(uint16_t w) {
  GusWrite16(0x09, w);
}

void GusSetPan(uint8_t p) {
  GusWrite8(0x0C, p);
}

// A card address as the two halves of an address register pair: bits 7 and
// up in the high part, bits 0-6 in bits 9-15 of the low part, fraction 0.
uint16_t AddressHigh(int32_t a) {
  return uint16_t(uint32_t(a) >> 7);
}
uint16_t AddressLow(int32_t a) {
  return uint16_t((uint32_t(a) << 9) & 0xFFFF);
}

void GusSetAddresses(int32_t start, int32_t loopStart, int32_t end) {
  if (loopStart < 0) loopStart = start;
  GusWrite16(0x02, AddressHigh(loopStart));
  GusWrite16(0x03, AddressLow(loopStart));
  GusWrite16(0x04, AddressHigh(end));
  GusWrite16(0x05, AddressLow(end));
  GusWrite16(0x0A, AddressHigh(start));
  GusWrite16(0x0B, AddressLow(start));
}

void GusRestartVoice(uint32_t a, uint8_t mode) {
  GusWrite8(0x00, 0x03);
  GusWrite16(0x0A, AddressHigh(int32_t(a)));
  GusWrite16(0x0B, AddressLow(int32_t(a)));
  GusWrite8(0x00, mode);
}

// ---- Volume table and upload -----------------------------------------------

void GusBuildVolumeTable(uint8_t n) {
  for (uint32_t i = 0; i <= 64; ++i) {
    uint32_t v = (i * 16777215u) / (uint32_t{n} * 32u);
    uint32_t e = 15;
    while (!(v & 0x800000) && e > 0) {
      e--;
      v <<= 1;
    }
    // A one-channel song asks for more than full scale in its upper half;
    // those volumes are held at full scale instead of wrapping to 16 bits.
    if (v > 0xFFFFFF) {
      GusVolumeTable[i] = 0xFFF0;
      continue;
    }
    // Kept on purpose: the leading one stays in the mantissa, so only its
    // upper half (80h-FFh) is used.
    GusVolumeTable[i] = uint16_t(((v >> 16) + e * 256) << 4);
  }
}

void GusUploadSample(const int8_t* data, uint32_t a, int32_t loopStart, int32_t length,
                     bool looped) {
  uint8_t fill = 0;
  for (int32_t k = 0; k < length; ++k) {
    GusPoke(a + uint32_t(k), uint8_t(data[k]));
    if (k == loopStart) fill = uint8_t(data[k]);
  }
  if (!looped) fill = uint8_t(data[length - 1]);
  // Fix bytes for the card's interpolation past the end.
  for (uint32_t j = 0; j < 4; ++j) GusPoke(a + uint32_t(length) + j, fill);
}

void GusAddSample(uint8_t s, const int8_t* data, int32_t length, int32_t loopStart,
                  int32_t loopEnd) {
  const auto at = int32_t(GusUploadPosition);
  GusSampleTable[s].start = at;
  GusSampleTable[s].end = loopEnd != 0 ? at + loopEnd : at + length;
  GusSampleTable[s].loop_start = at + loopStart;
  GusUploadSample(data, GusUploadPosition, loopStart, length, loopEnd != 0);
  GusUploadPosition += uint32_t(length) + 4;
}

// ---- Timer tick ------------------------------------------------------------------

// Vector 08h at 50 Hz. Interrupts stay disabled throughout, so the tick and
// every voice operation it calls run without being interrupted.
void GusTimerInterrupt() {
  const uint32_t sum = uint32_t{GusTickAccumulator} + TimerDivisor;
  GusTickAccumulator = uint16_t(sum);
  if (sum > 0xFFFF) {
    // Once per 65536 timer counts: the BIOS routine, which sends its own
    // end of interrupt.
    CallInterruptRoutine(gSavedVector);
  } else {
    PicEoiMaster();
  }
  CallFar(gTick);
}

}  // namespace

bool GusDetect() {
  bool found = false;
  while (!found && GusPorts.base < 0x270) {
    PortOut(GusPorts.base, 0x03);  // line input and output off
    GusHardReset();
    found = GusProbeMemory();
    if (!found) GusMovePorts(0x10);
  }
  if (found && GusLineOut) PortOut(GusPorts.base, 0x00);
  return found;
}

void GusSetVoices(uint8_t n) {
  if (n < 14) n = 14;
  GusVoices = n;
  GusWrite8(0x0E, uint8_t((n - 1) | 0xC0));
  GusRate = uint16_t(617400u / n);
  for (uint8_t v = 0; v < n; ++v) GusVoiceOff(v);
}

void GusReset() {
  GusWrite8(0x41, 0x00);
  GusWrite8(0x45, 0x00);
  GusWrite8(0x49, 0x00);
  GusSetVoices(GusVoices);
  PortIn(GusPorts.irq_status);
  GusRead8(0x41);
  GusRead8(0x49);
  GusRead8(0x8F);
  GusWrite8(0x4C, 0x07);
}

void GusLoadSamples(uint8_t channels, const ChannelLevel levels[], uint8_t sample_count,
                    const SampleRecord samples[]) {
  GusSetVoices(channels);
  for (uint8_t k = 1; k <= channels; ++k) {
    GusSelectVoice(uint8_t(k - 1));
    const ChannelLevel& level = levels[k - 1];
    GusSetPan(level.left > level.right ? 4 : 11);
  }
  GusBuildVolumeTable(channels);
  GusFrequencyConstant = (916363776u / GusRate) * 4u;
  GusUploadPosition = 0;
  for (uint8_t s = 1; s <= sample_count; ++s) {
    const SampleRecord& r = samples[s - 1];
    if (r.data && r.length > 0) GusAddSample(s, r.data, r.length, r.loop_start, r.loop_end);
  }
}

void GusTimerStart(uint16_t rate, FarPtr tick) {
  gTick = tick;
  GetVector(0x08, gSavedVector);
  SetVector(0x08, FarAddress(GusTimerInterrupt, "GusTimerInterrupt"));
  uint16_t r = rate;
  SetTimerRate(r);
}

void GusTimerStop() {
  SetTimerDivisor(0);
  SetVector(0x08, gSavedVector);
}

void GusSelectVoice(uint8_t v) {
  PortOut(GusPorts.voice_select, v);
}

void GusSetVolume(uint8_t x) {
  GusWriteVolume(GusVolumeTable[x]);
}

void GusSetFrequency(uint16_t f) {
  GusWrite16(0x01, f);
}

void GusSetSample(uint8_t s) {
  const GusSampleEntry& e = GusSampleTable[s];
  GusSetAddresses(e.start, e.loop_start, e.end);
}

void GusStartVoice(uint8_t s, uint16_t offset, uint8_t mode) {
  GusRestartVoice(uint32_t(GusSampleTable[s].start) + offset, mode);
}
