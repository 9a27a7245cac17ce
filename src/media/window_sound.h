// The window's sound: SDL's audio device fed through its queue, at the
// user's volume (the host's alone: the show's output is what it is). With
// no device, SDL's dummy driver takes the sound at the speaker's pace, so
// that the clock that follows the sound works the same way.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

class WindowSound {
 public:
  static constexpr int kDeviceSamples = 512;  // SDL's device buffer, frames
  static constexpr int kVolumeStep = 10;      // percent

  // Opens the first device that works, else the dummy driver after one
  // warning line, and starts it.
  void Open();
  void Close();

  // Queues sound at 48 kHz, interleaved stereo, at the volume.
  void Queue(const int16_t* stereo, size_t frames);
  // Frames handed to Queue since the start, whether a device took them or not.
  uint64_t frames_received() const { return frames_received_; }
  // Frames queued and not yet played; 0 without a device.
  uint32_t QueuedFrames() const;
  // Whether a device (or the dummy driver) plays the sound.
  bool open() const { return audio_ != 0; }
  bool silent() const { return silent_; }
  // A new run's sound follows, from 48 kHz frame `frame` of the show: what
  // is queued is dropped.
  void Restart(uint64_t frame);
  // Stops the device with what it holds, or starts it again.
  void Pause(bool paused);

  // The volume in percent (0 to 100, in steps of kVolumeStep) and mute.
  int volume() const { return volume_; }
  bool muted() const { return muted_; }
  void StepVolume(int steps);  // also ends a mute
  void ToggleMute() { muted_ = !muted_; }
  // The level remembered from the last run (rounded to a step).
  void SetLevel(int volume, bool muted);

 private:
  bool TryDriver(const char* driver);

  SDL_AudioDeviceID audio_ = 0;
  bool silent_ = false;  // no sound device: the dummy driver keeps the time
  uint64_t frames_received_ = 0;
  int volume_ = 100;
  bool muted_ = false;
  std::vector<int16_t> quieter_;  // the sound at the volume
};

}  // namespace host
