// The virtual PC's ROM BIOS and video BIOS: the BIOS data area, the interrupt
// vector table at boot, and the services INT 08h (timer tick), 09h
// (keyboard), 10h (video), 16h (keyboard), 1Ah (time), 71h (IRQ 9 redirect)
// and the default routines of the other interrupt lines. A loop that only
// polls INT 16h AH=01h is passed over up to just before the next event.
#pragma once

#include <cstdint>

#include "machine/types.h"

namespace machine {

// Where the video BIOS keeps its 8x8 font.
constexpr FarPtr kRomFont8x8{0x0100, 0xC000};

// The BIOS tick count (0040:006Ch), 1193180 / 65536 ticks a second.
uint32_t BiosTicks();
// Writes one character at the cursor as INT 10h function 0Eh does, and
// passes it to the host's console.
void BiosTeletype(char c);

// Whether the equipment word (0040:0010h, what INT 11h reports) lists a
// numeric coprocessor.
bool BiosCoprocessorFitted();

// Boot: BIOS data area (its equipment word with or without a coprocessor),
// vectors, ROM font; the clock starts at `time_of_day_cs` hundredths of a
// second after midnight.
void BiosReset(uint32_t time_of_day_cs, bool coprocessor);

}  // namespace machine
