// One picture at 4:3 as a PNG.
#include "hazeloop/shot_recorder.h"

#include <vector>

#include "output/png_file.h"

namespace host {

// The first retrace handed in is the one kept; later calls leave the picture and its index alone.
void ShotRecorder::Frame(const machine::Frame& f, SongPosition) {
  if (taken_) return;
  ScreenFromFrame(f, screen_);
  index_ = f.index;
  taken_ = true;
}

void ShotRecorder::Finish(machine::VTime) {
  // Without a retrace taken, no file is written.
  if (!taken_) return;
  std::vector<uint8_t> rgb(size_t(kScreenshotWidth) * kScreenshotHeight * 3);
  SharpScaler().ScaleRgb(screen_, kScreenshotWidth, kScreenshotHeight, rgb.data());
  WriteRgbPng(path_, kScreenshotWidth, kScreenshotHeight, rgb.data());
}

}  // namespace host
