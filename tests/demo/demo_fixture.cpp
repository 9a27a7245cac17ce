// The show's state after start-up on a virtual PC without a player.
#include "demo_fixture.h"

#include "gfx/frame_buffers.h"
#include "gfx/object3d.h"
#include "gfx/stars.h"
#include "gfx/text.h"
#include "machine/cpu.h"
#include "machine/devices/vga.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/runtime.h"
#include "player/song.h"

namespace demo_test {

namespace {

// An option-ROM address for the hook, away from the BIOS's own routines.
constexpr FarPtr kHookAddress{0x0100, 0xE000};

ShowTest* gTest = nullptr;
FarPtr gBiosKeyboard{};

// Only function 01h, the key test, counts as a frame. The BIOS vector goes back in for the nested
// call, because Intr through the hooked vector would enter this hook again without end; r carries
// the BIOS's answer back to the caller.
void KeyboardHook(Registers& r) {
  if (r.ah() == 0x01 && gTest) gTest->OnKeyTest();
  machine::SetIvtEntry(0x16, gBiosKeyboard);
  machine::Intr(0x16, r);
  machine::SetIvtEntry(0x16, kHookAddress);
}

}  // namespace

void SetPosition(SongPosition p) {
  Song.CurrentOrder.store(p.order);
  Song.CurrentRow.store(p.row);
}

std::vector<uint8_t> BufferBytes(uint16_t segment) {
  const uint8_t* p = machine::MemPtr(segment, 0);
  return std::vector<uint8_t>(p, p + 64000);
}

std::array<uint8_t, 3> DacEntry(uint8_t i) {
  const uint8_t* p = machine::VgaPalette() + 3 * i;
  return {p[0], p[1], p[2]};
}

void ShowTest::OnKeyTest() {
  ++frames;
  if (on_frame_step) on_frame_step(frames);
}

void ShowTest::SetUp() {
  machine::ProgramLoad(machine::MachineConfig{});
  Registers r;
  r.ax = 0x0013;
  machine::Intr(0x10, r);
  BackBuffer = GetMem(64000).seg;
  SecondBuffer = GetMem(64000).seg;
  reference = GetMem(64000).seg;
  // Function 1130h with BH = 1 returns in ES:BP the font of the current graphics mode, so the mode
  // set has to come first.
  r.ax = 0x1130;
  r.bx = 0x0100;
  machine::Intr(0x10, r);
  BiosFont = FarPtr{r.bp, r.es};
  StarsInit();
  ObjectTablesInit();
  SetPosition({0, 0});
  gTest = this;
  ASSERT_TRUE(machine::CodeName(kHookAddress).empty());
  machine::RegisterRomService(kHookAddress, KeyboardHook, "test keyboard hook");
  // Saved before the vector is replaced; read afterwards it would be the hook's own address.
  gBiosKeyboard = machine::GetIvtEntry(0x16);
  machine::SetIvtEntry(0x16, kHookAddress);
}

void ShowTest::TearDown() {
  gTest = nullptr;
}

int ShowTest::RunWithScript(SongPosition first, std::vector<SongPosition> script,
                            const std::function<void()>& body) {
  SetPosition(first);
  frames = 0;
  auto previous = on_frame_step;
  on_frame_step = [&](int frame) {
    // With four entries, frame 2 takes index 1 and frame 6 stays at min(6, 4) - 1 = 3. An empty
    // script leaves the position at first.
    if (!script.empty()) SetPosition(script[std::min<size_t>(size_t(frame), script.size()) - 1]);
    if (previous) previous(frame);
  };
  body();
  // The temporary callback refers to this call's locals, so it must not outlive the call.
  on_frame_step = previous;
  return frames;
}

}  // namespace demo_test
