// The per-frame keyboard step: one character per frame, extended keys over
// two frames.
#include "demo/lifecycle.h"

#include <gtest/gtest.h>

#include "demo_fixture.h"
#include "machine/devices/keyboard.h"
#include "machine/runtime.h"

namespace demo_test {
namespace {

using FrameStepTest = ShowTest;

TEST_F(FrameStepTest, ConsumesOneCharacterPerFrame) {
  for (int i = 0; i < 3; ++i) machine::KeyboardTap(machine::kScanSpace);
  Delay(10);  // the keyboard interrupts store the three characters
  FrameStep();
  FrameStep();
  EXPECT_TRUE(KeyPressed());
  FrameStep();
  EXPECT_FALSE(KeyPressed());
  FrameStep();  // nothing waiting: nothing happens
  EXPECT_FALSE(KeyPressed());
}

TEST_F(FrameStepTest, ExtendedKeyTakesTwoFrames) {
  machine::KeyboardTap(0x48, true);  // grey cursor up: 0, then 48h
  Delay(10);
  FrameStep();
  EXPECT_TRUE(KeyPressed());
  FrameStep();
  EXPECT_FALSE(KeyPressed());
}

}  // namespace
}  // namespace demo_test
