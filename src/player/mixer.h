// The software mixer's output: each tick the player mixes its channels into
// MixBuffer (channel_mixer.h); the output driver plays OutputBuffer, two
// halves of one tick each, and calls BufferDone after each half, which
// converts the mixed tick into the half just played and runs the next tick.
// Depends on the channel mixer, the player core (PlayerTick), the chosen
// format and MixRate (output_format.h), and the run-time heap for
// OutputBuffer.
#pragma once

#include <cstdint>

#include "machine/types.h"
#include "player/channel_mixer.h"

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

// The software-mixing part of PlayerStart, after MixRate is rounded: the
// song's master levels for the format, the rate, the buffer, the converter.
void OutputSetup();
// Releases the allocation behind OutputBuffer (after the driver stopped).
void OutputRelease();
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
