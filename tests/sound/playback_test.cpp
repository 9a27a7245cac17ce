// Playback on each machine set-up: the device and format that
// detection gives, the buffer sizes, playback running after SoundStart and
// stopped after SoundStop, and the fall-back past a Sound Blaster whose
// interrupt line cannot be found.
#include "player/playback.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "machine/clock.h"
#include "machine/cpu.h"
#include "machine/heap.h"
#include "machine/machine.h"
#include "machine/sound_setup.h"
#include "player/mixer.h"
#include "sound/gus_driver.h"
#include "sound/sb_driver.h"
#include "support/sound_test_util.h"

namespace {

TEST(Playback, DetectionChoosesDeviceAndFormat) {
  struct Case {
    const char* name;
    uint8_t device;
    uint16_t mix_rate;  // after the driver's start
    uint8_t stereo, sixteen, cross;
    uint16_t frames_per_tick, half_bytes;
  };
  const Case cases[] = {
      {"sb16", 0, 45454, 1, 1, 1, 909, 3636}, {"sbpro", 0, 45454, 1, 0, 1, 444, 888},
      {"sb2", 0, 45454, 0, 0, 1, 909, 909},   {"sb200", 0, 22222, 0, 0, 1, 444, 444},
      {"sb1", 0, 22222, 0, 0, 1, 444, 444},   {"speaker", 2, 18078, 0, 0, 0, 361, 361},
      {"lpt", 3, 24350, 0, 0, 0, 487, 487},   {"gus", 1, 0, 0, 0, 0, 0, 0},
      {"gus+sb16", 1, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    machine::ProgramLoad(SoundMachine(c.name));
    DacBuild = std::string_view(c.name) == "lpt";  // the program built for the DAC
    const uint32_t free_before = machine::HeapFreeBytes();
    SoundStart();
    EXPECT_EQ(Device, c.device);
    if (c.device != kDeviceUltraSound) {
      EXPECT_EQ(MixRate, c.mix_rate);
    }
    EXPECT_EQ(Stereo, c.stereo);
    EXPECT_EQ(SixteenBit, c.sixteen);
    EXPECT_EQ(CrossFeed, c.cross);
    EXPECT_EQ(FramesPerTick, c.frames_per_tick);
    EXPECT_EQ(HalfBytes, c.half_bytes);
    EXPECT_EQ(OutputBuffer.is_null(), c.device == kDeviceUltraSound);
    // The music runs on interrupts: about 50 ticks a second.
    const uint64_t before = machine::InterruptCount();
    machine::SpendTime(machine::kPsPerSecond / 2);
    EXPECT_GT(machine::InterruptCount() - before, 20u);
    SoundStop();
    EXPECT_EQ(machine::HeapFreeBytes(), free_before);
    const uint64_t after = machine::InterruptCount();
    machine::SpendTime(machine::kPsPerSecond / 10);
    EXPECT_LE(machine::InterruptCount() - after, 3u);  // the BIOS timer only
  }
}

// Every port, IRQ and DMA channel that the machine's table lets a Sound
// Blaster model have (machine/sound_setup.h) is one the driver finds the
// card on: a set-up the options accept never plays through the speaker for
// want of a line the card cannot report. Each resource is varied alone from
// the defaults.
TEST(Playback, EveryResourceTheTableAllowsIsDetected) {
  for (int i = 0; i < machine::kSoundSetupCount; ++i) {
    const machine::SoundSetupModel& model = machine::kSoundSetups[i];
    if (!model.sound_blaster) continue;
    const machine::CardResources& r = model.sound_blaster->resources;
    auto detect = [&](const machine::SoundSetup& sound, const char* what, unsigned value) {
      SCOPED_TRACE(std::string(model.name) + " " + what + " " + std::to_string(value));
      ASSERT_FALSE(machine::CheckSoundSetup(sound).has_value());
      machine::MachineConfig c;
      c.sound = sound;
      machine::ProgramLoad(c);
      ASSERT_TRUE(SbDetect());
      EXPECT_EQ(SbPorts.base, sound.sb_base);
      EXPECT_EQ(DspMajor, model.sound_blaster->dsp_major);
      EXPECT_EQ(SbIrq, sound.sb_irq);
      EXPECT_EQ(SbDma8, sound.sb_dma);
      if (!r.hdmas.empty()) {
        EXPECT_EQ(SbDma16, sound.sb_hdma);
      }
    };
    machine::SoundSetup base;
    base.name = model.name;
    base.gus_base = 0x210;  // out of the way of every Sound Blaster port but 210h
    for (uint16_t port : r.bases) {
      machine::SoundSetup s = base;
      s.sb_base = port;
      if (model.ultrasound && port == 0x210) s.gus_base = 0x260;
      detect(s, "base", port);
    }
    for (uint8_t irq : r.irqs) {
      machine::SoundSetup s = base;
      s.sb_irq = irq;
      detect(s, "irq", irq);
    }
    for (uint8_t dma : r.dmas) {
      machine::SoundSetup s = base;
      s.sb_dma = dma;
      detect(s, "dma", dma);
    }
    for (uint8_t hdma : r.hdmas) {
      machine::SoundSetup s = base;
      s.sb_hdma = hdma;
      detect(s, "hdma", hdma);
    }
  }
}

TEST(Playback, SoundBlasterWithoutAnInterruptLineIsPassedOver) {
  // IRQ 11 is not among the probe's lines: the card answers but is not
  // used, and the next device (the PC speaker) plays.
  machine::ProgramLoad(SoundMachine("sbpro", 11));
  testing::internal::CaptureStderr();
  DetectDevice();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Device, kDeviceSpeaker);
  EXPECT_EQ(err, "Sound Blaster found, but no interrupt line answers: not used\r\n");
}

TEST(Playback, DetectionNeverChoosesThePrinterPortDac) {
  // A DAC cannot answer: without a card the ordinary build plays through the
  // speaker, even on the machine that has the DAC.
  machine::ProgramLoad(SoundMachine("lpt"));
  DetectDevice();
  EXPECT_EQ(Device, kDeviceSpeaker);
  EXPECT_EQ(MixRate, 18000);
}

}  // namespace
