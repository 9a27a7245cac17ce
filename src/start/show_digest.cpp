// The stream digest, the frame digest and the per-second digests of a run.
#include "start/show_digest.h"

#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "machine/clock.h"
#include "machine/sound_setup.h"

namespace host {

namespace {

// Odd, so that multiplying modulo 2^64 can be undone and no two states merge. Another value would
// change every digest in the reference files.
constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

// Carries in the multiplication only move upward; the shift brings the high half back down, so
// that high bits of a word also affect the low ones.
uint64_t Mix(uint64_t h, uint64_t w) {
  h = (h ^ w) * kMultiplier;
  return h ^ (h >> 32);
}

// The console's text as one quoted field: control characters, quotes and
// backslashes escaped.
std::string Quoted(const std::string& text) {
  std::string q = "\"";
  // Unsigned, so a byte from 128 up takes the hex branch as two digits, 0xE9 giving \xe9.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      q += '\\';
      q += char(c);
    } else if (c == '\r') {
      q += "\\r";
    } else if (c == '\n') {
      q += "\\n";
    } else if (c < 32 || c >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      q += hex;
    } else {
      q += char(c);
    }
  }
  return q + "\"";
}

std::string Position(SongPosition p) {
  return std::to_string(p.order) + ":" + std::to_string(p.row);
}

}  // namespace

// Fills a word left open by the last call, then mixes whole words, then keeps the rest. Three
// bytes followed by ten: five complete the word and five stay in the tail, as if all thirteen had
// come at once.
void Digest::Add(const void* data, size_t bytes) {
  static_assert(std::endian::native == std::endian::little);
  const auto* p = static_cast<const uint8_t*>(data);
  bytes_ += bytes;
  while (bytes > 0 && tail_bytes_ != 0) {
    tail_ |= uint64_t(*p++) << (8 * tail_bytes_);
    --bytes;
    if (++tail_bytes_ == 8) {
      h_ = Mix(h_, tail_);
      tail_ = 0;
      tail_bytes_ = 0;
    }
  }
  for (; bytes >= 8; bytes -= 8, p += 8) {
    uint64_t w;
    // Copied because `p` may be unaligned. The result equals the word the byte-wise path builds
    // only on a little-endian host, hence the assertion.
    std::memcpy(&w, p, 8);
    h_ = Mix(h_, w);
  }
  for (; bytes > 0; --bytes) tail_ |= uint64_t(*p++) << (8 * tail_bytes_++);
}

// Works on a copy of the state, so more can be added afterwards. Mixing in the length separates
// data that differs only in trailing zeros.
uint64_t Digest::Value() const {
  uint64_t h = h_;
  if (tail_bytes_ != 0) h = Mix(h, tail_);
  return Mix(h, bytes_);
}

// The retrace's index and time are left out, so an unchanged picture gives the same digest at
// every retrace.
uint64_t FrameDigest(const machine::Frame& f) {
  Digest d;
  d.Add(&f.mode, 1);
  if (f.pixels) d.Add(f.pixels, 64000);
  if (f.text) d.Add(f.text, 80 * 25 * 2);
  d.Add(f.palette, 768);
  return d.Value();
}

ShowDigest::ShowDigest(SongPosition (*position)(), machine::VTime limit)
    : position_(position), limit_(limit) {}

ShowDigest::Second& ShowDigest::At(uint64_t second) {
  // Seconds skipped over become empty entries. Growing may move the vector, so a reference from an
  // earlier call must not be kept across this one.
  if (seconds_.size() <= second) seconds_.resize(size_t(second) + 1);
  return seconds_[size_t(second)];
}

void ShowDigest::OnFrame(const machine::Frame& f) {
  if (f.time >= limit_) {
    // The program still runs: the sound up to here, then the end.
    machine::SoundHardwareFlush();
    // The flush has to come first: End pads with silence from the current audio count, and sound
    // arriving later would land behind it.
    End(f.time);
    return;
  }
  Second& s = At(f.time / machine::kPsPerSecond);
  const SongPosition p = position_ ? position_() : SongPosition{};
  if (s.frames == 0) {
    s.first_frame = f.index;
    s.first = p;
  }
  ++s.frames;
  s.last = p;
  s.picture.AddU64(FrameDigest(f));
  // Two fixed 16-bit values, so the digest doesn't depend on how SongPosition is laid out.
  const int16_t pos[2] = {int16_t(p.order), int16_t(p.row)};
  s.song.Add(pos, sizeof pos);
  ++frames_;
}

void ShowDigest::OnAudio(const int16_t* stereo, size_t frames) {
  while (frames > 0) {
    const uint64_t second = audio_frames_ / machine::kSinkAudioRate;
    // Splits a block at the second's edge: with 47900 frames counted, 300 more put 100 into second
    // 0 and 200 into second 1.
    const uint64_t room = (second + 1) * machine::kSinkAudioRate - audio_frames_;
    const size_t n = frames < room ? frames : size_t(room);
    At(second).sound.Add(stereo, n * 4);
    audio_frames_ += n;
    stereo += 2 * n;
    frames -= n;
  }
}

void ShowDigest::OnConsole(char c) {
  console_ += c;
}

void ShowDigest::OnExit(int code) {
  // Set before End, which calls Ended, where Lines may be asked for and the process may finish.
  exited_ = true;
  exit_code_ = code;
  End(machine::Now());
}

void ShowDigest::End(machine::VTime end) {
  // As audio.wav: silence up to the end of the run.
  static const int16_t kSilence[2 * 480] = {};
  // OnAudio advances audio_frames_, which ends the loop; 1000 missing frames go as 480, 480 and
  // 40.
  for (uint64_t want = AudioFramesAt(end); audio_frames_ < want;) {
    const uint64_t n = want - audio_frames_ < 480 ? want - audio_frames_ : 480;
    OnAudio(kSilence, size_t(n));
  }
  Ended();
}

std::string ShowDigest::Lines(std::string_view label) const {
  std::string out;
  Digest run;
  char line[256];
  for (size_t i = 0; i < seconds_.size(); ++i) {
    const Second& s = seconds_[i];
    std::string frames = "-", song = "-";
    if (s.frames != 0) {
      // Takes the retraces of a second as consecutive: first 70 with 70 frames prints "70-139".
      frames = std::to_string(s.first_frame) + "-" + std::to_string(s.first_frame + s.frames - 1);
      song = Position(s.first) + "-" + Position(s.last);
    }
    const int n = std::snprintf(line, sizeof line,
                                " %zu frames %" PRIu32 " %s picture %016" PRIx64
                                " sound %016" PRIx64 " song %s %016" PRIx64 "\n",
                                i, s.frames, frames.c_str(), s.picture.Value(), s.sound.Value(),
                                song.c_str(), s.song.Value());
    // The label stays out of the run digest, so runs under different labels compare equal. `n` is
    // the length snprintf wanted, so a longer format must still fit `line`.
    run.Add(line, size_t(n));
    out.append(label);
    out.append(line, size_t(n));
  }
  // "none" marks a run stopped at the limit.
  const std::string exit = exited_ ? std::to_string(exit_code_) : "none";
  run.Add(exit.data(), exit.size());
  run.Add(console_.data(), console_.size());
  std::snprintf(line, sizeof line,
                " end frames %" PRIu64 " sound %" PRIu64 " run %016" PRIx64 " exit %s console ",
                frames_, audio_frames_, run.Value(), exit.c_str());
  out.append(label);
  out.append(line);
  out += Quoted(console_);
  out += '\n';
  return out;
}

}  // namespace host
