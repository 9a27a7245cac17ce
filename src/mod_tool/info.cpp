// hazeloop-mod info: the facts of a module as each player reads it, the
// lengths, the differences from ProTracker, written as text or JSON.
#include "mod_tool/info.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mod_tool/song.h"
#include "output/exit_codes.h"
#include "output/progress.h"
#include "player/loader.h"
#include "player/mixer.h"
#include "player/module_format.h"
#include "player/song.h"
#include "protracker/protracker.h"

namespace modtool {

namespace {

// How long the song plays with one player. The two players count ticks of different kinds, so tick
// totals are not comparable across them; the seconds are.
struct Length {
  // Stays false when the core cannot load the module or its map of the song has no end. The text
  // then leaves the figure out or says so, and the JSON writes null.
  bool known = false;
  double seconds = 0;
  uint64_t ticks = 0;
};

// One line of the sample table, in bytes for both players: the core counts in words, and
// ReadWithCore doubles its figures so that both fill the same row.
struct SampleRow {
  int slot;
  std::string name;
  int length, stored, loop_start, loop_end;  // bytes; loop_end 0: no loop
  int volume, finetune;                      // fine-tune -8 to 7
};

// One thing the chosen player does otherwise than ProTracker. The text is a finished sentence that
// already holds the count, so the text report prints it alone.
struct Difference {
  std::string kind;  // a short name, for scripts
  // 0 only for the clock entry, which belongs to the player and not to cells.
  int count;         // cells, samples or notes
  std::string text;
};

// What info reports, whichever way it is written.
struct Facts {
  std::string name;
  // bytes is the size of the module's file, read the point the chosen player's loader reached in
  // it.
  size_t bytes = 0, read = 0;
  std::string title, tag;  // tag empty: the 15-slot layout
  int channels = 4, slots = 31, song_length = 1, header_length = 1, restart = 0, patterns = 0;
  std::vector<int> orders;
  bool protracker = false;
  // The core's reading of who made the module, and the rules it plays by.
  std::string tracker;
  // All of these are used only when the core is the chosen player. ReadWithCore fills them, except
  // strict, which comes from the options.
  bool made_in_protracker = true, pc_rules = false, strict = false, wide_notes = false,
       panning = false;
  // Both are filled where possible, whichever player is chosen, so that the report can set one
  // against the other.
  Length show, core;
  std::string show_tick;  // how the show's player's ticks are made, for the text
  std::vector<SampleRow> samples;
  // The map sorts by name, so the extended effects E0 to EF come out between D and F. There is
  // never a bare "E" in it.
  std::map<std::string, int> effects;  // "0" to "F", "E0" to "EF": cells
  std::vector<Difference> differences;
};

// One cell as stored.
struct RawCell {
  // The common form of a cell from either reader, so that counting does not depend on which player
  // read the module. A period of 0 is a cell without a note, a sample of 0 one without a sample
  // number.
  uint16_t period;
  uint8_t sample, command, param;
};

// Upper-case hex, padded with zeros to at least the given digits: Hex(10, 1) is "A" and Hex(7, 2)
// is "07". The buffer has room for seven digits.
std::string Hex(int v, int digits) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%0*X", digits, v);
  return buf;
}

// Text from a fixed field of n bytes that need not end in a zero: it stops at the first zero or at
// n, whichever comes first.
std::string Printable(const uint8_t* p, size_t n) {
  std::string s;
  // Each byte outside printable ASCII becomes one question mark, so the text keeps its length and
  // no control byte reaches the terminal.
  for (size_t i = 0; i < n && p[i] != 0; ++i) s += (p[i] >= 32 && p[i] < 127) ? char(p[i]) : '?';
  return s;
}

// The singular is for exactly 1, so 0 reads "0 cells".
std::string Plural(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "2, 5 and 9".
std::string List(const std::vector<std::string>& items) {
  std::string s;
  for (size_t i = 0; i < items.size(); ++i) {
    // The last item gets "and", the ones between a comma. The first has nothing before it even
    // when it is also the last, so a single slot prints alone.
    if (i > 0) s += i + 1 == items.size() ? " and " : ", ";
    s += items[i];
  }
  return s;
}

// The effect's name as a tracker shows it: "A", "E6".
std::string EffectName(const RawCell& c) {
  std::string name = Hex(c.command, 1);
  // The high digit of the parameter is part of an extended effect's name: command E with parameter
  // 63 (hex) is "E6", while command A with 0F stays "A".
  if (c.command == 0xE) name += Hex(c.param >> 4, 1);
  return name;
}

// The cells of the patterns the song plays, each pattern once.
template <typename At>
std::vector<RawCell> PlayedCells(const std::vector<int>& orders, int channels, At at) {
  // Orders 0, 1, 0, 2 on four channels give three patterns of 64 rows, so 768 cells. Counts made
  // from this say how many cells hold something, not how often they are played, and take in rows
  // that a jump or break passes over.
  std::vector<RawCell> cells;
  std::set<int> seen;
  for (int pattern : orders) {
    // The insert reports false for a pattern already taken, which is how a repeated order is left
    // out.
    if (!seen.insert(pattern).second) continue;
    for (int row = 0; row < 64; ++row)
      for (int ch = 0; ch < channels; ++ch) cells.push_back(at(pattern, row, ch));
  }
  return cells;
}

// ---- What each player makes of the module -----------------------------------

void ReadHeader(Facts& f, const ModuleSource& source) {
  const uint8_t* h = source.bytes.data();
  // These fields do not depend on the player, so Info fills them once, before either reader runs.
  f.name = source.name;
  // A file_bytes of 0 means no separate file size is known, and the size of the bytes in memory
  // stands in.
  f.bytes = source.file_bytes ? source.file_bytes : source.bytes.size();
  f.title = Printable(h, 20);
}

// From the song's map: the rows, not the sound.
Length ShowLength() {
  // MapShowSong is given no module: it walks the one in the global Song, so LoadSong must have run
  // first. ReadWithShow keeps that order.
  const SongMap map = MapShowSong(Format{});
  return Length{true, map.seconds, map.ticks};
}

Length CoreLength(protracker::Player& player) {
  // The core must have loaded the module before this. Unlike the show's length, this one can be
  // unknown, because the map says whether the song ends.
  const SongMap map = MapProTrackerSong(player);
  return Length{map.ends, map.seconds, map.ticks};
}

// The show's player's reading: LoadSong's Song and the raw cells.
std::vector<RawCell> ReadWithShow(Facts& f, const ModuleSource& source) {
  const Format format;
  // This comes first, since the fields below are read from the player's globals. When it throws
  // HostError, Info either passes that on or, for the second player, does without the length.
  LoadSong(source, format);
  const uint8_t* h = source.bytes.data();
  const ModuleTag tag = ReadModuleTag(h + modformat::kTagOffset);
  // At this offset stand the song length byte, then the restart byte. The 15-slot layout has a
  // shorter sample table, so both lie earlier there.
  const size_t list = tag.old_layout ? modformat::kOldOrderListOffset : modformat::kOrderListOffset;
  f.read = ReadPosition;
  f.tag = tag.old_layout ? "" : Printable(h + modformat::kTagOffset, 4);
  f.channels = Song.ChannelCount;
  f.slots = Song.SampleCount;
  f.song_length = Song.SongLength;
  // The raw byte, kept beside the length the player uses, so that WriteText can point out where
  // the two differ.
  f.header_length = h[list];
  f.restart = h[list + 1];
  f.orders.assign(Song.Orders, Song.Orders + Song.SongLength);
  f.patterns = Song.PatternCount;
  for (int i = 0; i < Song.SampleCount; ++i) {
    const SampleRecord& s = Song.Samples[i];
    const uint8_t* sh = h + modformat::kSampleHeaderOffset + modformat::kSampleHeaderBytes * i;
    // A slot with neither sound nor name is left out. A named slot without sound stays, since
    // musicians often write messages in the sample names.
    if (s.length == 0 && sh[0] == 0) continue;
    const modformat::SampleHeader header = modformat::ReadSampleHeader(sh);
    // The fine-tune is a signed four-bit value: 0 to 7 stand for themselves and 8 to 15 for -8 to
    // -1, so 15 becomes -1.
    const int fine = header.finetune & 0x0F;
    // Slots count from 1, as the cells number them. The length is what the player kept and stored
    // what the header states; the long-sample difference rests on comparing the two.
    f.samples.push_back(SampleRow{i + 1, Printable(sh, 22), s.length, header.length_words * 2,
                                  s.loop_start, s.loop_end, s.volume, fine > 7 ? fine - 16 : fine});
  }
  f.show = ShowLength();
  char tick[64];
  std::snprintf(tick, sizeof tick, "%d frames at %u Hz", FramesPerTick, format.rate);
  f.show_tick = tick;
  const size_t start = tag.old_layout ? modformat::kOldPatternStart : modformat::kHeaderBytes;
  const int channels = f.channels;
  // The lambda holds references to locals here, which is sound because PlayedCells calls it only
  // before returning.
  return PlayedCells(f.orders, channels, [&](int pattern, int row, int ch) {
    // A cell takes 4 bytes, row after row with the channels side by side. With four channels,
    // pattern 2, row 3, channel 1 is cell (2 * 64 + 3) * 4 + 1 = 525, so it begins 2100 bytes
    // after the start of the patterns.
    const modformat::PackedCell c = modformat::ReadPackedCell(
        h + start + 4 * ((size_t(pattern) * 64 + size_t(row)) * size_t(channels) + size_t(ch)));
    return RawCell{c.period, c.sample, c.effect, c.parameter};
  });
}

// Fills the same fields as ReadWithShow from a core that has already loaded the module. It reads
// the module's data and not the playing position, so it does not matter that CoreLength has run on
// the same player.
std::vector<RawCell> ReadWithCore(Facts& f, const protracker::Player& player) {
  const protracker::Module& m = player.module();
  f.read = m.bytes_read;
  f.tag = m.tag;
  f.channels = m.channels;
  f.slots = m.slots;
  f.song_length = m.song_length;
  f.header_length = m.header_length;
  f.restart = m.restart;
  const protracker::Origin& o = player.origin();
  f.tracker = o.tracker;
  f.made_in_protracker = o.protracker;
  f.wide_notes = o.wide_notes;
  f.panning = o.panning;
  // What the core applies, as against o.protracker, which is what the module looks like. Under
  // --strict a PC tracker's module is still reported as one but played by ProTracker's rules.
  f.pc_rules = player.pc_rules();
  // Only the first song_length entries of the order list are played; the rest must not reach
  // PlayedCells, or unplayed patterns would be counted.
  f.orders.assign(m.orders.begin(), m.orders.begin() + m.song_length);
  f.patterns = m.pattern_count;
  for (int i = 0; i < m.slots; ++i) {
    const protracker::Sample& s = m.samples[size_t(i)];
    if (s.stored_words == 0 && s.name.empty()) continue;
    const int loop_start = s.loop_start_words * 2;
    // A loop of one word is the format's way of saying no loop, so it gives an end of 0. A loop of
    // 50 words from word 100 becomes bytes 200 to 300.
    const int loop_end = s.loop_length_words > 1 ? loop_start + s.loop_length_words * 2 : 0;
    const int fine = s.finetune;
    f.samples.push_back(SampleRow{i + 1, s.name, s.length_words * 2, s.stored_words * 2, loop_start,
                                  loop_end, s.volume, fine > 7 ? fine - 16 : fine});
  }
  return PlayedCells(f.orders, f.channels, [&](int pattern, int row, int ch) {
    const protracker::Cell& c = m.At(pattern, row, ch);
    return RawCell{c.period, c.sample, c.command, c.param};
  });
}

// ---- The differences ------------------------------------------------------------

void CountEffects(Facts& f, const std::vector<RawCell>& cells) {
  // Command 0 with parameter 0 is an empty effect column and is not counted. With another
  // parameter it is an arpeggio, filed under "0".
  for (const RawCell& c : cells)
    if (c.command != 0 || c.param != 0) ++f.effects[EffectName(c)];
}

// Takes a plain function pointer, so the lambdas passed to it cannot capture anything.
int Count(const std::vector<RawCell>& cells, bool (*match)(const RawCell&)) {
  return int(std::count_if(cells.begin(), cells.end(), match));
}

// Cells with the effect (a name of Facts::effects).
int Used(const Facts& f, const char* effect) {
  // Looks up without inserting, as an entry of 0 would show up in the list of effects.
  // CountEffects must have filled the map by then.
  const auto it = f.effects.find(effect);
  return it == f.effects.end() ? 0 : it->second;
}

// Drops an entry whose count is 0. Callers can therefore build their text without first asking
// whether the module has the thing at all.
void Add(Facts& f, const std::string& kind, int count, const std::string& text) {
  if (count > 0) f.differences.push_back(Difference{kind, count, text});
}

std::string Cells(int n) {
  return Plural(n, "cell", "cells");
}

// Effects that neither player plays, as ProTracker 2.3's players set them aside.
void NotModelled(Facts& f) {
  // Shared by both players' lists, so that the wording stays the same in each.
  Add(f, "E0", Used(f, "E0"),
      "E0x (the Amiga's LED filter) in " + Cells(Used(f, "E0")) + ": no filter is modelled");
  Add(f, "E8", Used(f, "E8"),
      "E8x in " + Cells(Used(f, "E8")) +
          ": ignored (ProTracker 2's loop filter, a sync mark in demos; other players ignore it)");
}

void ShowDifferences(Facts& f, const std::vector<RawCell>& cells) {
  // Fine-tune.
  std::vector<std::string> tuned;
  int worst = 0;
  for (const SampleRow& s : f.samples) {
    // A slot without sound data may carry a fine-tune, but nothing of it is heard.
    if (s.finetune == 0 || s.length == 0) continue;
    tuned.push_back(std::to_string(s.slot));
    worst = std::max(worst, std::abs(s.finetune));
  }
  // A fine-tune step is an eighth of a semitone, 12.5 cents: a worst value of -3 gives 37.5,
  // printed as 38, and -8 gives 100.
  Add(f, "fine-tune", int(tuned.size()),
      "fine-tune: " + Plural(int(tuned.size()), "sample", "samples") + " (slot" +
          (tuned.size() == 1 ? " " : "s ") + List(tuned) +
          ") have one; the show's player plays them untuned, up to " +
          std::to_string(int(std::lround(worst * 12.5))) + " cents off");
  // Tempo and F00.
  std::set<int> tempos;
  int tempo_cells = 0;
  for (const RawCell& c : cells) {
    // Parameters from 32 up set the tempo and smaller ones the speed, so this leaves F00 to its
    // own entry below.
    if (c.command == 0xF && c.param >= 32) {
      ++tempo_cells;
      tempos.insert(c.param);
    }
  }
  std::vector<std::string> named;
  for (int t : tempos) {
    // At most five tempos are named, lowest first as the set keeps them, and a sixth turns into
    // "others". The cell count still takes in the ones not named.
    if (named.size() == 5) {
      named.push_back("others");
      break;
    }
    char name[32];
    std::snprintf(name, sizeof name, "F%02X (tempo %d)", t, t);
    named.push_back(name);
  }
  Add(f, "tempo", tempo_cells,
      "tempo: " + List(named) + " in " + Cells(tempo_cells) +
          ": ignored, the show's player plays 50 ticks a second");
  const int stops = Count(cells, [](const RawCell& c) { return c.command == 0xF && c.param == 0; });
  Add(f, "F00", stops,
      "F00 in " + Cells(stops) +
          ": ProTracker stops the song there, the show's player plays on "
          "at speed 1");
  // Effects the show's player reads and ignores (8xx is nothing in
  // ProTracker either; E0x and E8x are in neither player).
  static const std::pair<const char*, const char*> kIgnored[] = {
      {"0", "0xy arpeggio"},       {"E3", "E3x glissando"},    {"E4", "E4x vibrato wave"},
      {"E5", "E5x fine-tune"},     {"E6", "E6x pattern loop"}, {"E7", "E7x tremolo wave"},
      {"E9", "E9x retrigger"},     {"EC", "ECx note cut"},     {"ED", "EDx note delay"},
      {"EE", "EEx pattern delay"}, {"EF", "EFx invert loop"},
  };
  // The keys must be spelt as EffectName spells them, or Used finds nothing and the line silently
  // never appears.
  for (const auto& [effect, name] : kIgnored) {
    const int n = Used(f, effect);
    Add(f, effect, n, std::string(name) + " in " + Cells(n) + ": ignored by the show's player");
  }
  NotModelled(f);
  // Effects played by the show's own rules.
  const int waves = Used(f, "4") + Used(f, "6") + Used(f, "7");
  Add(f, "wave", waves,
      "4xy vibrato, 6xy and 7xy tremolo in " + Cells(waves) +
          ": the show's own wave and depth, not ProTracker's");
  const int porta = Used(f, "3") + Used(f, "5");
  Add(f, "portamento", porta,
      "3xx and 5xy tone portamento in " + Cells(porta) +
          ": the show's direction, and a speed shared with 1xx and 2xx");
  // Only slides with an amount of 0 count, since there the last slide is repeated: E10 and EA0
  // match, EA1 does not.
  const int memory = Count(cells, [](const RawCell& c) {
    const int x = c.param >> 4, y = c.param & 0x0F;
    if ((c.command == 1 || c.command == 2) && c.param == 0) return true;
    return c.command == 0xE && (x == 1 || x == 2 || x == 0xA || x == 0xB) && y == 0;
  });
  Add(f, "memory", memory,
      "1xx, 2xx, E1x, E2x, EAx or EBx of 0 in " + Cells(memory) +
          ": the show's player repeats the last slide, ProTracker does nothing");
  const int offsets = Count(cells, [](const RawCell& c) { return c.command == 9 && c.param == 0; });
  Add(f, "900", offsets,
      "900 in " + Cells(offsets) +
          ": ProTracker repeats the last offset, the show's player starts the sample");
  // A period of 0 means no note, so the channel's current note sounds on while its sample number
  // changes.
  const int swaps = Count(cells, [](const RawCell& c) { return c.sample != 0 && c.period == 0; });
  Add(f, "swap", swaps,
      "a sample number without a note in " + Cells(swaps) +
          ": the show's player changes the sample at once, ProTracker at the loop's end");
  // 856 is C-1 itself and still in range, as is 113, B-3, in the test below. A larger period is a
  // lower note.
  const int low = Count(cells, [](const RawCell& c) { return c.period > 856; });
  Add(f, "below-range", low,
      Plural(low, "note", "notes") +
          " below C-1 (periods above 856): ProTracker plays these as C-1");
  const int high = Count(cells, [](const RawCell& c) { return c.period != 0 && c.period < 113; });
  Add(f, "above-range", high,
      Plural(high, "note", "notes") +
          " above B-3 (periods below 113): ProTracker leaves these silent");
  // The row is written in decimal digits, one to each half of the parameter. D64 gives 6 * 10 + 4
  // = 64 and counts, D63 does not, and D3F gives 3 * 10 + 15 = 45 and does not either.
  const int breaks = Count(cells, [](const RawCell& c) {
    return c.command == 0xD && (c.param >> 4) * 10 + (c.param & 0x0F) > 63;
  });
  Add(f, "break", breaks,
      "Dxx past row 63 in " + Cells(breaks) +
          ": ProTracker goes to row 0, the show's player plays an empty row");
  std::vector<std::string> cut;
  for (const SampleRow& s : f.samples)
    if (s.stored > s.length) cut.push_back(std::to_string(s.slot));
  Add(f, "long-sample", int(cut.size()),
      "samples longer than 65520 bytes (slot" + std::string(cut.size() == 1 ? " " : "s ") +
          List(cut) + "): the show's player keeps their first 65520");
  // Pushed directly because Add would drop a count of 0. It holds for every module, so the show's
  // list is never empty.
  f.differences.push_back(Difference{
      "clock", 0,
      "pitch: the show's player plays periods at 3579546 Hz (an NTSC Amiga's clock), 16 cents "
      "above ProTracker on a PAL Amiga"});
}

void CoreDifferences(Facts& f) {
  // Under a PC tracker's rules the core plays E8x as panning, so only E0x is left to report.
  // Otherwise both effects are set aside.
  if (!f.pc_rules) {
    NotModelled(f);
    return;
  }
  // A PC tracker's module: E8x is its panning.
  Add(f, "E0", Used(f, "E0"),
      "E0x (the Amiga's LED filter) in " + Cells(Used(f, "E0")) + ": no filter is modelled");
}

// What the tracker the module looks made with changes in the ProTracker
// core's playing, in words.
std::string RulesText(const Facts& f) {
  // Tested before strict: for a module that looks made in ProTracker the option changes nothing
  // worth telling.
  if (f.made_in_protracker) return "ProTracker's rules";
  // The signs that gave the module away, as far as they are known here. Eight channels with 8xx
  // used read " (8 channels and 8xx)", and with no sign the brackets are left out.
  std::vector<std::string> signs;
  if (f.channels != 4) signs.push_back(std::to_string(f.channels) + " channels");
  if (f.wide_notes) signs.push_back("notes beyond ProTracker's C-1 to B-3");
  if (f.panning) signs.push_back("8xx");
  std::string why;
  for (size_t i = 0; i < signs.size(); ++i)
    why += (i == 0 ? "" : i + 1 == signs.size() ? " and " : ", ") + signs[i];
  if (!why.empty()) why = " (" + why + ")";
  if (f.strict) return "ProTracker's rules all the same (--strict)" + why;
  return "a PC tracker's rules" + why +
         ": notes over eight octaves, C-0 to B-7, and 8xx and E8x panning; --strict plays it "
         "by ProTracker's";
}

// ---- Writing --------------------------------------------------------------------

std::string Quoted(const std::string& s) {
  std::string out = "\"";
  // A quote inside the text becomes a question mark, so the closing quote is the only other one in
  // the field. JSON does not use this and escapes instead.
  for (char c : s) out += c == '"' ? '?' : c;
  return out + "\"";
}

void WriteText(const Facts& f) {
  std::printf("module    %s (%zu bytes, %zu read)\n", f.name.c_str(), f.bytes, f.read);
  std::printf("title     %s\n", Quoted(f.title).c_str());
  if (f.tag.empty()) {
    std::printf("tag       none: the 15-slot layout (order list at 470, patterns from 600)\n");
  } else {
    std::printf("tag       %s\n", Quoted(f.tag).c_str());
  }
  std::printf("channels  %d\n", f.channels);
  std::printf("slots     %d sample slots\n", f.slots);
  std::printf("song      %d orders", f.song_length);
  if (f.header_length != f.song_length)
    std::printf(" (the header says %d; the list has 128)", f.header_length);
  std::printf(", restart byte %d (not used: the song repeats from order 0)\n", f.restart);
  std::printf("orders   ");
  for (int o : f.orders) std::printf(" %d", o);
  std::printf("\npatterns  %d\n", f.patterns);
  std::printf("player    %s\n", f.protracker ? "the ProTracker core" : "the show's player");
  if (f.protracker) std::printf("made with %s: %s\n", f.tracker.c_str(), RulesText(f).c_str());
  // The chosen player's length comes first, and the other one is shown only for comparison.
  const Length& mine = f.protracker ? f.core : f.show;
  const Length& other = f.protracker ? f.show : f.core;
  // Only the core can find that a song never ends; ShowLength marks its length as known every
  // time.
  if (f.protracker && !mine.known) {
    std::printf("length    none: by ProTracker's rules the song's loops never end\n");
  } else if (f.protracker) {
    std::printf("length    %s until the song repeats or stops (%llu ticks at the song's tempo)\n",
                host::FormatDuration(mine.seconds).c_str(),
                static_cast<unsigned long long>(mine.ticks));
  } else {
    std::printf("length    %s until the song repeats (%llu ticks of %s)\n",
                host::FormatDuration(mine.seconds).c_str(),
                static_cast<unsigned long long>(mine.ticks), f.show_tick.c_str());
  }
  // The second line appears only for a difference of at least 0.05 seconds, so 95.50 against 95.53
  // prints one length.
  if (other.known && std::fabs(other.seconds - mine.seconds) >= 0.05) {
    std::printf("          %s with %s (%llu ticks)\n", host::FormatDuration(other.seconds).c_str(),
                f.protracker ? "the show's player" : "ProTracker's rules",
                static_cast<unsigned long long>(other.ticks));
  }
  std::printf("samples   slot  name                      length  loop           volume  fine\n");
  for (const SampleRow& s : f.samples) {
    // The dash stays when loop_end is 0, the mark for a sample without a loop.
    char loop[32] = "-";
    if (s.loop_end != 0) std::snprintf(loop, sizeof loop, "%d-%d", s.loop_start, s.loop_end);
    std::printf("          %4d  %-24s  %6d  %-13s  %6d  %4d", s.slot, Quoted(s.name).c_str(),
                s.length, loop, s.volume, s.finetune);
    if (s.stored != s.length)
      std::printf("  (%s %d bytes)", f.protracker ? "the file holds" : "cut from",
                  f.protracker ? s.length : s.stored);
    std::printf("\n");
  }
  std::string all;
  // Every name brings its own leading space, which is why the word for an empty list below starts
  // with one too.
  for (const auto& [effect, count] : f.effects) all += " " + effect;
  std::printf("effects  %s\n", all.empty() ? " none" : all.c_str());
  // Reached only with the core, since the show's list holds at least the clock entry.
  if (f.differences.empty()) {
    std::printf(
        "unlike ProTracker: nothing (the ProTracker core plays all of it by ProTracker "
        "2.3's rules)\n");
  } else {
    std::printf("unlike ProTracker (%s):\n",
                f.protracker ? "the ProTracker core" : "the show's player");
  }
  for (const Difference& d : f.differences) std::printf("          %s\n", d.text.c_str());
}

std::string Json(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 32) {
      out += "\\u00" + Hex(c, 2);
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::string Json(const Length& l) {
  // With null a script can tell an unknown length from one of 0 seconds.
  if (!l.known) return "null";
  char buf[96];
  std::snprintf(buf, sizeof buf, "{\"seconds\": %.3f, \"ticks\": %llu}", l.seconds,
                static_cast<unsigned long long>(l.ticks));
  return buf;
}

void WriteJson(const Facts& f) {
  std::string o = "{";
  o += "\"module\": " + Json(f.name) + ", \"bytes\": " + std::to_string(f.bytes) +
       ", \"read\": " + std::to_string(f.read) + ", \"title\": " + Json(f.title) +
       ", \"tag\": " + (f.tag.empty() ? "null" : Json(f.tag)) +
       ", \"channels\": " + std::to_string(f.channels) + ", \"slots\": " + std::to_string(f.slots) +
       ", \"song_length\": " + std::to_string(f.song_length) +
       ", \"header_length\": " + std::to_string(f.header_length) +
       ", \"restart\": " + std::to_string(f.restart) + ", \"orders\": [";
  // The comma goes before every item but the first, here and in the lists below, so none is left
  // trailing.
  for (size_t i = 0; i < f.orders.size(); ++i) o += (i ? ", " : "") + std::to_string(f.orders[i]);
  o += "], \"patterns\": " + std::to_string(f.patterns);
  o += ", \"player\": " + Json(f.protracker ? "protracker" : "show");
  if (f.protracker) {
    o += ", \"made_with\": {\"tracker\": " + Json(f.tracker) +
         ", \"protracker\": " + (f.made_in_protracker ? "true" : "false") +
         ", \"rules\": " + Json(f.pc_rules ? "pc" : "protracker") + "}";
  }
  // Both lengths are written whichever player is chosen, so a script finds the same two keys each
  // time.
  o += ", \"length\": {\"show\": " + Json(f.show) + ", \"protracker\": " + Json(f.core) + "}";
  o += ", \"samples\": [";
  for (size_t i = 0; i < f.samples.size(); ++i) {
    const SampleRow& s = f.samples[i];
    // The std::string in the middle is needed: two character pointers cannot be added.
    o += (i ? ", " : "") + std::string("{\"slot\": ") + std::to_string(s.slot) +
         ", \"name\": " + Json(s.name) + ", \"length\": " + std::to_string(s.length) +
         ", \"stored\": " + std::to_string(s.stored) +
         ", \"loop_start\": " + std::to_string(s.loop_start) +
         ", \"loop_end\": " + std::to_string(s.loop_end) +
         ", \"volume\": " + std::to_string(s.volume) +
         ", \"finetune\": " + std::to_string(s.finetune) + "}";
  }
  o += "], \"effects\": {";
  bool first = true;
  for (const auto& [effect, count] : f.effects) {
    o += (first ? "" : ", ") + Json(effect) + ": " + std::to_string(count);
    first = false;
  }
  o += "}, \"differences\": [";
  for (size_t i = 0; i < f.differences.size(); ++i) {
    const Difference& d = f.differences[i];
    o += (i ? ", " : "") + std::string("{\"kind\": ") + Json(d.kind) +
         ", \"count\": " + std::to_string(d.count) + ", \"text\": " + Json(d.text) + "}";
  }
  o += "]}\n";
  // The whole object goes out in one call. Its result is not looked at here; main finds a failure
  // through the stream's error flag when it closes standard output.
  std::fputs(o.c_str(), stdout);
}

}  // namespace

int Info(const ModuleSource& source, const InfoOptions& options) {
  Facts f;
  f.protracker = options.protracker;
  f.strict = options.strict;
  ReadHeader(f, source);
  protracker::Player core;
  // Set ahead of the load and the map, so that the length is measured by the rules the report
  // names.
  core.SetStrict(options.strict);
  std::string error;
  // The core loads whichever player is chosen, since its length is reported for both. A failure is
  // fatal only when the core is the chosen player; otherwise its length stays unknown.
  const bool core_loads = core.Load(source.bytes.data(), source.bytes.size(), error);
  if (core_loads) f.core = CoreLength(core);
  std::vector<RawCell> cells;
  if (options.protracker) {
    if (!core_loads) throw host::HostError(host::kExitLoadError, source.name + ": " + error);
    cells = ReadWithCore(f, core);
    try {
      // The other length, where the show's player can load the module.
      Facts other;
      // Read into a throwaway Facts, because ReadWithShow would overwrite the title line's
      // neighbours, samples and orders that came from the core. Only the length is taken over.
      ReadWithShow(other, source);
      f.show = other.show;
    } catch (const host::HostError&) {
    }
  } else {
    cells = ReadWithShow(f, source);
  }
  // Must come before the differences, which look up their counts in the map this fills.
  CountEffects(f, cells);
  if (options.protracker) {
    CoreDifferences(f);
  } else {
    ShowDifferences(f, cells);
  }
  if (options.json) {
    WriteJson(f);
  } else {
    WriteText(f);
  }
  return 0;
}

}  // namespace modtool
