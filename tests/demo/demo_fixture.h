// A virtual PC set up as the show leaves it after start-up (mode 13h, both
// frame buffers, the font pointer, the star field and the 3D tables) but
// with no player running: the test sets the song position itself, frame by
// frame, from a hook on the BIOS keyboard service that every FrameStep
// calls once.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "demo/timeline.h"
#include "machine/types.h"

namespace demo_test {

// Sets CurrentOrder and CurrentRow as the player would.
void SetPosition(SongPosition p);

// The bytes of a 64000-byte buffer.
std::vector<uint8_t> BufferBytes(uint16_t segment);

// DAC entry i as (red, green, blue).
std::array<uint8_t, 3> DacEntry(uint8_t i);

class ShowTest : public ::testing::Test {
 public:
  void OnKeyTest();

 protected:
  void SetUp() override;
  void TearDown() override;

  // Called at every FrameStep (frames counted from 1), before it tests the
  // keyboard, so after the frame has been presented and before the end test.
  std::function<void(int frame)> on_frame_step;
  int frames = 0;

  // A third buffer for reference pictures.
  uint16_t reference = 0;

  // Runs `body` with the song at `first`; at frame k the position becomes
  // script[k - 1] (and stays at the last entry). Returns the frames run.
  int RunWithScript(SongPosition first, std::vector<SongPosition> script,
                    const std::function<void()>& body);
};

}  // namespace demo_test
