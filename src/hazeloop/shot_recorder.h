// The one-picture recorder (--record FILE.png --from TIME): the retrace at
// --from as a PNG at 4:3, 1600x1200 RGB, as the window's screenshots are
// (each pixel of mode 13h 5 by 6). It takes no sound; the file appears when
// complete (png_file.h).
#pragma once

#include <string>

#include "start/front_end.h"
#include "start/screen.h"

namespace host {

class ShotRecorder : public Output {
 public:
  explicit ShotRecorder(std::string path) : path_(std::move(path)) {}

  machine::SinkTakes Takes() const override {
    return machine::SinkTakes{machine::SinkTakes::kNeverTime, 0};
  }
  void Frame(const machine::Frame& f, SongPosition pos) override;
  void Audio(const int16_t*, size_t) override {}
  // Writes the picture (throws HostError).
  void Finish(machine::VTime end) override;
  void Abort() override {}

  bool taken() const { return taken_; }
  uint64_t index() const { return index_; }

 private:
  std::string path_;
  Screen screen_;
  bool taken_ = false;
  uint64_t index_ = 0;
};

}  // namespace host
