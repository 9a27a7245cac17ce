// The frame recorder (--record-frames DIR): every retrace's picture as
// DIR/frame-NNNNNN.png (8-bit palette), the index DIR/frames.csv (frame
// number, virtual time in microseconds, song order and row) and the sound as
// DIR/audio.wav, from where the run goes live (virtual time 0, or a clip's
// first retrace) to its end; a clip's frames keep the show's own numbers and
// times. The files grow in a hidden folder (output/file.h: HiddenFolder)
// inside DIR where it exists, else beside it, and are moved into DIR when
// the run is complete, all or nothing; a run that fails or is interrupted
// leaves nothing. A symbolic link as DIR is followed to where it points. A
// program that ends by itself adds the screen it left, as the frame after
// the last. The pictures are compressed and written on worker threads, in
// whatever order they finish.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "output/file.h"
#include "output/wav_file.h"
#include "start/front_end.h"
#include "start/screen.h"

namespace host {

class FrameRecorder : public Output {
 public:
  // Creates DIR's parents where missing and the hidden folder, and starts
  // the index and the sound file there (throws HostError).
  explicit FrameRecorder(const std::string& dir);
  ~FrameRecorder() override;

  machine::SinkTakes Takes() const override { return machine::kTakeEverythingInBatches; }
  // The sound file starts where the run goes live.
  void Live(uint64_t, uint64_t audio_frame) override { audio_start_ = audio_frame; }
  void Frame(const machine::Frame& f, SongPosition pos) override;
  void Audio(const int16_t* stereo, size_t frames) override;
  // The end screen is one frame more, at its retrace.
  // The screen the program left, with DOS's prompt and the cursor on.
  void EndScreen(const machine::Frame& f, SongPosition pos) override {
    FrameCopy end;
    end.CopyFrom(f);
    AddDosPrompt(end, true);
    Frame(end.View(), pos);
  }
  void Finish(machine::VTime end) override;
  void Abort() override;

  uint64_t frames() const { return frames_; }

 private:
  struct Picture {
    uint64_t index = 0;
    Screen screen;
  };
  void Work();
  // Waits until the workers have written every picture handed to them
  // (or, with `drop`, drops those not started), then stops them.
  void StopWorkers(bool drop);
  void RethrowWorkerFailure();
  template <typename Fn>
  void AsAskedFor(Fn fn);
  static bool IsRecordingName(const std::string& name);
  void RefuseWhatIsNoFile();
  void MoveIn();
  void RemoveAll();

  std::string dir_;                // as asked for
  std::string target_;             // where the files go (through symbolic links)
  bool in_place_ = false;          // DIR exists: the files move into it one by one
  HiddenFolder hidden_;            // where the files grow
  std::vector<std::string> made_;  // the folders made for DIR, removed on failure
  OutputFile csv_;
  WavFile wav_;
  uint64_t frames_ = 0;
  uint64_t audio_start_ = 0;  // the show's 48 kHz frame of the sound file's first

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable work_;  // the workers wait for pictures
  std::condition_variable room_;  // the program's thread waits for room, or for the end
  std::deque<Picture> queue_;     // pictures for the workers
  std::vector<Picture> spare_;    // pictures written, to fill again
  size_t busy_ = 0;               // pictures a worker is writing
  size_t idle_ = 0;               // workers waiting for a picture
  bool waiting_ = false;          // the program's thread waits on room_
  size_t max_queue_ = 0;
  bool stopping_ = false;
  std::exception_ptr failure_;
};

}  // namespace host
