// The UltraSound driver against the emulated GF1: detection, voice count,
// the sample upload layout, addresses, the volume table and the timer tick
// that chains to the BIOS.
#include "sound/gus_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "machine/bios.h"
#include "machine/clock.h"
#include "machine/devices/gf1.h"
#include "machine/devices/pit.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/runtime.h"
#include "sound/pc_hw.h"
#include "sound/sample_record.h"
#include "support/sound_test_util.h"

namespace {

// The base fixes the ports the tests expect: the voice and register ports lie 100h above it, so
// 240h gives 342h to 345h and 220h gives 322h to 325h.
machine::MachineConfig GusMachine(uint16_t base) {
  machine::MachineConfig c;
  c.sound.name = "gus";
  c.sound.gus_base = base;
  return c;
}

TEST(GusDriver, DetectionFindsTheCardAt220hOnTheSecondPass) {
  machine::ProgramLoad(GusMachine(0x220));
  machine::PortLogStart();
  ASSERT_TRUE(GusDetect());
  machine::PortLogStop();
  EXPECT_EQ(GusPorts.base, 0x220);
  // The ports are the base plus fixed offsets: 6 for the interrupt status, 102h for the voice
  // select, up to 107h for the memory data.
  EXPECT_EQ(GusPorts.irq_status, 0x226);
  EXPECT_EQ(GusPorts.voice_select, 0x322);
  EXPECT_EQ(GusPorts.register_select, 0x323);
  EXPECT_EQ(GusPorts.data_word, 0x324);
  EXPECT_EQ(GusPorts.data_high, 0x325);
  EXPECT_EQ(GusPorts.memory_data, 0x327);

  const std::vector<PortWrite> w = LoggedWrites();
  // First pass at 210h, where nothing answers: mix control, then the hard
  // reset (4Ch := 0, twelve delay reads, 4Ch := 1, twelve reads) and the probe.
  const std::vector<PortWrite> first = {{0x210, 0x03}, {0x313, 0x4C}, {0x315, 0x00},
                                        {0x313, 0x4C}, {0x315, 0x01}, {0x313, 0x43}};
  ASSERT_GE(w.size(), first.size());
  // Only the start of the log is compared, as the writes of the 220h pass follow it.
  EXPECT_TRUE(std::equal(first.begin(), first.end(), w.begin()));
  EXPECT_TRUE(std::find(w.begin(), w.end(), PortWrite{0x220, 0x03}) != w.end());
  EXPECT_EQ(w.back(), (PortWrite{0x220, 0x00}));  // line output on
  // The delay reads the base port twelve times after each reset write.
  const std::vector<PortAccess> a = LoggedAccesses();
  // Two reset writes with twelve reads each make 24; FFh is what a port reads with no card behind
  // it. An exact count also rules out a stray extra read with that answer.
  EXPECT_EQ(std::count(a.begin(), a.end(), PortAccess{0x210, 0xFF, false}), 24);
}

TEST(GusDriver, DetectionWithoutACardGivesUpAfter260h) {
  machine::ProgramLoad(machine::MachineConfig{});
  machine::PortLogStart();
  EXPECT_FALSE(GusDetect());
  machine::PortLogStop();
  // After a failure the base has already stepped past the last address tried, so it names no card
  // and the other ports must not be used.
  EXPECT_EQ(GusPorts.base, 0x270);
  std::vector<uint16_t> mix;
  // The mask drops the middle digit, so 210h to 260h all become 200h and pass, while 313h becomes
  // 303h and is left out. One mix control write per pass remains, in the order of the search.
  for (const PortWrite& w : LoggedWrites())
    if ((w.port & 0xF0F) == 0x200) mix.push_back(w.port);
  EXPECT_EQ(mix, (std::vector<uint16_t>{0x210, 0x220, 0x230, 0x240, 0x250, 0x260}));
}

// Reads a voice register the way the chip answers it (8-bit through 3x5h,
// 16-bit through the data word).
uint8_t VoiceRead8(uint8_t voice, uint8_t reg) {
  // Reading moves the card's voice and register selection, so a test has to select its voice again
  // before it calls a driver routine that works on the current voice.
  PortOut(GusPorts.voice_select, voice);
  PortOut(GusPorts.register_select, reg);
  return PortIn(GusPorts.data_high);
}
// A register is read back at its write number plus 80h: the volume written through 09h comes back
// from 89h, the current address written through 0Ah and 0Bh from 8Ah and 8Bh.
uint16_t VoiceRead16(uint8_t voice, uint8_t reg) {
  PortOut(GusPorts.voice_select, voice);
  PortOut(GusPorts.register_select, reg);
  return PortInW(GusPorts.data_word);
}

// Each test starts from a freshly loaded machine with the card at 240h. Detection must come before
// the reset because it fills in the port numbers that the later routines and the read helpers use.
class GusCard : public ::testing::Test {
 protected:
  void SetUp() override {
    machine::ProgramLoad(GusMachine(0x240));
    ASSERT_TRUE(GusDetect());
    GusReset();
  }
};

TEST_F(GusCard, SetVoicesFourActivatesFourteenStoppedSilentVoices) {
  // Leave a voice playing loud to see it stopped.
  GusSelectVoice(13);
  // Control value 08h has both stop bits (03h) clear and the loop bit set, so the voice would go
  // on running unless something stops it.
  PortOut(GusPorts.register_select, 0x00);
  PortOut(GusPorts.data_high, 0x08);
  machine::PortLogStart();
  GusSetVoices(4);
  machine::PortLogStop();
  // A request for four voices still yields 14, the smallest number the chip runs, and with it the
  // full rate of 44100 Hz.
  EXPECT_EQ(GusVoices, 14);
  EXPECT_EQ(GusRate, 44100);
  const std::vector<PortWrite> w = LoggedWrites();
  // Two writes set the voice count, then each of the 14 voices takes nine: 128 in all.
  ASSERT_EQ(w.size(), 2u + 14u * 9u);
  EXPECT_EQ(w[0], (PortWrite{0x343, 0x0E}));
  // The register takes the voice count less one with the top two bits set: 14 - 1 = 0Dh, and C0h +
  // 0Dh = CDh.
  EXPECT_EQ(w[1], (PortWrite{0x345, 0xCD}));
  for (uint8_t v = 0; v < 14; ++v) {
    SCOPED_TRACE(int(v));
    // For one voice: select it, stop the voice, stop its volume ramp, clear the ramp rate and set
    // the volume to zero. In a PortWrite, a third field of true marks a 16-bit write.
    const std::vector<PortWrite> off = {{0x342, v},    {0x343, 0x00}, {0x345, 0x03},
                                        {0x343, 0x0D}, {0x345, 0x03}, {0x343, 0x06},
                                        {0x345, 0x00}, {0x343, 0x09}, {0x344, 0x0000, true}};
    // Voice v's block begins after the two count writes: voice 13 starts at entry 119 and ends
    // with the last entry, 127.
    EXPECT_TRUE(std::equal(off.begin(), off.end(), w.begin() + 2 + 9 * v));
    EXPECT_EQ(VoiceRead8(v, 0x80) & 0x03, 0x03);
    EXPECT_EQ(VoiceRead16(v, 0x89), 0);
  }
  EXPECT_EQ(machine::Gf1ActiveVoices(), 14);
  EXPECT_DOUBLE_EQ(machine::Gf1OutputRateHz(), 44100.0);
  // Twenty voices: 30870 Hz on both sides.
  GusSetVoices(20);
  // The chip shares its time among the voices, so the rate falls as they grow: 44100 x 14 / 20 =
  // 30870.
  EXPECT_EQ(GusRate, 30870);
  EXPECT_EQ(machine::Gf1ActiveVoices(), 20);
}

TEST_F(GusCard, ResetReadsTheStatusAndStartsTheCard) {
  machine::PortLogStart();
  GusReset();
  machine::PortLogStop();
  const std::vector<PortAccess> a = LoggedAccesses();
  // Here the third field tells the direction, true for a write and false for a read, so reads and
  // writes are checked in one sequence.
  const std::vector<PortAccess> head = {{0x343, 0x41, true}, {0x345, 0x00, true},
                                        {0x343, 0x45, true}, {0x345, 0x00, true},
                                        {0x343, 0x49, true}, {0x345, 0x00, true}};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), a.begin()));
  // The tail is matched from the end of the log, and what lies between head and tail is not
  // compared. The interrupt sources are read before the last write, 07h to 4Ch, sets the card
  // running with its DAC on.
  const std::vector<PortAccess> tail = {
      {0x246, 0x00, false}, {0x343, 0x41, true},  {0x345, 0x00, false},
      {0x343, 0x49, true},  {0x345, 0x00, false}, {0x343, 0x8F, true},
      {0x345, 0xE0, false}, {0x343, 0x4C, true},  {0x345, 0x07, true}};
  ASSERT_GE(a.size(), tail.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), a.end() - long(tail.size())));
}

