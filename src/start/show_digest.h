// Digests of what the show shows and plays, for the reference files that
// pin its output (tests/references): a 64-bit digest of a byte stream, the
// digest of one retrace's picture, and ShowDigest, the host sink that keeps
// one line of digests per second of virtual time and a summary of the run.
// Used by hazeloop-framehash (natively and as WebAssembly) and by the tests.
// Depends only on the machine's host interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/sink.h"
#include "start/front_end.h"

namespace host {

// A 64-bit digest of a byte stream, the same however the stream is cut into
// pieces. Each 8-byte little-endian word w is mixed in as h = (h ^ w) * K,
// h ^= h >> 32 (both steps invertible, so one changed word always changes
// the result); the last word is padded with zeros and the byte count closes
// the digest.
class Digest {
 public:
  void Add(const void* data, size_t bytes);
  void AddU64(uint64_t v) { Add(&v, sizeof v); }
  uint64_t Value() const;

 private:
  uint64_t h_ = 0xCBF29CE484222325ull;
  uint64_t tail_ = 0;  // the bytes of an incomplete word, low byte first
  unsigned tail_bytes_ = 0;
  uint64_t bytes_ = 0;
};

// One retrace's picture: the video mode, the 64000 pixels (mode 13h) or the
// 80x25 character and attribute pairs (text mode), and the 768 palette bytes.
uint64_t FrameDigest(const machine::Frame& f);

// A host sink that digests a whole run: for every second of virtual time
// the pictures of the retraces that fall in it (their FrameDigests in
// retrace order), the host's sound of that second (48000 frames of 16-bit
// stereo, as audio.wav gets it from virtual time 0, the end padded with
// silence to the end of the run) and the song position at each retrace;
// then the console text and the exit code. Ended() is called once when the
// run is over (the program's exit, or `limit` of virtual time reached with
// the program still running); the digest is complete then.
class ShowDigest : public machine::Sink {
 public:
  ShowDigest(SongPosition (*position)(), machine::VTime limit);

  // Everything, the sound whenever it comes.
  machine::SinkTakes Takes() const override { return machine::kTakeEverythingInBatches; }
  void OnFrame(const machine::Frame& f) override;
  void OnAudio(const int16_t* stereo, size_t frames) override;
  void OnConsole(char c) override;
  void OnExit(int code) override;

  // The reference lines of the run, each starting with `label`: one per
  // second, then "LABEL end ...". Their form is described in
  // tests/references/README.md.
  std::string Lines(std::string_view label) const;

 protected:
  // The run is over. A front end prints or sends the lines here and ends the
  // process: the WebAssembly build cannot unwind the program's stack, and at
  // the limit the program is still running.
  virtual void Ended() = 0;

 private:
  struct Second {
    uint64_t first_frame = 0;
    uint32_t frames = 0;
    Digest picture, sound, song;
    SongPosition first, last;
  };
  Second& At(uint64_t second);
  void End(machine::VTime end);

  SongPosition (*position_)();
  machine::VTime limit_;
  std::vector<Second> seconds_;
  uint64_t frames_ = 0;
  uint64_t audio_frames_ = 0;
  std::string console_;
  bool exited_ = false;
  int exit_code_ = 0;
};

}  // namespace host
