// The software mixer and the output conversion: each tick the player mixes
// its channels into MixBuffer; the output driver plays OutputBuffer, two
// halves of one tick each, and calls BufferDone after each half, which
// converts the mixed tick into the half just played and runs the next tick.
// Depends on the player core (PlayerTick, Channels), playback's format
// flags and MixRate, and the run-time heap for OutputBuffer.
#pragma once

#include <cstdint>

#include "machine/types.h"

constexpr int kMixFrames = 920;  // MixRate up to 46049 Hz

// One frame of the mix: the left and the right sum.
extern int16_t MixBuffer[kMixFrames][2];

// 916363776 div MixRate: the period clock of 3579546 Hz in 8.8 fixed point.
extern uint32_t StepBase;
// MixRate div 50: frames per tick, and per half of OutputBuffer.
extern uint16_t FramesPerTick;
// Bytes per half of OutputBuffer.
extern uint16_t HalfBytes;
// The two halves that the driver plays, inside one 64 KB physical page.
extern FarPtr OutputBuffer;
// The half that the next BufferDone writes.
extern FarPtr OutputHalf;
// The allocation behind OutputBuffer (4 x HalfBytes bytes).
extern FarPtr OutputAllocation;
// Set when the next BufferDone moves OutputHalf back to the first half.
extern uint8_t OutputFlip;
// Set while BufferDone runs a tick; PlayerStart clears it.
extern uint8_t TickBusy;
// The conversion routine that ChooseConverter selected.
extern void (*Converter)();

enum MixSide : uint8_t { kSideLeft = 0, kSideRight = 1 };

// The software-mixing part of PlayerStart, after MixRate is rounded.
void OutputSetup();
// Releases the allocation behind OutputBuffer (after the driver stopped).
void OutputRelease();
// Mixes one tick of channel ch (1 to 32) into one side of MixBuffer.
void MixChannel(uint8_t ch, MixSide side);
// The drivers' callback, at interrupt level, after each half played.
void BufferDone();
// Sets Converter from SixteenBit, Stereo and CrossFeed.
void ChooseConverter();

// Each converts the first FramesPerTick frames of MixBuffer into
// OutputHalf, writing exactly HalfBytes bytes.
void Convert8Mono();
void Convert8Stereo();
void Convert8Cross();
void Convert16Mono();
void Convert16Stereo();
void Convert16Cross();
