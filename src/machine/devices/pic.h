// The two 8259A programmable interrupt controllers of the AT: master at
// 20h/21h (lines 0-7, vectors 08h-0Fh), slave at A0h/A1h (lines 8-15,
// vectors 70h-77h) cascaded on master line 2.
#pragma once

#include <cstdint>

namespace machine {

// A rising edge on an interrupt request line (0-15). A request that is
// already waiting is not counted twice (the edge is lost, as on the chip).
void PicRequest(int line);
// Withdraws a request that has not yet been acknowledged.
void PicCancel(int line);

// The interrupt acknowledge cycle: the vector of the highest-priority
// request that its mask and the lines in service allow, now marked in
// service; -1 when there is none.
int PicAcknowledge();
// Whether an acknowledge cycle now would find a request (and mark nothing).
bool PicPresenting();

// Register state, for tests and the BIOS.
uint8_t PicImr(int chip);  // 0 master, 1 slave
uint8_t PicIsr(int chip);

void PicReset();

}  // namespace machine
