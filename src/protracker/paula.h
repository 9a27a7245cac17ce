// The ProTracker core's sound chip: one voice per channel, driven only by
// register writes as the Amiga's Paula is (data address, length in words,
// period, volume, DMA start), and the mixer that renders the voices at any
// output rate into 16-bit stereo, with or without interpolation. Depends on
// nothing but the sample memory it is handed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace protracker {

enum class Interpolation { kNone, kLinear, kCubic };

// The PAL Amiga's colour clock: a period p plays clock / p bytes a second.
constexpr uint32_t kPaulaClock = 3546895;

// How far past a block's first byte a voice may read: a block of 65536
// words (a length of 0) and the interpolation's bytes beyond it. The
// memory handed to Reset holds this many bytes after the last address any
// register write names.
constexpr uint32_t kBlockReach = 2 * 65536 + 8;

class Paula {
 public:
  // voices: 1 to 32; memory: the sample bytes every address points into,
  // with kBlockReach bytes after the last sample; sample_starts: where each
  // slot starts in it (slot 1 first), for the positions that View reports.
  void Reset(int voices, const std::vector<int8_t>* memory, std::vector<uint32_t> sample_starts);
  void SetRate(uint32_t rate_hz);
  void SetInterpolation(Interpolation interpolation) { interpolation_ = interpolation; }
  // The shortest period played as itself (a shorter one plays as it): 113,
  // ProTracker's, unless the module's notes go higher.
  void SetShortestPeriod(uint16_t period);
  // How far apart the sides are: 100 as the voices are panned (the Amiga's
  // hard left and right), 0 mono; between, each side takes a share of the
  // other's.
  void SetSeparation(int percent) { separation_ = percent < 0 ? 0 : percent > 100 ? 100 : percent; }

  // Register writes. The address and length are latched when DMA starts and
  // again each time the running block ends, so a write between the two only
  // takes effect at the next block (that is how a loop, and a sample change
  // without a note, reach the sound). A voice with DMA on never stops by
  // itself: a block of one word plays its two bytes and then the latched
  // block, as any other; a length of 0 is 65536 words. sample: the slot the
  // address is in.
  void SetData(int v, uint32_t address, uint8_t sample);
  void SetLength(int v, uint16_t words);
  void SetPeriod(int v, uint16_t period);
  void SetVolume(int v, uint8_t volume);
  void StartDma(int v);
  // A sample swapped in without a note: the block that plays once the
  // running one ends, before the address and length registers take over
  // (the whole new sample, then its loop). DMA start forgets it.
  void QueueBlock(int v, uint32_t address, uint16_t words, uint8_t sample);

  // A voice's place between left (0) and right (255); a voice starts where
  // the Amiga has it: left when its number mod 4 is 0 or 3, else right.
  void SetPan(int v, uint8_t pan);
  // Mixes frames of interleaved stereo into out.
  void Mix(int16_t* out, size_t frames);
  // Voices left out of the mix (bit v: voice v), playing on unheard: a
  // listener's channel mute, kept over Reset.
  void SetMuted(uint32_t voices) { muted_ = voices; }

  struct VoiceView {
    uint16_t period;
    uint8_t volume;
    uint8_t sample;     // the slot of the block that sounds, 0 = none
    uint32_t position;  // bytes into that sample
    bool active;        // sounding: DMA on and a block of more than one word
                        // (one word is ProTracker's "no loop", its silence)
  };
  VoiceView View(int v) const;
  // Whether DMA was started on the voice since the last call (a note, a
  // retrigger): for a host that plays the voices on other hardware.
  bool TakeStarted(int v);

 private:
  struct Voice {
    // Registers as written.
    uint32_t address = 0;
    uint16_t length = 0;
    uint8_t sample = 0;
    uint16_t period = 0;
    uint8_t volume = 0;
    bool started = false;  // StartDma since TakeStarted
    bool dma = false;      // DMA on: the voice plays blocks
    bool queued = false;   // QueueBlock's block comes next
    uint32_t queued_address = 0;
    uint16_t queued_length = 0;
    uint8_t queued_sample = 0;
    // The block that plays.
    uint32_t block = 0;         // its first byte
    uint32_t block_bytes = 0;   // its length
    uint8_t block_sample = 0;   // the slot it belongs to
    uint32_t sample_start = 0;  // that slot's first byte, for positions
    uint64_t position = 0;      // 32.32 bytes into the block
    uint64_t step = 0;          // 32.32 bytes per output frame
    uint8_t pan = 0;            // 0 left to 255 right
  };
  void Latch(Voice& v) const;
  uint32_t muted_ = 0;
  template <Interpolation kind>
  void MixVoice(Voice& v, int32_t* sum, size_t frames) const;
  void UpdateStep(Voice& v) const;
  bool SilentWord(const Voice& v) const;
  int Byte(const Voice& v, int64_t index) const;

  std::vector<Voice> voices_;
  std::vector<uint32_t> sample_starts_;
  std::vector<int32_t> sum_;    // the mix of one call, left and right
  std::vector<int32_t> voice_;  // one voice's share of it, for a voice between the sides
  uint16_t shortest_period_ = 113;
  int separation_ = 100;
  const std::vector<int8_t>* memory_ = nullptr;
  uint32_t readable_ = 0;  // addresses from which a whole block can be read
  uint32_t rate_ = 44100;
  Interpolation interpolation_ = Interpolation::kNone;
};

}  // namespace protracker
