// Small tracker modules built in code for the player's tests and the fuzz
// target's seeds: the header fields, sample headers and data, the order
// list and packed pattern cells, written as a module file lays them out.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace testmod {

struct SampleSpec {
  uint16_t length_words = 0;
  uint8_t volume = 64;
  uint16_t loop_start_words = 0;
  uint16_t loop_length_words = 1;
  uint8_t finetune = 0;
  std::vector<int8_t> data;  // padded with a ramp to the header's length when shorter
};

struct PackedCell {
  uint16_t period = 0;
  uint8_t sample = 0;
  uint8_t effect = 0;  // effect number 0 to F
  uint8_t param = 0;
};

class ModuleBuilder {
 public:
  // channels: channels per pattern row; tag: the 4 bytes at 1080 (ignored
  // with old_layout, which writes the 15-slot layout without a tag).
  explicit ModuleBuilder(int channels = 4, std::string tag = "M.K.", bool old_layout = false)
      : channels_(channels), tag_(std::move(tag)), old_layout_(old_layout) {}

  ModuleBuilder& Sample(int slot, SampleSpec sample) {
    samples_[slot] = std::move(sample);
    return *this;
  }
  // A plain sample of n words: a ramp, so that every byte is distinct enough
  // to see where the mixer reads.
  ModuleBuilder& Sample(int slot, uint16_t length_words, uint8_t volume = 64,
                        uint16_t loop_start_words = 0, uint16_t loop_length_words = 1) {
    SampleSpec s;
    s.length_words = length_words;
    s.volume = volume;
    s.loop_start_words = loop_start_words;
    s.loop_length_words = loop_length_words;
    return Sample(slot, s);
  }
  ModuleBuilder& Orders(std::vector<uint8_t> orders, int song_length = -1) {
    orders_ = std::move(orders);
    song_length_ = song_length < 0 ? int(orders_.size()) : song_length;
    return *this;
  }
  ModuleBuilder& Cell(int pattern, int row, int channel, PackedCell cell) {
    cells_[Key(pattern, row, channel)] = cell;
    if (pattern + 1 > patterns_) patterns_ = pattern + 1;
    return *this;
  }
  ModuleBuilder& Note(int pattern, int row, int channel, uint16_t period, uint8_t sample,
                      uint8_t effect = 0, uint8_t param = 0) {
    return Cell(pattern, row, channel, PackedCell{period, sample, effect, param});
  }
  ModuleBuilder& Effect(int pattern, int row, int channel, uint8_t effect, uint8_t param) {
    return Cell(pattern, row, channel, PackedCell{0, 0, effect, param});
  }
  // Extra bytes after the module (an oversized file).
  ModuleBuilder& Trailer(size_t n) {
    trailer_ = n;
    return *this;
  }

  int PatternCount() const {
    int largest = 0;
    for (uint8_t o : orders_) largest = o > largest ? o : largest;
    return largest + 1 > patterns_ ? largest + 1 : patterns_;
  }

  std::vector<uint8_t> Bytes() const {
    const int slots = old_layout_ ? 15 : 31;
    const size_t header = old_layout_ ? 600 : 1084;
    std::vector<uint8_t> b(header, 0);
    std::memcpy(b.data(), "test module", 11);
    for (int slot = 1; slot <= slots; ++slot) {
      auto it = samples_.find(slot);
      if (it == samples_.end()) continue;
      uint8_t* h = b.data() + 20 + 30 * (slot - 1);
      std::snprintf(reinterpret_cast<char*>(h), 22, "sample %d", slot);
      PutWord(h + 22, it->second.length_words);
      h[24] = it->second.finetune;
      h[25] = it->second.volume;
      PutWord(h + 26, it->second.loop_start_words);
      PutWord(h + 28, it->second.loop_length_words);
    }
    const size_t list = old_layout_ ? 470 : 950;
    b[list] = uint8_t(song_length_);
    b[list + 1] = 127;
    for (size_t i = 0; i < orders_.size() && i < 128; ++i) b[list + 2 + i] = orders_[i];
    if (!old_layout_) std::memcpy(b.data() + 1080, tag_.data(), 4);

    for (int p = 0; p < PatternCount(); ++p) {
      for (int row = 0; row < 64; ++row) {
        for (int ch = 0; ch < channels_; ++ch) {
          PackedCell c;
          auto it = cells_.find(Key(p, row, ch));
          if (it != cells_.end()) c = it->second;
          b.push_back(uint8_t((c.sample & 0x10) | ((c.period >> 8) & 0x0F)));
          b.push_back(uint8_t(c.period));
          b.push_back(uint8_t(((c.sample & 0x0F) << 4) | (c.effect & 0x0F)));
          b.push_back(c.param);
        }
      }
    }
    for (int slot = 1; slot <= slots; ++slot) {
      auto it = samples_.find(slot);
      if (it == samples_.end()) continue;
      const SampleSpec& s = it->second;
      for (size_t i = 0; i < size_t(s.length_words) * 2; ++i) {
        b.push_back(uint8_t(i < s.data.size() ? s.data[i] : int8_t(i * 7 + slot)));
      }
    }
    b.insert(b.end(), trailer_, uint8_t(0));
    return b;
  }

 private:
  static int Key(int p, int row, int ch) { return (p * 64 + row) * 64 + ch; }
  static void PutWord(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
  }

  int channels_;
  std::string tag_;
  bool old_layout_;
  std::map<int, SampleSpec> samples_;
  std::vector<uint8_t> orders_{0};
  int song_length_ = 1;
  int patterns_ = 1;
  std::map<int, PackedCell> cells_;
  size_t trailer_ = 0;
};

}  // namespace testmod
