// The ProTracker core's player: loading, the tick length from the tempo,
// the song's end, stepping and rendering.
#include "protracker/protracker.h"

#include <algorithm>
#include <cstring>

namespace protracker {

namespace {

// The PAL Amiga's CIA timer: it counts down 1773447 div tempo at 709379 Hz,
// one tick each time (50 Hz at tempo 125).
constexpr uint64_t kCiaClock = 709379;
constexpr uint64_t kCiaCount = 1773447;

}  // namespace

bool Player::Load(const uint8_t* bytes, size_t size, std::string& error) {
  if (!LoadModule(bytes, size, module_, error)) return false;
  Restart();
  return true;
}

void Player::Restart() {
  // Paula and the replayer are handed this copy, so a restart brings back the sample bytes as they
  // were loaded.
  memory_ = module_.memory;
  std::vector<uint32_t> starts;
  for (const Sample& s : module_.samples) starts.push_back(s.offset);
  paula_.Reset(module_.channels, &memory_, std::move(starts));
  paula_.SetRate(rate_);
  replayer_.Reset(&module_, &memory_, &paula_);
  tick_fraction_ = 0;
  ended_ = false;
  ticks_ = 0;
  played_.assign(128 * kRows, false);
  views_.assign(size_t(module_.channels), ChannelView{});
  pending_.clear();
  pending_at_ = 0;
}

void Player::SetRate(uint32_t rate_hz) {
  rate_ = std::clamp<uint32_t>(rate_hz, 8000, 192000);
  paula_.SetRate(rate_);
}

// At 44100 Hz, tempo 32 gives 55420 timer counts, or about 3445.3 frames; the 2 added cover the
// rounding down and the fraction carried between ticks.
size_t Player::MaxTickFrames() const {
  // Tempo 32, the slowest.
  return size_t(uint64_t(rate_) * (kCiaCount / 32) / kCiaClock) + 2;
}

// Carries the unplayed part of a frame over in tick_fraction_: at 44100 Hz and tempo 125 a tick
// lasts about 881.96 frames, so after a restart the first gives 881 and the second 882. The tempo
// must not be 0.
size_t Player::FramesOfTick(int tempo) {
  const uint64_t count = kCiaCount / uint64_t(tempo);
  tick_fraction_ += (uint64_t(rate_) * count << 32) / kCiaClock;
  const size_t frames = size_t(tick_fraction_ >> 32);
  tick_fraction_ &= 0xFFFFFFFFull;
  return frames;
}

bool Player::NextTickRepeats() const {
  if (!replayer_.NextTickReadsRow()) return false;
  return played_[size_t(replayer_.order()) * kRows + size_t(replayer_.row())];
}

size_t Player::Step(int16_t* out) {
  if (ended_) return 0;
  // Tested before Tick, so the song ends before a repeated row sounds and PlayOn can continue with
  // that row.
  if (NextTickRepeats()) {
    ended_ = true;
    return 0;
  }
  if (replayer_.NextTickReadsRow()) {
    played_[size_t(replayer_.order()) * kRows + size_t(replayer_.row())] = true;
  }
  // Read before Tick, which may move the song to another order; the marks cleared below belong to
  // this one.
  const int order = replayer_.order();
  replayer_.Tick();
  ++ticks_;
  // A pattern loop plays its rows again: they do not end the song.
  if (replayer_.loop_jump_row() >= 0) {
    for (int r = replayer_.loop_jump_row(); r < kRows; ++r)
      played_[size_t(order) * kRows + size_t(r)] = false;
  }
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
  // Without a buffer the song still steps, but the voices stay where they are in their samples,
  // since Mix is what advances them.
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
  // With the old marks left in place, the next Step would meet the same repeated row and end again
  // at once.
  played_.assign(played_.size(), false);
}

void Player::Seek(int order, int row, int speed, int tempo, const std::vector<bool>& played) {
  replayer_.Seek(order, row, speed, tempo);
  ended_ = false;
  played_.assign(128 * kRows, false);
  for (size_t i = 0; i < played.size() && i < played_.size(); ++i) played_[i] = played[i];
  // Drops the rest of a tick rendered at the old position, which Render would otherwise play
  // first.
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
