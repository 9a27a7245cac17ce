// The ProTracker core's player: loading, the tick length from the tempo,
// the song's end, stepping and rendering.
#include "protracker/protracker.h"

#include <algorithm>
#include <cstring>

namespace protracker {

uint32_t TickCounts(int tempo) {
  // The timer is loaded with 1773447 div tempo and counts down through 0,
  // so each tick is one count longer than the value loaded.
  return kCiaCount / uint32_t(tempo) + 1;
}

double TickSeconds(int tempo) {
  return double(TickCounts(tempo)) / double(kCiaClock);
}

bool Player::Load(const uint8_t* bytes, size_t size, std::string& error) {
  if (!LoadModule(bytes, size, module_, error)) return false;
  origin_ = ReadOrigin(module_);
  Restart();
  return true;
}

void Player::Restart() {
  memory_ = module_.memory;
  memory_.resize(memory_.size() + kBlockReach, 0);  // what a block may read past the last sample
  // Kept on purpose: as ProTracker does, it clears the first word of a
  // sample without a loop, the word such a sample goes on repeating once it
  // has ended.
  for (const Sample& s : module_.samples) {
    if (s.length_words > 0 && s.loop_start_words == 0 && s.loop_length_words <= 1) {
      memory_[s.offset] = 0;
      memory_[s.offset + 1] = 0;
    }
  }
  std::vector<uint32_t> starts;
  for (const Sample& s : module_.samples) starts.push_back(s.offset);
  paula_.Reset(module_.channels, &memory_, std::move(starts));
  paula_.SetRate(rate_);
  replayer_.Reset(&module_, &memory_, &paula_, pc_rules());
  paula_.SetShortestPeriod(replayer_.shortest_period());
  tick_fraction_ = 0;
  ended_ = false;
  ticks_ = 0;
  played_.assign(128 * kRows, {});
  views_.assign(size_t(module_.channels), ChannelView{});
  pending_.clear();
  pending_at_ = 0;
}

void Player::SetRate(uint32_t rate_hz) {
  rate_ = std::clamp<uint32_t>(rate_hz, 8000, 192000);
  paula_.SetRate(rate_);
}

size_t Player::MaxTickFrames() const {
  // Tempo 32, the slowest.
  return size_t(uint64_t(rate_) * TickCounts(32) / kCiaClock) + 2;
}

size_t Player::FramesOfTick(int tempo) {
  const uint64_t count = TickCounts(tempo);
  tick_fraction_ += (uint64_t(rate_) * count << 32) / kCiaClock;
  const size_t frames = size_t(tick_fraction_ >> 32);
  tick_fraction_ &= 0xFFFFFFFFull;
  return frames;
}

Player::LoopState Player::CurrentLoopState() const {
  // Each channel's E6x count in four bits: 32 channels fill 128 bits.
  LoopState state{};
  for (int ch = 0; ch < module_.channels; ++ch) {
    state[size_t(ch / 16)] |= uint64_t(replayer_.channel(ch).loop_count & 0x0F) << (ch % 16 * 4);
  }
  return state;
}

bool Player::NextTickRepeats() const {
  if (!replayer_.NextTickReadsRow()) return false;
  const std::vector<LoopState>& seen =
      played_[size_t(replayer_.order()) * kRows + size_t(replayer_.row())];
  return std::find(seen.begin(), seen.end(), CurrentLoopState()) != seen.end();
}

size_t Player::Step(int16_t* out) {
  if (ended_) return 0;
  if (NextTickRepeats()) {
    ended_ = true;
    return 0;
  }
  if (replayer_.NextTickReadsRow()) {
    played_[size_t(replayer_.order()) * kRows + size_t(replayer_.row())].push_back(
        CurrentLoopState());
  }
  replayer_.Tick();
  ++ticks_;
  for (int ch = 0; ch < module_.channels; ++ch) {
    const Paula::VoiceView v = paula_.View(ch);
    const protracker::Channel& c = replayer_.channel(ch);
    views_[size_t(ch)] = ChannelView{v.period,
                                     v.volume,
                                     v.sample,
                                     v.position,
                                     v.active,
                                     paula_.TakeStarted(ch),
                                     uint8_t((c.cmd >> 8) & 0x0F),
                                     uint8_t(c.cmd & 0xFF)};
  }
  const size_t frames = FramesOfTick(replayer_.tempo());
  if (out != nullptr) paula_.Mix(out, frames);
  if (replayer_.stopped()) ended_ = true;
  return frames;
}

void Player::PlayOn() {
  if (replayer_.stopped()) {
    Restart();
    return;
  }
  ended_ = false;
  played_.assign(played_.size(), {});
}

void Player::Seek(int order, int row, int speed, int tempo, const std::vector<bool>& played) {
  replayer_.Seek(order, row, speed, tempo);
  ended_ = false;
  played_.assign(128 * kRows, {});
  for (size_t i = 0; i < played.size() && i < played_.size(); ++i) {
    if (played[i]) played_[i].push_back(LoopState{});
  }
  pending_.clear();
  pending_at_ = 0;
}

// Ticks seldom fit the request, so the remainder waits in pending_: asked for 1000 frames with
// ticks of 881 and 882, it takes 119 from the second and keeps 763. pending_at_ counts frames,
// pending_ holds two values for each.
size_t Player::Render(int16_t* out, size_t frames) {
  size_t done = 0;
  while (done < frames) {
    if (pending_at_ * 2 >= pending_.size()) {
      pending_.resize(MaxTickFrames() * 2);
      const size_t n = Step(pending_.data());
      if (n == 0) break;
      pending_.resize(n * 2);
      pending_at_ = 0;
    }
    const size_t n = std::min(frames - done, pending_.size() / 2 - pending_at_);
    std::memcpy(out + done * 2, pending_.data() + pending_at_ * 2, n * 2 * sizeof(int16_t));
    pending_at_ += n;
    done += n;
  }
  return done;
}

}  // namespace protracker
