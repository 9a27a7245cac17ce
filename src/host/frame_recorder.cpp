// PNG frames, their index and the sound, each file complete or absent.
#include "host/frame_recorder.h"

#include <cinttypes>
#include <cstdio>

#include "host/png_file.h"

namespace host {

FrameRecorder::FrameRecorder(const std::string& dir) : dir_(dir) {
  while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
  MakeFolders(dir_);
  csv_.Open(dir_ + "/frames.csv");
  static const char kHeader[] = "frame,time_us,order,row\n";
  csv_.Write(kHeader, sizeof kHeader - 1);
  wav_.Open(dir_ + "/audio.wav", WavFormat{machine::kSinkAudioRate, 2, 16});
}

void FrameRecorder::Frame(const machine::Frame& f, SongPosition pos) {
  ThrowPending();
  char name[32];
  std::snprintf(name, sizeof name, "/frame-%06" PRIu64 ".png", f.index);
  ScreenFromFrame(f, screen_);
  WritePalettePng(dir_ + name, screen_.width, screen_.height, screen_.pixels.data(),
                  screen_.rgb.data());
  // Order and row stay empty for a program without a song position.
  char line[96];
  int n = pos.order < 0 ? std::snprintf(line, sizeof line, "%" PRIu64 ",%" PRIu64 ",,\n", f.index,
                                        f.time / machine::kPsPerUs)
                        : std::snprintf(line, sizeof line, "%" PRIu64 ",%" PRIu64 ",%d,%d\n",
                                        f.index, f.time / machine::kPsPerUs, pos.order, pos.row);
  csv_.Write(line, size_t(n));
  ++frames_;
}

void FrameRecorder::Audio(const int16_t* stereo, size_t frames) {
  Guard([&] { wav_.Write(stereo, frames); });
}

void FrameRecorder::Finish(machine::VTime end) {
  ThrowPending();
  wav_.Finish(AudioFramesAt(end));
  csv_.Commit();
}

void FrameRecorder::Abort() {
  wav_.Abort();
  csv_.Abort();
}

}  // namespace host
