// The frame recorder (--record-frames DIR): every retrace's picture as
// DIR/frame-NNNNNN.png (8-bit palette), the index DIR/frames.csv (frame
// number, virtual time in microseconds, song order and row) and the sound as
// DIR/audio.wav, from virtual time 0 to the end of the run. A program that
// ends by itself adds the screen it left, as the frame after the last.
#pragma once

#include <string>

#include "host/output.h"
#include "host/output_file.h"
#include "host/screen.h"
#include "host/wav_file.h"

namespace host {

class FrameRecorder : public Output {
 public:
  // Creates DIR (and its parents) and starts the index and the sound file
  // under temporary names (throws HostError).
  explicit FrameRecorder(const std::string& dir);

  void Frame(const machine::Frame& f, SongPosition pos) override;
  void Audio(const int16_t* stereo, size_t frames) override;
  // The end screen is one frame more, at its retrace.
  void EndScreen(const machine::Frame& f, SongPosition pos) override { Frame(f, pos); }
  void Finish(machine::VTime end) override;
  void Abort() override;

  uint64_t frames() const { return frames_; }

 private:
  std::string dir_;
  OutputFile csv_;
  WavFile wav_;
  Screen screen_;
  uint64_t frames_ = 0;
};

}  // namespace host
