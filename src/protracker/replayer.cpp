// The ProTracker core's replayer: ProTracker 2.3's row tick (PlayVoice,
// SetPeriod, the row-start effects), its other ticks (CheckEffects), the
// song position with pattern break, position jump, pattern loop and delay,
// and the tables it reads. Kept quirks of ProTracker are labelled where
// they happen.
#include "protracker/replayer.h"

#include <algorithm>
#include <cmath>

namespace protracker {

namespace {

// ProTracker's period table: 36 notes (C-1 to B-3) for each fine-tune 0 to
// 7, -8 to -1, each row followed by a 0, and after the last row the 15
// words that follow the table in ProTracker's memory (the start of its next
// tables), which an arpeggio high in the last row reads as periods.
// Its values are ProTracker's own (several are rounded unlike any formula).
constexpr int kNotes = 36;
constexpr int kRowStride = kNotes + 1;
// clang-format off
constexpr int16_t kPeriods[16 * kRowStride + 15] = {
  856,808,762,720,678,640,604,570,538,508,480,453, 428,404,381,360,339,320,302,285,269,254,240,226,
  214,202,190,180,170,160,151,143,135,127,120,113, 0,
  850,802,757,715,674,637,601,567,535,505,477,450, 425,401,379,357,337,318,300,284,268,253,239,225,
  213,201,189,179,169,159,150,142,134,126,119,113, 0,
  844,796,752,709,670,632,597,563,532,502,474,447, 422,398,376,355,335,316,298,282,266,251,237,224,
  211,199,188,177,167,158,149,141,133,125,118,112, 0,
  838,791,746,704,665,628,592,559,528,498,470,444, 419,395,373,352,332,314,296,280,264,249,235,222,
  209,198,187,176,166,157,148,140,132,125,118,111, 0,
  832,785,741,699,660,623,588,555,524,495,467,441, 416,392,370,350,330,312,294,278,262,247,233,220,
  208,196,185,175,165,156,147,139,131,124,117,110, 0,
  826,779,736,694,655,619,584,551,520,491,463,437, 413,390,368,347,328,309,292,276,260,245,232,219,
  206,195,184,174,164,155,146,138,130,123,116,109, 0,
  820,774,730,689,651,614,580,547,516,487,460,434, 410,387,365,345,325,307,290,274,258,244,230,217,
  205,193,183,172,163,154,145,137,129,122,115,109, 0,
  814,768,725,684,646,610,575,543,513,484,457,431, 407,384,363,342,323,305,288,272,256,242,228,216,
  204,192,181,171,161,152,144,136,128,121,114,108, 0,
  907,856,808,762,720,678,640,604,570,538,508,480, 453,428,404,381,360,339,320,302,285,269,254,240,
  226,214,202,190,180,170,160,151,143,135,127,120, 0,
  900,850,802,757,715,675,636,601,567,535,505,477, 450,425,401,379,357,337,318,300,284,268,253,238,
  225,212,200,189,179,169,159,150,142,134,126,119, 0,
  894,844,796,752,709,670,632,597,563,532,502,474, 447,422,398,376,355,335,316,298,282,266,251,237,
  223,211,199,188,177,167,158,149,141,133,125,118, 0,
  887,838,791,746,704,665,628,592,559,528,498,470, 444,419,395,373,352,332,314,296,280,264,249,235,
  222,209,198,187,176,166,157,148,140,132,125,118, 0,
  881,832,785,741,699,660,623,588,555,524,494,467, 441,416,392,370,350,330,312,294,278,262,247,233,
  220,208,196,185,175,165,156,147,139,131,123,117, 0,
  875,826,779,736,694,655,619,584,551,520,491,463, 437,413,390,368,347,328,309,292,276,260,245,232,
  219,206,195,184,174,164,155,146,138,130,123,116, 0,
  868,820,774,730,689,651,614,580,547,516,487,460, 434,410,387,365,345,325,307,290,274,258,244,230,
  217,205,193,183,172,163,154,145,137,129,122,115, 0,
  862,814,768,725,684,646,610,575,543,513,484,457, 431,407,384,363,342,323,305,288,272,256,242,228,
  216,203,192,181,171,161,152,144,136,128,121,114, 0,
  774,1800,2314,3087,4113,4627,5400,6426,6940,7713,8739,9253,24625,12851,13365,
};
// clang-format on

// ProTracker's vibrato and tremolo wave: half a sine in 32 steps, 0 to 255.
constexpr uint8_t kVibratoTable[32] = {
    0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
    255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97,  74,  49,  24,
};

// EFx's speeds: how much each tick adds to the counter that inverts a byte
// of the loop when it passes 127.
constexpr uint8_t kFunkTable[16] = {0, 5, 6, 7, 8, 10, 11, 13, 16, 19, 22, 26, 32, 43, 64, 128};

const int16_t* FinetuneRow(uint8_t finetune) {
  return kPeriods + size_t(finetune & 0x0F) * kRowStride;
}

// The first note of a row whose period the given one reaches (the row runs
// from the longest period down); the 0 after the row when none.
int NoteAtOrBelow(const int16_t* periods, int notes, int period) {
  int i = 0;
  while (i < notes && period < periods[i]) ++i;
  return i;
}

// The wide table of the PC trackers' modules: eight octaves (C-0 to B-7) a
// fine-tune row, ProTracker's own three in the middle and the others
// equal-tempered, as those trackers (and libxmp) compute them; each row
// followed by a 0, and 15 zeros after.
constexpr int kWideNotes = 96;
constexpr int kWideStride = kWideNotes + 1;

const std::vector<int16_t>& WideTable() {
  static const std::vector<int16_t> table = [] {
    std::vector<int16_t> t(16 * kWideStride + 15, 0);
    for (int f = 0; f < 16; ++f) {
      for (int n = 0; n < kWideNotes; ++n) {
        const int octave = n / 12;
        int period;
        if (octave >= 1 && octave <= 3) {
          period = FinetuneRow(uint8_t(f))[n - 12];
        } else {
          // Equal-tempered from C-1's 856, as those trackers compute them.
          const int finetune = f >= 8 ? f - 16 : f;
          period = int(std::lround(856.0 * std::pow(2.0, -((n - 12) + finetune / 8.0) / 12.0)));
        }
        t[size_t(f * kWideStride + n)] = int16_t(period);
      }
    }
    return t;
  }();
  return table;
}

uint8_t Command(const Channel& c) {
  return uint8_t((c.cmd >> 8) & 0x0F);
}
uint8_t Param(const Channel& c) {
  return uint8_t(c.cmd & 0xFF);
}
uint8_t ParamY(const Channel& c) {
  return uint8_t(c.cmd & 0x0F);
}

}  // namespace

int16_t TablePeriod(uint8_t finetune, int note) {
  return FinetuneRow(finetune)[note];
}

const int16_t* Replayer::Row(uint8_t finetune) const {
  return wide_ ? WideTable().data() + size_t(finetune & 0x0F) * kWideStride : FinetuneRow(finetune);
}

int Replayer::Notes() const {
  return wide_ ? kWideNotes : kNotes;
}

void Replayer::Reset(const Module* module, std::vector<int8_t>* memory, Paula* paula,
                     bool pc_rules) {
  module_ = module;
  memory_ = memory;
  paula_ = paula;
  wide_ = pc_rules;
  panning_ = pc_rules;
  shortest_ = pc_rules ? uint16_t(Row(0)[Notes() - 1]) : 113;
  longest_ = pc_rules ? uint16_t(Row(0)[0]) : 856;
  channels_ = {};
  Seek(0, 0, 6, 125);  // the first tick is a row tick
}

void Replayer::Seek(int order, int row, int speed, int tempo) {
  order_ = order;
  pattern_ = module_->orders[size_t(order)];
  row_ = row;
  speed_ = speed;
  tick_ = speed_ - 1;
  tempo_ = tempo;
  pending_tempo_ = 0;
  break_row_ = 0;
  jump_ = false;
  loop_back_ = false;
  delay_ = 0;
  delay_left_ = 0;
  stopped_ = false;
  for (Channel& c : channels_) {
    c.patt_pos = 0;
    c.loop_count = 0;
  }
}

void Replayer::Tick() {
  // Kept on purpose: as in ProTracker, the CIA timer takes a new tempo at the
  // next tick, so the tick that read Fxx still plays at the old one.
  if (pending_tempo_ != 0) {
    tempo_ = pending_tempo_;
    pending_tempo_ = 0;
  }
  const int channels = module_->channels;
  if (++tick_ < speed_) {
    for (int ch = 0; ch < channels; ++ch) CheckEffects(ch);
    if (jump_) NextPosition();
    return;
  }
  tick_ = 0;
  if (delay_left_ == 0) {
    for (int ch = 0; ch < channels; ++ch) {
      const Cell& cell = module_->At(pattern_, row_, ch);
      const uint8_t before = channels_[size_t(ch)].sample;
      dma_started_ = false;
      PlayVoice(ch);
      const Channel& c = channels_[size_t(ch)];
      paula_->SetVolume(ch, uint8_t(c.volume));
      // What the voice plays once the note's first block has ended.
      paula_->SetData(ch, c.loop_start, c.sample);
      paula_->SetLength(ch, c.replen);
      // A sample number that starts no note (none, or one with a tone
      // portamento) swaps the sample in at the end of the running block,
      // through the registers above: a looped sample at its loop. Kept on
      // purpose, as ProTracker is heard (OpenMPT's swap cases): a one-shot sample
      // swapped in while a looped one plays sounds through once, from its
      // start; after a one-shot it stays silent.
      const uint8_t command = uint8_t((c.cmd >> 8) & 0x0F);
      const bool swap = cell.sample >= 1 && cell.sample <= module_->slots && before != 0 &&
                        ((cell.period & 0x0FFF) == 0 || command == 0x3 || command == 0x5);
      if (swap && !dma_started_ && c.length != 0) {
        const bool was_looped = module_->samples[size_t(before - 1)].loop_length_words > 1;
        if (was_looped && c.replen <= 1) paula_->QueueBlock(ch, c.start, c.length, c.sample);
      }
    }
  } else {
    // A row that a pattern delay repeats runs the other ticks' effects.
    for (int ch = 0; ch < channels; ++ch) CheckEffects(ch);
  }
  ++row_;
  if (delay_ != 0) {
    delay_left_ = delay_;
    delay_ = 0;
  }
  if (delay_left_ != 0 && --delay_left_ != 0) --row_;
  if (loop_back_) {
    row_ = break_row_;
    break_row_ = 0;
    loop_back_ = false;
  }
  if (row_ >= kRows || jump_) NextPosition();
}

void Replayer::NextPosition() {
  row_ = break_row_;
  break_row_ = 0;
  jump_ = false;
  order_ = (order_ + 1) & 0x7F;
  if (order_ >= module_->song_length) order_ = 0;
  pattern_ = module_->orders[size_t(order_)];
}

void Replayer::PlayVoice(int ch) {
  Channel& c = channels_[size_t(ch)];
  // An empty cell after an empty cell gives the voice the channel's period
  // back (after an arpeggio or a vibrato left it elsewhere).
  if (c.note == 0 && c.cmd == 0) paula_->SetPeriod(ch, c.period);
  const Cell& cell = module_->At(pattern_, row_, ch);
  // Kept on purpose: as ProTracker's own output does (the note-delay case of
  // OpenMPT's suite, its recording of ProTracker): a note delayed past the row's last
  // tick never starts, but when the next row has no note its period reaches
  // the voice on that row's first tick, whatever the row's effect, and the
  // old sample plays on at it.
  if (c.delayed_note_waiting && cell.period == 0) paula_->SetPeriod(ch, c.period);
  c.delayed_note_waiting = false;
  c.note = cell.period;
  c.cmd = uint16_t((cell.command << 8) | cell.param);

  if (cell.sample >= 1 && cell.sample <= module_->slots) {
    const Sample& s = module_->samples[size_t(cell.sample - 1)];
    c.sample = cell.sample;
    c.has_sample = true;
    c.start = s.offset;
    c.finetune = s.finetune;
    c.volume = int8_t(s.volume);
    c.length = s.length_words;
    c.replen = s.loop_length_words;
    if (s.loop_start_words > 0) {
      // A looped sample plays up to its loop's end, then the loop.
      c.loop_start = c.start + uint32_t(s.loop_start_words) * 2;
      c.length = uint16_t(s.loop_start_words + c.replen);
    } else {
      c.loop_start = c.start;
    }
    c.wave_start = c.loop_start;
    if (c.length == 0) c.loop_start = c.wave_start = 0;  // the silent block
  }

  if (c.note == 0) {
    CheckMoreEffects(ch);
    return;
  }
  if ((c.cmd & 0xFF0) == 0xE50) {
    c.finetune = ParamY(c);
    SetPeriod(ch);
    return;
  }
  switch (Command(c)) {
    case 0x3:
    case 0x5:
      SetTonePorta(ch);
      CheckMoreEffects(ch);
      break;
    case 0x9:
      // Kept on purpose: as in ProTracker, the offset is taken here and again
      // in SetPeriod, so the note starts at it and a retrigger at twice it.
      CheckMoreEffects(ch);
      SetPeriod(ch);
      break;
    default:
      SetPeriod(ch);
      break;
  }
}

void Replayer::SetPeriod(int ch) {
  Channel& c = channels_[size_t(ch)];
  // The note is looked up in fine-tune 0's row and played from the
  // channel's fine-tune row; a period between two notes takes the higher.
  const int note = NoteAtOrBelow(Row(0), Notes(), c.note & 0x0FFF);
  c.period = uint16_t(Row(c.finetune)[note]);
  c.delayed_note_waiting = (c.cmd & 0xFF0) == 0xED0;
  if (!c.delayed_note_waiting) {  // EDx starts the note later
    if ((c.wave_control & 0x04) == 0) c.vibrato_pos = 0;
    if ((c.wave_control & 0x40) == 0) c.tremolo_pos = 0;
    if (!c.has_sample) {
      // A note before any sample plays the silent block.
      c.loop_start = 0;
      c.replen = 1;
    }
    WriteNoteBlock(ch);
    paula_->SetPeriod(ch, c.period);
    paula_->StartDma(ch);
    dma_started_ = true;
  }
  CheckMoreEffects(ch);
}

void Replayer::CheckMoreEffects(int ch) {
  Channel& c = channels_[size_t(ch)];
  switch (Command(c)) {
    case 0x9:
      SampleOffset(ch);
      return;
    case 0xB:
      // B00 comes to order 0 through the next position's step.
      order_ = Param(c) - 1;
      break_row_ = 0;
      jump_ = true;
      return;
    case 0xD:
      // The two digits are read as decimal; a row past 63 is row 0.
      break_row_ = (Param(c) >> 4) * 10 + (Param(c) & 0x0F);
      if (break_row_ > 63) break_row_ = 0;
      jump_ = true;
      return;
    case 0xE:
      ExtendedCommand(ch);
      return;
    case 0xF:
      if (Param(c) == 0) {
        stopped_ = true;  // F00 stops the song
      } else if (Param(c) < 32) {
        speed_ = Param(c);
        tick_ = 0;
      } else {
        pending_tempo_ = Param(c);
      }
      return;
    case 0xC:
      c.volume = int8_t(Param(c) > 64 ? 64 : Param(c));
      return;
    case 0x8:
      // 8xx: a PC tracker's panning (00 left, 80 the middle, FF right);
      // ProTracker has no 8xx.
      if (panning_) paula_->SetPan(ch, Param(c));
      paula_->SetPeriod(ch, c.period);
      return;
    default:
      paula_->SetPeriod(ch, c.period);
      return;
  }
}

void Replayer::CheckEffects(int ch) {
  Channel& c = channels_[size_t(ch)];
  UpdateFunk(ch);
  const uint8_t command = Command(c);
  if ((c.cmd & 0x0FFF) != 0) {
    switch (command) {
      case 0x0:
        Arpeggio(ch);
        break;
      case 0x1:
        PortaUp(ch, 0xFF);
        break;
      case 0x2:
        PortaDown(ch, 0xFF);
        break;
      case 0x3:
        if (Param(c) != 0) {
          c.toneport_speed = Param(c);
          c.cmd &= 0xFF00;
        }
        TonePortNoChange(ch);
        break;
      case 0x4:
        if (ParamY(c) != 0) c.vibrato_cmd = uint8_t((c.vibrato_cmd & 0xF0) | ParamY(c));
        if ((Param(c) & 0xF0) != 0)
          c.vibrato_cmd = uint8_t((Param(c) & 0xF0) | (c.vibrato_cmd & 0x0F));
        Vibrato(ch);
        break;
      case 0x5:
        TonePortNoChange(ch);
        VolumeSlide(ch);
        break;
      case 0x6:
        Vibrato(ch);
        VolumeSlide(ch);
        break;
      case 0xE:
        ExtendedCommand(ch);
        break;
      default:
        paula_->SetPeriod(ch, c.period);
        if (command == 0x7) {
          Tremolo(ch);
          return;  // the tremolo has set the voice's volume
        }
        if (command == 0xA) VolumeSlide(ch);
        break;
    }
  }
  paula_->SetVolume(ch, uint8_t(c.volume));
}

void Replayer::ExtendedCommand(int ch) {
  Channel& c = channels_[size_t(ch)];
  const uint8_t y = ParamY(c);
  switch ((c.cmd >> 4) & 0x0F) {
    case 0x0:  // E0x: the Amiga's LED filter, which this mixer does not model
      break;
    case 0x1:
      if (tick_ == 0) PortaUp(ch, 0x0F);
      break;
    case 0x2:
      if (tick_ == 0) PortaDown(ch, 0x0F);
      break;
    case 0x3:
      c.gliss_funk = uint8_t((c.gliss_funk & 0xF0) | y);
      break;
    case 0x4:
      c.wave_control = uint8_t((c.wave_control & 0xF0) | y);
      break;
    case 0x5:
      c.finetune = y;
      break;
    case 0x6:
      JumpLoop(ch);
      break;
    case 0x7:
      c.wave_control = uint8_t((y << 4) | (c.wave_control & 0x0F));
      break;
    case 0x8:
      // E8x: in a PC tracker's module the channel's panning (x 0 left, F
      // right); in ProTracker nothing here (its filter on the loop, which
      // demos used as a sync mark and other players ignore).
      if (panning_ && tick_ == 0) paula_->SetPan(ch, uint8_t(y * 17));
      break;
    case 0x9:
      if (y != 0 && !(tick_ == 0 && (c.note & 0x0FFF) != 0) && tick_ % y == 0) Retrigger(ch);
      break;
    case 0xA:
      if (tick_ == 0) c.volume = int8_t(c.volume + y > 64 ? 64 : c.volume + y);
      break;
    case 0xB:
      if (tick_ == 0) c.volume = int8_t(c.volume - y < 0 ? 0 : c.volume - y);
      break;
    case 0xC:
      if (tick_ == y) c.volume = 0;
      break;
    case 0xD:
      if (tick_ == y && (c.note & 0x0FFF) != 0) {
        Retrigger(ch);
        c.delayed_note_waiting = false;
      }
      break;
    case 0xE:
      if (tick_ == 0 && delay_left_ == 0) delay_ = y + 1;
      break;
    case 0xF:
      if (tick_ == 0) {
        c.gliss_funk = uint8_t((y << 4) | (c.gliss_funk & 0x0F));
        if ((c.gliss_funk & 0xF0) != 0) UpdateFunk(ch);
      }
      break;
  }
}

void Replayer::Arpeggio(int ch) {
  Channel& c = channels_[size_t(ch)];
  const int step = tick_ % 3;
  if (step == 0) {
    paula_->SetPeriod(ch, c.period);
    return;
  }
  const int offset = step == 1 ? Param(c) >> 4 : ParamY(c);
  const int16_t* periods = Row(c.finetune);
  // Kept on purpose: as in ProTracker, a note high in its row reads past the
  // row's end, into the next fine-tune's row (or, after the last, the words
  // that follow the table).
  const int base = NoteAtOrBelow(periods, Notes(), int16_t(c.period));
  paula_->SetPeriod(ch, uint16_t(periods[base + offset]));
}

void Replayer::PortaUp(int ch, uint8_t mask) {
  Channel& c = channels_[size_t(ch)];
  if (wide_) {
    // A PC tracker's slide stops at its table's end.
    c.period = uint16_t(std::max(int(c.period) - (Param(c) & mask), int(shortest_)));
    paula_->SetPeriod(ch, c.period);
    return;
  }
  c.period = uint16_t(c.period - (Param(c) & mask));
  // Kept on purpose: as in ProTracker, the limit tests the low 12 bits, so a
  // period that passes 0 wraps round instead of stopping at 113.
  if ((c.period & 0x0FFF) < shortest_) c.period = uint16_t((c.period & 0xF000) | shortest_);
  paula_->SetPeriod(ch, c.period & 0x0FFF);
}

void Replayer::PortaDown(int ch, uint8_t mask) {
  Channel& c = channels_[size_t(ch)];
  c.period = uint16_t(c.period + (Param(c) & mask));
  if ((c.period & 0x0FFF) > longest_) c.period = uint16_t((c.period & 0xF000) | longest_);
  paula_->SetPeriod(ch, c.period & 0x0FFF);
}

void Replayer::SetTonePorta(int ch) {
  Channel& c = channels_[size_t(ch)];
  const int16_t* periods = Row(c.finetune);
  // A note below the row's range finds its 0: no target.
  int i = NoteAtOrBelow(periods, Notes(), c.note & 0x0FFF);
  // Kept on purpose: as in ProTracker, a negative fine-tune aims one note
  // lower.
  if ((c.finetune & 8) != 0 && i > 0) --i;
  c.wanted_period = periods[i];
  c.toneport_down = false;
  if (int(c.period) == c.wanted_period) {
    c.wanted_period = 0;
  } else if (int(c.period) > c.wanted_period) {
    c.toneport_down = true;
  }
}

void Replayer::TonePortNoChange(int ch) {
  Channel& c = channels_[size_t(ch)];
  // No target (never set, or reached): no glide.
  if (c.wanted_period <= 0) return;
  int period = int16_t(c.period);
  if (c.toneport_down) {
    period -= c.toneport_speed;
    if (period <= c.wanted_period) {
      period = c.wanted_period;
      c.wanted_period = 0;
    }
  } else {
    period += c.toneport_speed;
    if (period >= c.wanted_period) {
      period = c.wanted_period;
      c.wanted_period = 0;
    }
  }
  c.period = uint16_t(period);
  if ((c.gliss_funk & 0x0F) == 0) {
    paula_->SetPeriod(ch, c.period);
  } else {
    // E31: the glide sounds in semitones.
    const int16_t* periods = Row(c.finetune);
    const int i = NoteAtOrBelow(periods, Notes(), int16_t(c.period));
    paula_->SetPeriod(ch, uint16_t(periods[i]));
  }
}

// The wave value 0 to 255 at a position (0 to 255: the first half rises and
// falls, the second half subtracts) for a wave control's two bits.
static int Wave(uint8_t control, uint8_t position, uint8_t sign_position) {
  const uint8_t index = (position >> 2) & 0x1F;
  switch (control & 3) {
    case 0:
      return kVibratoTable[index];
    case 1:
      return sign_position < 128 ? index << 3 : 255 - (index << 3);
    default:
      return 255;  // square (and 3, which ProTracker plays as square)
  }
}

void Replayer::Vibrato(int ch) {
  Channel& c = channels_[size_t(ch)];
  const int swing =
      (Wave(c.wave_control, c.vibrato_pos, c.vibrato_pos) * (c.vibrato_cmd & 0x0F)) >> 7;
  const int period = c.vibrato_pos < 128 ? c.period + swing : c.period - swing;
  paula_->SetPeriod(ch, uint16_t(period));
  c.vibrato_pos = uint8_t(c.vibrato_pos + ((c.vibrato_cmd >> 2) & 0x3C));
}

void Replayer::Tremolo(int ch) {
  Channel& c = channels_[size_t(ch)];
  if (ParamY(c) != 0) c.tremolo_cmd = uint8_t((c.tremolo_cmd & 0xF0) | ParamY(c));
  if ((Param(c) & 0xF0) != 0) c.tremolo_cmd = uint8_t((Param(c) & 0xF0) | (c.tremolo_cmd & 0x0F));
  // Kept on purpose: as in ProTracker, the ramp wave takes its direction from
  // the vibrato's position, not the tremolo's.
  const int swing =
      (Wave(uint8_t(c.wave_control >> 4), c.tremolo_pos, c.vibrato_pos) * (c.tremolo_cmd & 0x0F)) >>
      6;
  int volume = c.tremolo_pos < 128 ? c.volume + swing : c.volume - swing;
  volume = volume > 64 ? 64 : volume < 0 ? 0 : volume;
  paula_->SetVolume(ch, uint8_t(volume));
  c.tremolo_pos = uint8_t(c.tremolo_pos + ((c.tremolo_cmd >> 2) & 0x3C));
}

void Replayer::VolumeSlide(int ch) {
  Channel& c = channels_[size_t(ch)];
  const uint8_t up = Param(c) >> 4;
  if (up == 0) {
    c.volume = int8_t(c.volume - ParamY(c) < 0 ? 0 : c.volume - ParamY(c));
  } else {
    c.volume = int8_t(c.volume + up > 64 ? 64 : c.volume + up);
  }
}

void Replayer::SampleOffset(int ch) {
  Channel& c = channels_[size_t(ch)];
  if (Param(c) != 0) c.sample_offset = Param(c);
  const uint16_t words = uint16_t(c.sample_offset << 7);
  // Kept on purpose: as in ProTracker, a signed comparison, so a sample of more
  // than 32767 words is never offset (it plays one word: silence).
  if (int16_t(words) < int16_t(c.length)) {
    c.length = uint16_t(c.length - words);
    c.start += uint32_t(words) * 2;
  } else {
    c.length = 1;
  }
}

void Replayer::JumpLoop(int ch) {
  Channel& c = channels_[size_t(ch)];
  if (tick_ != 0) return;
  const uint8_t y = ParamY(c);
  if (y == 0) {
    c.patt_pos = uint8_t(row_);
    return;
  }
  if (c.loop_count == 0) {
    c.loop_count = y;
  } else if (--c.loop_count == 0) {
    return;
  }
  break_row_ = c.patt_pos;
  loop_back_ = true;
}

void Replayer::WriteNoteBlock(int ch) {
  const Channel& c = channels_[size_t(ch)];
  if (c.has_sample && c.length != 0) {
    paula_->SetLength(ch, c.length);
    paula_->SetData(ch, c.start, c.sample);
  } else {
    // No sample yet, or an empty slot: the silent word, whose end comes at
    // once, so a sample number on a later row swaps in straight away.
    paula_->SetLength(ch, 1);
    paula_->SetData(ch, 0, c.sample);
  }
}

void Replayer::Retrigger(int ch) {
  const Channel& c = channels_[size_t(ch)];
  WriteNoteBlock(ch);
  paula_->SetPeriod(ch, c.period);
  paula_->StartDma(ch);
  dma_started_ = true;
  paula_->SetData(ch, c.loop_start, c.sample);
  paula_->SetLength(ch, c.replen);
}

void Replayer::UpdateFunk(int ch) {
  Channel& c = channels_[size_t(ch)];
  const uint8_t speed = c.gliss_funk >> 4;
  if (speed == 0) return;
  c.funk_offset = uint8_t(c.funk_offset + kFunkTable[speed]);
  if (c.funk_offset < 128) return;
  c.funk_offset = 0;
  if (!c.has_sample || c.wave_start == 0) return;  // no loop to invert in
  // EFx inverts one byte of the loop in place, moving through it.
  if (++c.wave_start >= c.loop_start + uint32_t(c.replen) * 2) c.wave_start = c.loop_start;
  if (c.wave_start >= memory_->size()) return;  // nothing of the memory to invert
  int8_t& byte = (*memory_)[c.wave_start];
  byte = int8_t(-1 - byte);
}

}  // namespace protracker
