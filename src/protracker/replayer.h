// The ProTracker core's replayer: the rules of ProTracker 2/3 for each tick,
// the row tick that reads the cells and starts notes, and the other ticks'
// effects, with the song position, the speed and the tempo. It talks to the
// voices only through Paula's register writes. Depends on module.h and
// paula.h.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "protracker/module.h"
#include "protracker/paula.h"

namespace protracker {

// ProTracker's period table: note 0 to 35 (C-1 to B-3) of the row for a
// fine-tune 0 to 15 (8 to 15 are -8 to -1).
int16_t TablePeriod(uint8_t finetune, int note);

// One channel's state, named as ProTracker names it.
struct Channel {
  uint16_t note = 0;          // the row's period as written (12 bits)
  uint16_t cmd = 0;           // the row's effect number and parameter, 0xEPP
  uint16_t period = 0;        // the channel's period (slides change it)
  uint8_t finetune = 0;       // 0 to 15
  int8_t volume = 0;          // 0 to 64
  uint8_t sample = 0;         // the last sample number read, 1 to 31
  bool has_sample = false;    // a sample was ever set (else the start is the silent block)
  uint32_t start = 0;         // byte address where a note starts (9xx moves it)
  uint16_t length = 0;        // words from start
  uint32_t loop_start = 0;    // byte address of the loop
  uint16_t replen = 1;        // loop length in words
  uint32_t wave_start = 0;    // EFx's place in the loop
  int16_t wanted_period = 0;  // tone portamento's target; 0: none
  uint8_t toneport_speed = 0;
  bool toneport_down = false;  // the period falls toward the target
  uint8_t vibrato_cmd = 0;     // speed in the high nibble, depth in the low
  uint8_t vibrato_pos = 0;
  uint8_t tremolo_cmd = 0;
  uint8_t tremolo_pos = 0;
  uint8_t wave_control = 0;  // E4x in the low nibble, E7x in the high
  uint8_t gliss_funk = 0;    // E3x in the low nibble, EFx speed in the high
  uint8_t funk_offset = 0;
  uint8_t sample_offset = 0;          // 9xx's memory
  uint8_t patt_pos = 0;               // E60's row
  uint8_t loop_count = 0;             // E6x's count
  bool delayed_note_waiting = false;  // an EDx note that has not started yet
};

class Replayer {
 public:
  // memory: a copy of the module's sample memory that the replayer may
  // change (EFx inverts loop bytes in place). pc_rules: the module was made
  // in a PC tracker and plays as its maker heard it: notes over eight
  // octaves (C-0 to B-7, with the slides' limits at their ends) and 8xx
  // and E8x panning; otherwise ProTracker's three octaves, 113 to 856, and
  // no panning.
  void Reset(const Module* module, std::vector<int8_t>* memory, Paula* paula,
             bool pc_rules = false);
  // One tick: the row tick every `speed` ticks (new cells), the effects on
  // the others.
  void Tick();
  // Jumps to a row, as a tracker's position keys do: the next tick reads
  // it at the speed and tempo given; the channels play on as they are, but
  // a waiting pattern loop, delay, break or jump is forgotten.
  void Seek(int order, int row, int speed, int tempo);

  // The row that the next row tick reads.
  int order() const { return order_; }
  int row() const { return row_; }
  int speed() const { return speed_; }
  int tempo() const { return tempo_; }                    // the tempo the tick just run plays at
  uint16_t shortest_period() const { return shortest_; }  // the slides' limit, the table's end
  // True when the next tick reads a new row (not a pattern delay's repeat).
  bool NextTickReadsRow() const { return tick_ + 1 >= speed_ && delay_left_ == 0; }
  // F00 stopped the song.
  bool stopped() const { return stopped_; }
  const Channel& channel(int ch) const { return channels_[size_t(ch)]; }

 private:
  void PlayVoice(int ch);
  void SetPeriod(int ch);
  void WriteNoteBlock(int ch);  // the address and length a note starts with
  void CheckMoreEffects(int ch);
  void CheckEffects(int ch);
  void ExtendedCommand(int ch);
  void Arpeggio(int ch);
  void PortaUp(int ch, uint8_t mask);
  void PortaDown(int ch, uint8_t mask);
  void SetTonePorta(int ch);
  void TonePortNoChange(int ch);
  void Vibrato(int ch);
  void Tremolo(int ch);
  void VolumeSlide(int ch);
  void SampleOffset(int ch);
  void JumpLoop(int ch);
  void Retrigger(int ch);
  void UpdateFunk(int ch);
  const int16_t* Row(uint8_t finetune) const;  // the period table's row for a fine-tune
  int Notes() const;                           // notes in a row
  void NextPosition();

  const Module* module_ = nullptr;
  std::vector<int8_t>* memory_ = nullptr;
  Paula* paula_ = nullptr;
  std::array<Channel, kMaxChannels> channels_{};
  int order_ = 0;
  int pattern_ = 0;
  int row_ = 0;
  int tick_ = 0;
  int speed_ = 6;
  int tempo_ = 125;
  int pending_tempo_ = 0;   // Fxx of 32 and more, taken at the next tick
  int break_row_ = 0;       // the row that the next position starts at
  bool jump_ = false;       // Bxx or Dxx: go to the next position after this row
  bool loop_back_ = false;  // E6x: go back to break_row_ in this pattern
  int delay_ = 0;           // EEx asked for this many rows (plus one)
  int delay_left_ = 0;      // rows the current pattern delay still repeats
  bool stopped_ = false;
  bool wide_ = false;        // eight octaves of notes
  bool panning_ = false;     // 8xx and E8x pan
  uint16_t shortest_ = 113;  // the slides' limits
  uint16_t longest_ = 856;
  bool dma_started_ = false;  // the channel's row tick started its voice
};

}  // namespace protracker
