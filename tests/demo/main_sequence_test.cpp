// The timeline: each step's end condition, the title's steps and the held
// card.
#include "demo/main_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "demo/timeline.h"
#include "demo_fixture.h"
#include "gfx/video.h"
#include "machine/devices/vga.h"
#include "machine/memory.h"
#include "player/song.h"

namespace demo_test {
namespace {

using MainSequenceTest = ShowTest;

TEST_F(MainSequenceTest, EachStepEndsOnItsPosition) {
  struct Case {
    int step;
    SongPosition first;
    std::vector<SongPosition> script;  // the position seen by frame 1, 2, ... end tests
    int frames;
  };
  const Case cases[] = {
      {1, {0, 0}, {{0, 31}, {5, 31}, {0, 32}}, 3},  // the row alone decides
      {1, {0, 0}, {{0, 63}}, 1},
      {2, {0, 32}, {{0, 63}, {1, 13}, {2, 0}, {1, 14}}, 4},
      {3, {1, 14}, {{1, 29}, {1, 30}}, 2},
      {4, {1, 30}, {{9, 63}, {10, 0}}, 2},
      {5, {10, 0}, {{11, 63}, {12, 0}}, 2},
      {6, {12, 0}, {{10, 0}, {12, 63}, {13, 0}}, 3},
      {7, {13, 0}, {{16, 63}, {17, 0}}, 2},
      {8, {17, 0}, {{18, 63}, {19, 0}}, 2},
      {9, {19, 0}, {{22, 63}, {23, 0}}, 2},
      {10, {23, 0}, {{26, 63}, {27, 0}}, 2},
      {11, {27, 0}, {{30, 63}, {31, 0}}, 2},
      {12, {31, 0}, {{34, 63}, {35, 0}}, 2},
      {13, {35, 0}, {{38, 47}, {39, 0}, {38, 48}}, 3},
      // A step that starts past its end runs exactly one frame.
      {5, {30, 0}, {{30, 0}}, 1},
      {9, {30, 0}, {{30, 0}}, 1},
      {13, {38, 63}, {{38, 63}}, 1},
      // The fade has no frames of its own: 64 fixed steps.
      {14, {38, 48}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "step " << c.step << " from " << int(c.first.order) << ":" << int(c.first.row));
    const int step = c.step;
    EXPECT_EQ(RunWithScript(c.first, c.script, [&] { RunStep(step); }), c.frames);
  }
  // After the fade every component is 0.
  const uint8_t* dac = machine::VgaPalette();
  EXPECT_TRUE(std::all_of(dac, dac + 768, [](uint8_t v) { return v == 0; }));
}

TEST_F(MainSequenceTest, TitleStepsDownAndBrightensEveryTwoRows) {
  struct Frame {
    SongPosition body;  // the position the frame's body reads
    uint16_t t;
  };
  const Frame frames_seen[] = {{{0, 32}, 0},  {{0, 33}, 0}, {{0, 34}, 1},
                               {{0, 63}, 15}, {{1, 0}, 16}, {{1, 13}, 22}};
  std::vector<SongPosition> script;
  for (size_t i = 1; i < std::size(frames_seen); ++i) script.push_back(frames_seen[i].body);
  script.push_back({1, 14});
  std::vector<uint16_t> steps;
  on_frame_step = [&](int) { steps.push_back(TitleStep); };
  ASSERT_EQ(RunWithScript(frames_seen[0].body, script, [] { RunStep(2); }),
            int(std::size(frames_seen)));
  for (size_t i = 0; i < std::size(frames_seen); ++i)
    EXPECT_EQ(steps[i], frames_seen[i].t) << "frame " << i + 1;
  // Every copy stays: copy t is on rows 8t to 8t + 7 in colour 11t.
  auto has = [](uint16_t t) {
    for (uint16_t off = uint16_t(320 * 8 * t); off < 320 * (8 * t + 8); ++off)
      if (machine::PeekB(BackBuffer, off) == uint8_t(11 * t)) return true;
    return false;
  };
  for (uint16_t t : {uint16_t{1}, uint16_t{15}, uint16_t{16}, uint16_t{22}})
    EXPECT_TRUE(has(t)) << "copy " << t;
  EXPECT_FALSE(has(2));
  EXPECT_TRUE(BufferBytes(kVideoSegment) == BufferBytes(BackBuffer));
}

TEST_F(MainSequenceTest, TitleCardIsHeldOnWhite) {
  std::vector<uint8_t> shown;
  on_frame_step = [&](int frame) {
    if (frame == 1) shown = BufferBytes(kVideoSegment);
  };
  ASSERT_EQ(RunWithScript({1, 14}, {{1, 20}, {1, 30}}, [] { RunStep(3); }), 2);
  const uint8_t* dac = machine::VgaPalette();
  EXPECT_EQ(std::tie(dac[0], dac[1], dac[2]), std::make_tuple(63, 63, 63));
  EXPECT_EQ(std::tie(dac[765], dac[766], dac[767]), std::make_tuple(1, 1, 1));
  EXPECT_TRUE(shown == BufferBytes(BackBuffer));
  // The sharp copy (255) on the bottom text row over its soft shadow.
  int sharp = 0, soft = 0;
  for (int i = 0; i < 64000; ++i) {
    const uint8_t v = shown[size_t(i)];
    if (v == 255) {
      ++sharp;
      EXPECT_GE(i / 320, 188);
    } else if (v != 0) {
      ++soft;
    }
  }
  EXPECT_GT(sharp, 200);
  EXPECT_GT(soft, 200);
}

}  // namespace
}  // namespace demo_test
