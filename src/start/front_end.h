// What the session hands to each of its outputs (the window, the recorders):
// the pictures, the sound, the screen the program left and the end of the
// run; and the display's frame rate, at which the recorders write. An output
// that fails throws HostError from Frame or Finish; a failure while taking sound is
// kept and thrown at the next frame, so that no exception has to cross the
// audio bus.
#pragma once

#include <cstdint>
#include <optional>

#include "machine/devices/vga.h"
#include "machine/sink.h"
#include "output/errors.h"

namespace host {

// The song position at a frame, where the show has one.
struct SongPosition {
  int order = -1;
  int row = -1;
};

class Output {
 public:
  virtual ~Output() = default;
  // What the output takes (machine::SinkTakes); the session takes what any
  // of its outputs takes and hands each output only what it takes.
  virtual machine::SinkTakes Takes() const { return machine::kTakeEverything; }
  // The run goes live at retrace `retrace` (0: the show from its start;
  // later: a seek, or a clip's start): the next picture is that retrace's,
  // and the sound that follows begins at 48 kHz frame `audio_frame` of the
  // show (host::SeekAudioFrame). Called before anything else of the run,
  // and again at every seek.
  virtual void Live(uint64_t /*retrace*/, uint64_t /*audio_frame*/) {}
  // A retrace's picture, with the song position at that moment.
  virtual void Frame(const machine::Frame& f, SongPosition pos) = 0;
  // Sound at 48 kHz, interleaved stereo, continuing from the live point.
  virtual void Audio(const int16_t* stereo, size_t frames) = 0;
  // Called after each frame; a real-time output blocks here. The window
  // moves through the show by throwing SeekRequest (show_start.h) from here.
  virtual void Pace(machine::VTime) {}
  // The program ended by itself (its end, or Escape): the screen it left,
  // as the retrace after the end hands it over (in the show, the text screen
  // with its farewell line), with the song position at the end. A recorder
  // ends its recording on it; the window shows it until a key.
  virtual void EndScreen(const machine::Frame&, SongPosition) {}
  // The run ended at virtual time `end`: complete the files.
  virtual void Finish(machine::VTime end) = 0;
  // The run failed or was interrupted: remove what is incomplete.
  virtual void Abort() = 0;

 protected:
  // For Audio: runs fn, keeping a HostError for the next ThrowPending.
  template <typename Fn>
  void Guard(Fn fn) {
    if (pending_) return;
    try {
      fn();
    } catch (const HostError& e) {
      pending_ = e;
    }
  }
  void ThrowPending() {
    if (pending_) throw *pending_;
  }

 private:
  std::optional<HostError> pending_;
};

// How long a video holds the end screen, and the window with --exit-at-end.
constexpr double kEndScreenSeconds = 3.0;

// What --record writes, by the name's extension.
enum class RecordKind {
  kMp4,   // .mp4: H.264 and AAC (also a name without an ending, and "-")
  kWebm,  // .webm: VP9 and Opus
  kGif,   // .gif: the pictures alone, each with its own palette
  kPng,   // .png: one picture at 4:3, with --from
};

// A frame rate as an exact fraction (frames per second = num / den).
struct FrameRate {
  int num = 0;
  int den = 1;
  double hz() const { return double(num) / double(den); }
};

// The display's own rate, the VGA's retrace rate: what the recorders
// write unless asked for another.
constexpr FrameRate kDisplayRate{int(machine::kVgaRetraceRateNum),
                                 int(machine::kVgaRetraceRateDen)};

// Frames of 48 kHz sound from virtual time 0 to t.
constexpr uint64_t AudioFramesAt(machine::VTime t) {
  return uint64_t(machine::u128(t) * machine::kSinkAudioRate / machine::kPsPerSecond);
}

}  // namespace host
