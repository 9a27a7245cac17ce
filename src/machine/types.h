// Basic types of the virtual PC: virtual time, far pointers and the register
// set that BIOS and DOS services take.
#pragma once

#include <cstdint>

namespace machine {

// Virtual time in picoseconds since power-on. 64 bits last 213 days.
using VTime = uint64_t;
constexpr VTime kPsPerSecond = 1'000'000'000'000ULL;
constexpr VTime kPsPerMs = 1'000'000'000ULL;
constexpr VTime kPsPerUs = 1'000'000ULL;

// For exact products of times and rates.
__extension__ typedef unsigned __int128 u128;

}  // namespace machine

// A real-mode far pointer: offset first, then segment, as it lies in memory.
struct FarPtr {
  uint16_t off = 0;
  uint16_t seg = 0;
  constexpr uint32_t linear() const { return (uint32_t{seg} << 4) + off; }
  constexpr bool operator==(const FarPtr&) const = default;
  constexpr bool is_null() const { return off == 0 && seg == 0; }
};

// The register set handed to software interrupts (INT 10h, 16h, 21h, ...).
struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
  uint16_t flags = 0;

  uint8_t al() const { return uint8_t(ax); }
  uint8_t ah() const { return uint8_t(ax >> 8); }
  uint8_t bl() const { return uint8_t(bx); }
  uint8_t bh() const { return uint8_t(bx >> 8); }
  uint8_t cl() const { return uint8_t(cx); }
  uint8_t ch() const { return uint8_t(cx >> 8); }
  uint8_t dl() const { return uint8_t(dx); }
  uint8_t dh() const { return uint8_t(dx >> 8); }
  void set_al(uint8_t v) { ax = uint16_t((ax & 0xFF00) | v); }
  void set_ah(uint8_t v) { ax = uint16_t((ax & 0x00FF) | (v << 8)); }
  void set_bl(uint8_t v) { bx = uint16_t((bx & 0xFF00) | v); }
  void set_bh(uint8_t v) { bx = uint16_t((bx & 0x00FF) | (v << 8)); }
  void set_cl(uint8_t v) { cx = uint16_t((cx & 0xFF00) | v); }
  void set_ch(uint8_t v) { cx = uint16_t((cx & 0x00FF) | (v << 8)); }
  void set_dl(uint8_t v) { dx = uint16_t((dx & 0xFF00) | v); }
  void set_dh(uint8_t v) { dx = uint16_t((dx & 0x00FF) | (v << 8)); }

  static constexpr uint16_t kCarry = 0x0001;
  static constexpr uint16_t kZero = 0x0040;
  static constexpr uint16_t kInterrupt = 0x0200;
};
