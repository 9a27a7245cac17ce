// The party scene: its first frame.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "demo/scenes.h"
#include "demo_fixture.h"
#include "gfx/blur.h"
#include "gfx/glyph.h"
#include "gfx/image_bank.h"
#include "gfx/object3d.h"
#include "gfx/text.h"
#include "gfx/video.h"
#include "machine/devices/vga.h"

namespace demo_test {
namespace {

using PartySceneTest = ShowTest;

// The reference picture is built from the scene's own drawing routines in the same order, so the
// byte comparison pins both the arguments and the order of the calls.
TEST_F(PartySceneTest, PartyFirstFrameUsesFactors750And615) {
  ClearBuffer(reference, 0);
  DrawObject(0, 0, 0, 1, 1, 1, 0, 0, 0, -80, 0, 156, 256, 256, 0, reference, 255);
  DrawObject(0, 0, 0, 1, 1, 1, 0, 0, 0, 80, 0, 156, 256, 256, 0, reference, 255);
  DrawObject(0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 456, 750, 615, std::sin(0.05), reference, 255);
  DrawImage(reference, ImageBank, kImageFace, 55, 7, 127);
  Blur(reference);
  // The text comes after the blur and stays sharp; drawn before it, the letters would be smeared
  // with the objects and the image.
  GlyphText(reference, 5, 50, 127, Counted("Q U O R V E X  C O R E"));
  GlyphText(reference, 5, 58, 127, Counted("28 HOUR PASCAL TURBO PARTY CODING"));
  GlyphText(reference, 5, 66, 127, Counted("DONT TRY THIS AT HOME"));

  ClearBuffer(BackBuffer, 0);
  // The body sees 35:0 and the first end test reads 38:48, so exactly one frame is drawn.
  ASSERT_EQ(RunWithScript({35, 0}, {{38, 48}}, [] { PartyScene(); }), 1);
  EXPECT_TRUE(BufferBytes(BackBuffer) == BufferBytes(reference));
  const uint8_t* sand = machine::VgaPalette();
  EXPECT_EQ(std::tie(sand[0], sand[1], sand[2]), std::make_tuple(63, 58, 38));
}

}  // namespace
}  // namespace demo_test
