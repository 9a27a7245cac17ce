// The video recorder (--record FILE.mp4): the pictures, scaled sharply to a
// 4:3 frame, as H.264 at the display's 70.086 Hz or a chosen rate, and the
// sound as AAC, in an MP4 (libavcodec, libavformat). A program that ends by
// itself leaves its last screen on the video for kEndScreenSeconds after the
// sound has ended. The file appears when complete (output/file.h); a FIFO, a
// device or standard output ("-") takes it as it is made, as fragmented MP4.
#pragma once

#include <memory>
#include <string>

#include "start/front_end.h"

namespace host {

struct VideoSettings {
  std::string path;
  RecordKind kind = RecordKind::kMp4;  // MP4, WebM or GIF
  FrameRate fps = kDisplayRate;
  int scale = 3;  // 320 x 240 times this
  int crf = 18;
  std::string preset = "veryfast";
  bool full_chroma = false;  // 4:4:4 instead of 4:2:0
  int audio_bitrate = 192000;
};

class VideoRecorder : public Output {
 public:
  explicit VideoRecorder(const VideoSettings& settings);  // throws HostError
  ~VideoRecorder() override;

  // A GIF takes no sound.
  machine::SinkTakes Takes() const override;
  void Live(uint64_t retrace, uint64_t audio_frame) override;
  void Frame(const machine::Frame& f, SongPosition pos) override;
  void Audio(const int16_t* stereo, size_t frames) override;
  void EndScreen(const machine::Frame& f, SongPosition pos) override;
  void Finish(machine::VTime end) override;
  void Abort() override;

  uint64_t frames_written() const;
  bool streaming() const;  // written in place to a stream
  int width() const;
  int height() const;

 private:
  struct Encoder;
  std::unique_ptr<Encoder> enc_;
};

}  // namespace host
