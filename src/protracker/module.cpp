// The ProTracker core's module reader: tags, sample headers, order list,
// patterns and sample data, with the limits real files need.
#include "protracker/module.h"

#include <algorithm>
#include <cstring>

#include "player/module_format.h"

namespace protracker {

namespace {

bool Digit(uint8_t c) {
  return c >= '0' && c <= '9';
}

std::string Text(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n && p[i] != 0; ++i) s += char(p[i]);
  return s;
}

}  // namespace

TagInfo ReadTag(const uint8_t t[4]) {
  const std::string tag(reinterpret_cast<const char*>(t), 4);
  // ProTracker (M.K., and M!K! past 64 patterns), NoiseTracker, Startrekker
  // and the other four-channel trackers.
  for (const char* four : {"M.K.", "M!K!", "M&K!", "N.T.", "FLT4", "EXO4", "NSMS", "LARD"}) {
    if (tag == four) return TagInfo{4, false};
  }
  if (tag == "FLT8" || tag == "EXO8") return TagInfo{8, true};  // Startrekker's eight channels
  if (tag == "CD81" || tag == "OKTA" || tag == "OCTA") return TagInfo{8, false};
  if (tag == "CD61") return TagInfo{6, false};
  // FastTracker's xCHN and xxCH, TakeTracker's xxCN and TDZx.
  if (tag.compare(1, 3, "CHN") == 0 && Digit(t[0])) return TagInfo{t[0] - '0', false};
  if ((tag.compare(2, 2, "CH") == 0 || tag.compare(2, 2, "CN") == 0) && Digit(t[0]) && Digit(t[1]))
    return TagInfo{(t[0] - '0') * 10 + t[1] - '0', false};
  if (tag.compare(0, 3, "TDZ") == 0 && Digit(t[3])) return TagInfo{t[3] - '0', false};
  return TagInfo{};
}

Origin ReadOrigin(const Module& m) {
  Origin o;
  for (const Cell& c : m.cells) {
    const int period = c.period & 0x0FFF;
    // ProTracker writes its fine-tune 0 periods, C-1 (856) to B-3 (113).
    if (period != 0 && (period < 113 || period > 856)) o.wide_notes = true;
    if (c.command == 0x8) o.panning = true;
  }
  const std::string& t = m.tag;
  const bool amiga = t.empty() || t == "M.K." || t == "M!K!" || t == "M&K!" || t == "N.T." ||
                     t == "FLT4" || t == "EXO4" || t == "NSMS" || t == "LARD";
  if (t.empty()) {
    o.tracker = "Soundtracker (15 samples)";
  } else if (t == "M.K." || t == "M!K!" || t == "M&K!") {
    o.tracker = "ProTracker";
  } else if (t == "N.T.") {
    o.tracker = "NoiseTracker";
  } else if (t.compare(0, 3, "FLT") == 0 || t.compare(0, 3, "EXO") == 0) {
    o.tracker = "Startrekker";
  } else if (t.size() == 4 && t.compare(1, 3, "CHN") == 0) {
    o.tracker = "FastTracker";
  } else if (t.size() == 4 && t.compare(2, 2, "CH") == 0) {
    o.tracker = "FastTracker 2";
  } else if (t.size() == 4 && (t.compare(2, 2, "CN") == 0 || t.compare(0, 3, "TDZ") == 0)) {
    o.tracker = "TakeTracker";
  } else if (t == "CD81" || t == "CD61" || t == "OKTA" || t == "OCTA") {
    o.tracker = "Oktalyzer or Octalyser";
  } else {
    o.tracker = "an unknown tracker";
  }
  o.protracker = amiga && m.channels == 4 && !o.wide_notes && !o.panning;
  // A PC tracker that writes ProTracker's tag gives itself away by what its
  // patterns use.
  if (amiga && !o.protracker)
    o.tracker = "a PC tracker (with " + (t.empty() ? o.tracker : t) + "'s layout)";
  return o;
}