// What the upload takes of a song: four channels (left, right, right, left)
// and the given samples, their bytes in the heap.
struct TestSong {
  explicit TestSong(std::vector<SampleRecord> samples) : records(std::move(samples)) {
    for (int k = 0; k < 4; ++k)
      levels[k] = (k == 0 || k == 3) ? ChannelLevel{64, 0} : ChannelLevel{0, 64};
  }
  // Records count from 0 but the driver's samples from 1: records[0] becomes GusSampleTable[1]. An
  // empty list still builds the volume table.
  void Load() const { GusLoadSamples(channels, levels, uint8_t(records.size()), records.data()); }
  uint8_t channels = 4;
  ChannelLevel levels[4];
  std::vector<SampleRecord> records;
};

int8_t* HeapBytes(int32_t n, int seed) {
  FarPtr p = GetMem(uint32_t(n));
  auto* d = reinterpret_cast<int8_t*>(machine::MemPtr(p));
  // Because 7 is odd, the pattern repeats only after 128 bytes, so a sample placed a few bytes off
  // fails the comparison.
  for (int32_t i = 0; i < n; ++i) d[i] = int8_t((i * 7 + seed) & 0x7F);
  return d;
}

TEST_F(GusCard, UploadPlacesSamplesWithFourFixBytesEach) {
  int8_t* a = HeapBytes(1000, 1);
  int8_t* b = HeapBytes(500, 2);
  // The fields are data, length, loop start, loop end and volume. The first sample loops from 200
  // to its end; the third has loop end 0 and plays once.
  TestSong t({{a, 1000, 200, 1000, 64}, {nullptr, 0, 0, 0, 0}, {b, 500, 0, 0, 64}});
  GusSampleTable[2] = {111, 222, 333};  // an empty slot keeps its entry
  t.Load();

  EXPECT_EQ(GusSampleTable[1].start, 0);
  EXPECT_EQ(GusSampleTable[1].end, 1000);
  EXPECT_EQ(GusSampleTable[1].loop_start, 200);
  EXPECT_EQ(GusSampleTable[2].start, 111);
  // The empty second sample takes no card memory: 1000 bytes and 4 fix bytes put the third at
  // 1004, and 1504 + 4 leaves the position at 1508.
  EXPECT_EQ(GusSampleTable[3].start, 1004);
  EXPECT_EQ(GusSampleTable[3].end, 1504);
  EXPECT_EQ(GusSampleTable[3].loop_start, 1004);
  EXPECT_EQ(GusUploadPosition, 1508u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(machine::Gf1Dram(uint32_t(i)), uint8_t(a[i])) << i;
  // The chip interpolates towards the next byte, so the fix bytes continue the sound past the end:
  // the byte at the loop start for a looped sample, the last byte for a one-shot.
  for (int j = 0; j < 4; ++j) EXPECT_EQ(machine::Gf1Dram(uint32_t(1000 + j)), uint8_t(a[200]));
  for (int i = 0; i < 500; ++i) ASSERT_EQ(machine::Gf1Dram(uint32_t(1004 + i)), uint8_t(b[i]));
  for (int j = 0; j < 4; ++j) EXPECT_EQ(machine::Gf1Dram(uint32_t(1504 + j)), uint8_t(b[499]));

  // Pans from the channel levels: voices 0 and 3 left (4), 1 and 2 right (11).
  EXPECT_EQ(VoiceRead8(0, 0x8C), 4);
  EXPECT_EQ(VoiceRead8(1, 0x8C), 11);
  EXPECT_EQ(VoiceRead8(2, 0x8C), 11);
  EXPECT_EQ(VoiceRead8(3, 0x8C), 4);
  EXPECT_EQ(GusFrequencyConstant, 83116u);
  // The division gives a frequency control, where 1024 is one sample per frame: 194 / 1024 x 44100
  // is about 8355 samples a second.
  EXPECT_EQ(GusFrequencyConstant / 428, 194u);

  // The second sample's addresses: start 1004 is 0007h / D800h.
  GusSelectVoice(1);
  machine::PortLogStart();
  GusSetSample(3);
  machine::PortLogStop();
  // The high word is the address shifted right by 7, the low word its lower 7 bits shifted left by
  // 9. For 1004 that is 7 and 108 x 512 = D800h; the end, 1504, gives 11 and 96 x 512 = C000h.
  // Loop start, end and current address are written in that order.
  EXPECT_EQ(LoggedWrites(), (std::vector<PortWrite>{{0x343, 0x02},
                                                    {0x344, 0x0007, true},
                                                    {0x343, 0x03},
                                                    {0x344, 0xD800, true},
                                                    {0x343, 0x04},
                                                    {0x344, 0x000B, true},
                                                    {0x343, 0x05},
                                                    {0x344, 0xC000, true},
                                                    {0x343, 0x0A},
                                                    {0x344, 0x0007, true},
                                                    {0x343, 0x0B},
                                                    {0x344, 0xD800, true}}));
  EXPECT_EQ(VoiceRead16(1, 0x8A), 0x0007);
  EXPECT_EQ(VoiceRead16(1, 0x8B), 0xD800);

  // Starting it 10 bytes in: stop, current address, then the mode.
  GusSelectVoice(1);
  machine::PortLogStart();
  GusStartVoice(3, 10, 0x08);
  machine::PortLogStop();
  // The voice is stopped before its address moves and the mode comes last, so it never plays from
  // a half-written address. 1004 + 10 = 1014 keeps the high word 7; the low word is 118 x 512 =
  // EC00h.
  EXPECT_EQ(LoggedWrites(), (std::vector<PortWrite>{{0x343, 0x00},
                                                    {0x345, 0x03},
                                                    {0x343, 0x0A},
                                                    {0x344, 0x0007, true},
                                                    {0x343, 0x0B},
                                                    {0x344, 0xEC00, true},
                                                    {0x343, 0x00},
                                                    {0x345, 0x08}}));
}

TEST_F(GusCard, VolumeTableForFourChannels) {
  TestSong t({});
  t.Load();
  // The first digit is the exponent, one step per doubling: 16, 32 and 64 give CFF0h, DFF0h and
  // EFF0h. The next two are the volume doubled until it lies in 129 to 256, less one: 33 x 4 - 1 =
  // 83h gives E830h, and 5 x 32 - 1 = 9Fh gives B9F0h.
  const uint16_t expected[65] = {
      0x0000, 0x8FF0, 0x9FF0, 0xABF0, 0xAFF0, 0xB9F0, 0xBBF0, 0xBDF0, 0xBFF0, 0xC8F0, 0xC9F0,
      0xCAF0, 0xCBF0, 0xCCF0, 0xCDF0, 0xCEF0, 0xCFF0, 0xD870, 0xD8F0, 0xD970, 0xD9F0, 0xDA70,
      0xDAF0, 0xDB70, 0xDBF0, 0xDC70, 0xDCF0, 0xDD70, 0xDDF0, 0xDE70, 0xDEF0, 0xDF70, 0xDFF0,
      0xE830, 0xE870, 0xE8B0, 0xE8F0, 0xE930, 0xE970, 0xE9B0, 0xE9F0, 0xEA30, 0xEA70, 0xEAB0,
      0xEAF0, 0xEB30, 0xEB70, 0xEBB0, 0xEBF0, 0xEC30, 0xEC70, 0xECB0, 0xECF0, 0xED30, 0xED70,
      0xEDB0, 0xEDF0, 0xEE30, 0xEE70, 0xEEB0, 0xEEF0, 0xEF30, 0xEF70, 0xEFB0, 0xEFF0};
  for (int i = 0; i <= 64; ++i) EXPECT_EQ(GusVolumeTable[i], expected[i]) << i;

  GusSelectVoice(2);
  machine::PortLogStart();
  GusSetVolume(64);
  GusSetVolume(0);
  machine::PortLogStop();
  EXPECT_EQ(LoggedWrites(),
            (std::vector<PortWrite>{
                {0x343, 0x09}, {0x344, 0xEFF0, true}, {0x343, 0x09}, {0x344, 0x0000, true}}));
}

TEST_F(GusCard, VolumeTableOfAOneChannelSongHoldsAtFullScale) {
  TestSong t({});
  t.channels = 1;
  t.Load();
  // With one channel instead of four, volume 32 moves up two exponent steps, from DFF0h to FFF0h.
  // That is the top of the range, so louder volumes must stay there rather than wrap.
  EXPECT_EQ(GusVolumeTable[32], 0xFFF0);
  EXPECT_EQ(GusVolumeTable[64], 0xFFF0);
  EXPECT_LT(GusVolumeTable[31], 0xFFF0);
}

// The tick records whether the BIOS counted a tick since the last one.
std::vector<uint32_t> gBiosAtTick;
void RecordTick() {
  gBiosAtTick.push_back(machine::BiosTicks());
}

TEST_F(GusCard, TimerTickChainsToTheBiosWhenTheSumWraps) {
  gBiosAtTick.clear();
  // The accumulator is a driver global that can hold a remainder from an earlier run; the tick
  // numbers expected below hold only from zero.
  GusTickAccumulator = 0;
  FarPtr bios;
  GetVector(0x08, bios);
  const uint32_t start = machine::BiosTicks();
  GusTimerStart(50, FarAddress(RecordTick, "RecordTick"));
  EXPECT_EQ(TimerDivisor, 23863);
  EXPECT_EQ(machine::PitReload(0), 23863u);
  // Twelve ticks of 20 ms, with 1 ms more so that the twelfth is surely in.
  machine::SpendTime(12 * 20 * machine::kPsPerMs + machine::kPsPerMs);
  ASSERT_GE(gBiosAtTick.size(), 12u);
  std::vector<int> chained;
  uint32_t last = start;
  for (size_t i = 0; i < 12; ++i) {
    if (gBiosAtTick[i] != last) chained.push_back(int(i + 1));
    last = gBiosAtTick[i];
  }
  // Each tick adds 23863 to a 16-bit sum, and a carry calls the BIOS. Three ticks make 71589,
  // which leaves 6053; the sixth leaves 12106 and the ninth 18159, so two more ticks reach 65885
  // and the eleventh wraps already.
  EXPECT_EQ(chained, (std::vector<int>{3, 6, 9, 11}));

  // Over a minute the BIOS clock keeps its own rate: 18.2 ticks a second.
  machine::SpendTime(60 * machine::kPsPerSecond);
  const double per_second = double(machine::BiosTicks() - start) / 60.24;
  EXPECT_NEAR(per_second, 1193180.0 / 65536.0, 0.05);

  GusTimerStop();
  FarPtr after;
  GetVector(0x08, after);
  EXPECT_EQ(after, bios);
  // A reload of 65536 is the BIOS's own rate, so the clock keeps time once the vector points to it
  // again.
  EXPECT_EQ(machine::PitReload(0), 65536u);
}

TEST_F(GusCard, TimerTickSendsTheEndOfInterruptItselfOnlyWithoutTheBios) {
  gBiosAtTick.clear();
  GusTickAccumulator = 0;
  GusTimerStart(50, FarAddress(RecordTick, "RecordTick"));
  // The log starts after the timer is set up and covers 61 ms, enough for three ticks but not a
  // fourth.
  machine::PortLogStart();
  machine::SpendTime(3 * 20 * machine::kPsPerMs + machine::kPsPerMs);
  machine::PortLogStop();
  GusTimerStop();
  // Three ticks, one end of interrupt each: two from the routine, one from
  // the BIOS on the third.
  int eois = 0;
  for (const PortWrite& w : LoggedWrites()) eois += w.port == 0x20 && w.value == 0x20;
  EXPECT_EQ(eois, 3);
  EXPECT_EQ(gBiosAtTick.size(), 3u);
}

}  // namespace
