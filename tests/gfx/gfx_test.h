// The graphics tests' fixture: a powered-on machine, BackBuffer allocated
// from the heap, BiosFont read from the video BIOS, and helpers to read
// pixels and to watch the bytes 64000..65535 that follow a buffer in its
// segment (nothing may ever be written there).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <utility>

#include "gfx/frame_buffers.h"
#include "gfx/text.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/runtime.h"

using Pixel = std::pair<int, int>;
using PixelSet = std::set<Pixel>;

class GfxTest : public ::testing::Test {
 protected:
  static constexpr uint8_t kGuard = 0xA5;

  void SetUp() override {
    machine::ProgramLoad(machine::MachineConfig{});
    buffer_ = GetMem(64000).seg;
    // Keep the rest of the buffer's segment (its bytes 64000..65535) out of
    // later allocations, so that they can be watched.
    GetMem(65536 - 64000);
    BackBuffer = buffer_;
    Registers r;
    r.ax = 0x1130;
    r.bx = 0x0100;
    Intr(0x10, r);
    BiosFont = FarPtr{r.bp, r.es};
    std::memset(Mem(), 0, 64000);
    std::memset(Mem() + 64000, kGuard, 65536 - 64000);
  }

  uint8_t* Mem() const { return machine::MemPtr(buffer_); }
  uint8_t At(int x, int y) const { return Mem()[x + 320 * y]; }
  void Set(int x, int y, uint8_t v) { Mem()[x + 320 * y] = v; }

  // Every pixel whose value differs from `background`.
  PixelSet Changed(uint8_t background = 0) const {
    PixelSet s;
    for (int i = 0; i < 64000; ++i)
      if (Mem()[i] != background) s.insert({i % 320, i / 320});
    return s;
  }

  bool TailUntouched() const {
    for (int i = 64000; i < 65536; ++i)
      if (Mem()[i] != kGuard) return false;
    return true;
  }

  uint16_t buffer_ = 0;
};