bool LoadModule(const uint8_t* bytes, size_t size, Module& m, std::string& error) {
  m = Module{};
  if (size < modformat::kOldPatternStart) {
    error = "the file is shorter than a module's header";
    return false;
  }
  // A tag this reader knows gives 31 slots; anything else is the 15-slot
  // layout of the first trackers (which carries no tag).
  TagInfo tag;
  if (size >= modformat::kHeaderBytes) tag = ReadTag(bytes + modformat::kTagOffset);
  const bool old_layout = tag.channels < 0;
  if (tag.channels == 0 || tag.channels > kMaxChannels) {
    error = tag.channels == 0 ? "the tag asks for 0 channels"
                              : "the tag asks for more than 32 channels";
    return false;
  }
  m.slots = old_layout ? 15 : kSlots;
  m.channels = old_layout ? 4 : tag.channels;
  m.tag = old_layout ? "" : Text(bytes + modformat::kTagOffset, 4);
  m.title = Text(bytes, 20);

  for (int i = 0; i < m.slots; ++i) {
    const uint8_t* h =
        bytes + modformat::kSampleHeaderOffset + modformat::kSampleHeaderBytes * uint32_t(i);
    const modformat::SampleHeader header = modformat::ReadSampleHeader(h);
    Sample& s = m.samples[size_t(i)];
    s.name = Text(h, 22);
    s.stored_words = header.length_words;
    s.length_words = header.length_words;
    s.finetune = header.finetune & 0x0F;
    s.volume = std::min<uint8_t>(header.volume, 64);
    s.loop_start_words = header.loop_start_words;
    // A loop length of 0 (some trackers' "no loop") is ProTracker's 1.
    s.loop_length_words = std::max<uint16_t>(header.loop_length_words, 1);
  }

  const uint32_t list = old_layout ? modformat::kOldOrderListOffset : modformat::kOrderListOffset;
  m.header_length = bytes[list];
  m.song_length = std::clamp<int>(bytes[list], 1, 128);
  m.restart = bytes[list + 1];
  std::memcpy(m.orders.data(), bytes + list + 2, 128);
  if (tag.split_halves) {
    // FLT8 counts its four-channel halves: order 2p is the eight-channel pattern p.
    for (uint8_t& o : m.orders) o = uint8_t(o / 2);
  }
  // ProTracker counts the patterns from all 128 entries; a file that holds
  // fewer than that (junk beyond the song's length) is read by the entries
  // that play.
  const uint32_t start = old_layout ? modformat::kOldPatternStart : modformat::kHeaderBytes;
  const size_t pattern_bytes = size_t(kRows) * size_t(m.channels) * modformat::kPackedCellBytes;
  auto largest = [&](int entries) {
    return int(*std::max_element(m.orders.begin(), m.orders.begin() + entries)) + 1;
  };
  m.pattern_count = largest(128);
  if (start + pattern_bytes * size_t(m.pattern_count) > size) {
    m.pattern_count = largest(m.song_length);
    for (uint8_t& o : m.orders) o = std::min<uint8_t>(o, uint8_t(m.pattern_count - 1));
  }
  if (start + pattern_bytes * size_t(m.pattern_count) > size) {
    error = "the file ends inside the patterns";
    return false;
  }

  m.cells.resize(size_t(m.pattern_count) * kRows * size_t(m.channels));
  const uint8_t* packed = bytes + start;
  for (int p = 0; p < m.pattern_count; ++p) {
    // FLT8 stores channels 1 to 4 of all 64 rows, then channels 5 to 8.
    const int parts = tag.split_halves ? 2 : 1;
    const int width = m.channels / parts;
    for (int part = 0; part < parts; ++part) {
      for (int row = 0; row < kRows; ++row) {
        for (int ch = 0; ch < width; ++ch, packed += modformat::kPackedCellBytes) {
          const modformat::PackedCell c = modformat::ReadPackedCell(packed);
          Cell& cell = m.cells[(size_t(p) * kRows + size_t(row)) * size_t(m.channels) +
                               size_t(part * width + ch)];
          cell = Cell{c.period, c.sample, c.effect, c.parameter};
        }
      }
    }
  }

  // The sample data, in slot order. A file that ends inside a sample keeps
  // what it holds of it (whole words); the samples after it are empty.
  m.memory.assign(kSilentBytes, 0);
  size_t at = size_t(packed - bytes);
  for (int i = 0; i < m.slots; ++i) {
    Sample& s = m.samples[size_t(i)];
    const size_t want = size_t(s.stored_words) * 2;
    const size_t have = at < size ? std::min(want, size - at) : 0;
    s.length_words = uint16_t(have / 2);
    s.offset = uint32_t(m.memory.size());
    m.memory.insert(m.memory.end(), reinterpret_cast<const int8_t*>(bytes + at),
                    reinterpret_cast<const int8_t*>(bytes + at + s.length_words * 2u));
    at += want;
    // A loop that runs past what there is ends where the data ends; one
    // that starts past it is no loop.
    if (s.loop_length_words > 1) {
      if (s.loop_start_words >= s.length_words) {
        s.loop_start_words = 0;
        s.loop_length_words = 1;
      } else if (s.loop_start_words + s.loop_length_words > s.length_words) {
        s.loop_length_words = uint16_t(s.length_words - s.loop_start_words);
      }
    }
  }
  // Room for the longest read past a sample's end that the mixer's
  // interpolation makes.
  m.memory.insert(m.memory.end(), 4, 0);
  m.bytes_read = std::min(at, size);
  return true;
}

}  // namespace protracker
