// A WAV file of 16-bit stereo sound written as it arrives, complete or not at
// all: the header's sizes are filled in when it is finished.
#pragma once

#include <cstdint>
#include <string>

#include "host/output_file.h"

namespace host {

class WavFile {
 public:
  void Open(const std::string& path, uint32_t rate);  // throws HostError
  void Write(const int16_t* stereo, size_t frames);   // throws HostError
  // Pads with silence to `total_frames` (if short), completes the header
  // and renames the file into place.
  void Finish(uint64_t total_frames);
  void Abort() { file_.Abort(); }
  uint64_t frames() const { return frames_; }

 private:
  OutputFile file_;
  uint32_t rate_ = 0;
  uint64_t frames_ = 0;
};

}  // namespace host
