// The window's sound device, its queue and the volume.
#include "media/window_sound.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/sink.h"
#include "media/sdl_audio.h"

namespace host {

// Plays 16-bit stereo through SDL's audio queue. Open tries drivers in turn until one yields a
// device, then Queue applies the volume and hands samples over, while QueuedFrames tells how much
// still waits. An audio_ of 0 means no device: the calls then leave SDL alone, but Queue and
// Restart still keep the frame count.
bool WindowSound::TryDriver(const char* driver) {
  if (SDL_AudioInit(driver) != 0) return false;
  SDL_AudioSpec want{}, have{};
  want.freq = int(machine::kSinkAudioRate);
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kDeviceSamples;
  // Allowing no changes makes SDL convert to the hardware's format itself, so a queued frame stays
  // 4 bytes.
  audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (audio_) return true;
  SDL_AudioQuit();
  return false;
}

void WindowSound::Open() {
  for (const std::string& d : SdlAudioDrivers())
    if (TryDriver(d.c_str())) break;
  if (!audio_) {
    // Each driver's own complaint names its library or server, which
    // says nothing to the user: one plain line instead.
    const char* forced = std::getenv("SDL_AUDIODRIVER");
    std::string through =
        forced && *forced ? " through SDL_AUDIODRIVER=" + std::string(forced) : "";
    std::fprintf(stderr, "hazeloop: no audio device could be opened%s; the show plays silent\n",
                 through.c_str());
    silent_ = true;
    // SDL's dummy driver discards sound at playback pace, so the queue still drains.
    TryDriver("dummy");
  }
  // SDL opens a device paused; nothing plays until this.
  if (audio_) SDL_PauseAudioDevice(audio_, 0);
}

void WindowSound::Close() {
  if (audio_) SDL_CloseAudioDevice(audio_);
  audio_ = 0;
}

void WindowSound::Queue(const int16_t* stereo, size_t frames) {
  frames_received_ += frames;
  if (!audio_) return;
  // A slider's "half" sounds half as loud, so the gain is its square.
  if (volume_ != 100 || muted_) {
    // Volume 50 gives 16384, a quarter of the amplitude; the largest product, 10000 * 65536, still
    // fits an int.
    int gain = muted_ ? 0 : volume_ * volume_ * 65536 / 10000;
    quieter_.resize(frames * 2);
    for (size_t i = 0; i < frames * 2; ++i) quieter_[i] = int16_t((stereo[i] * gain) >> 16);
    stereo = quieter_.data();
  }
  SDL_QueueAudio(audio_, stereo, uint32_t(frames * 4));
}

uint32_t WindowSound::QueuedFrames() const {
  return audio_ ? SDL_GetQueuedAudioSize(audio_) / 4 : 0;
}

void WindowSound::Restart(uint64_t frame) {
  if (audio_) SDL_ClearQueuedAudio(audio_);
  frames_received_ = frame;
}

void WindowSound::Pause(bool paused) {
  if (audio_) SDL_PauseAudioDevice(audio_, paused ? 1 : 0);
}

void WindowSound::SetLevel(int volume, bool muted) {
  // Rounds to the nearest multiple of kVolumeStep before clamping.
  volume_ = std::clamp((volume + kVolumeStep / 2) / kVolumeStep * kVolumeStep, 0, 100);
  muted_ = muted;
}

void WindowSound::StepVolume(int steps) {
  volume_ = std::clamp(volume_ + steps * kVolumeStep, 0, 100);
  muted_ = false;
}

}  // namespace host
