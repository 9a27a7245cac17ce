// The frame recorder (--record-frames DIR): every retrace's picture as
// DIR/frame-NNNNNN.png (8-bit palette), the index DIR/frames.csv (frame
// number, virtual time in microseconds, song order and row) and the sound as
// DIR/audio.wav, from virtual time 0 to the end of the run. The files grow in
// a hidden folder beside DIR (output_file.h: MakeHiddenFolder) and are moved
// into DIR when the run is complete; a run that fails or is interrupted
// leaves nothing.
#pragma once

#include <string>
#include <vector>

#include "host/output.h"
#include "host/output_file.h"
#include "host/screen.h"
#include "host/wav_file.h"

namespace host {

class FrameRecorder : public Output {
 public:
  // Creates DIR's parents where missing and the hidden folder, and starts
  // the index and the sound file there (throws HostError).
  explicit FrameRecorder(const std::string& dir);
  ~FrameRecorder() override;

  void Frame(const machine::Frame& f, SongPosition pos) override;
  void Audio(const int16_t* stereo, size_t frames) override;
  void Finish(machine::VTime end) override;
  void Abort() override;

  uint64_t frames() const { return frames_; }

 private:
  template <typename Fn>
  void AsAskedFor(Fn fn);
  void MoveIn();
  void RemoveAll();

  std::string dir_;                // as asked for
  std::string hidden_;             // where the files grow
  std::vector<std::string> made_;  // the folders made for DIR, removed on failure
  OutputFile csv_;
  WavFile wav_;
  Screen screen_;
  uint64_t frames_ = 0;
};

}  // namespace host
