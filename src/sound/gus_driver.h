// The UltraSound driver: detection and reset of a Gravis UltraSound, the
// active voice count, the upload of the song's samples into the card's
// memory, the voice operations that the player's tick calls, the volume
// table, and the 50 Hz timer interrupt that runs the tick while the BIOS
// clock keeps its own rate. Builds on the PC hardware helpers (pc_hw.h) and
// the sample and level records (sample_record.h).
#pragma once

#include <cstdint>

#include "machine/types.h"
#include "sound/sample_record.h"

// The card's ports. They start at base 210h; detection moves all seven
// together by 10h for each base that does not answer.
struct GusPortSet {
  uint16_t base;             // 2x0h: mix control (written), read as a delay
  uint16_t irq_status;       // 2x6h: read once at reset
  uint16_t voice_select;     // 3x2h
  uint16_t register_select;  // 3x3h
  uint16_t data_word;        // 3x4h: 16-bit register data (one word access)
  uint16_t data_high;        // 3x5h: 8-bit register data
  uint16_t memory_data;      // 3x7h: one byte of on-board memory
};
extern GusPortSet GusPorts;

// Where one sample lies in card memory (byte addresses).
struct GusSampleEntry {
  int32_t start;
  int32_t end;
  int32_t loop_start;
};

// After a successful detection, switch the line output on (mix control 00h).
extern bool GusLineOut;
// Active voices (at least 14) and the output rate they give (617400 div voices).
extern uint8_t GusVoices;
extern uint16_t GusRate;
// (916363776 div GusRate) x 4; the frequency control for an Amiga period p is
// GusFrequencyConstant div p.
extern uint32_t GusFrequencyConstant;
// Indexed by sample number 1 to 64 (entry 0 is unused).
extern GusSampleEntry GusSampleTable[65];
// The volume register value for each player volume 0 to 64.
extern uint16_t GusVolumeTable[65];
// The next free byte of card memory during the upload.
extern uint32_t GusUploadPosition;
// Paces the calls of the BIOS timer routine from the 50 Hz tick.
extern uint16_t GusTickAccumulator;

// Looks for a card at 210h, 220h, ..., 260h; on success the ports point at it.
bool GusDetect();
// Quiets DMA, timers and sampling, stops every active voice and starts the
// card with its output and interrupts on.
void GusReset();
void GusSetVoices(uint8_t voices);
// Sets voices and pans for a song's channels (levels[k]: channel k + 1),
// builds the volume table and the frequency constant, and uploads sample
// slots 1 to sample_count (samples[s - 1]) from card address 0.
void GusLoadSamples(uint8_t channels, const ChannelLevel levels[], uint8_t sample_count,
                    const SampleRecord samples[]);
// Installs the timer interrupt at vector 08h and runs tick at `rate` Hz.
void GusTimerStart(uint16_t rate, FarPtr tick);
// Gives the timer back to the BIOS and restores vector 08h.
void GusTimerStop();

// Voice operations; they act on the voice last selected.
void GusSelectVoice(uint8_t voice);
void GusSetVolume(uint8_t volume);
void GusSetFrequency(uint16_t frequency_control);
void GusSetSample(uint8_t sample);
// mode: 00h play once, 08h play looped; offset in bytes into the sample.
void GusStartVoice(uint8_t sample, uint16_t offset, uint8_t mode);
