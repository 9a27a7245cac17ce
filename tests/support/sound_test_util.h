// Helpers for the sound driver and device tests: a machine with a sound
// set-up, the port log as a list of (port, value) pairs, a host that keeps
// the sound, and simple measurements of recorded sound. The virtual PC's
// alone (the machine tests use it too).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "machine/machine.h"
#include "machine/ports.h"
#include "machine/sink.h"

// A machine with the sound set-up `name` and the Sound Blaster's IRQ and
// DMA channels.
inline machine::MachineConfig SoundMachine(std::string name, uint8_t irq = 5, uint8_t dma = 1,
                                           uint8_t hdma = 5) {
  machine::MachineConfig c;
  c.sound.name = std::move(name);
  c.sound.sb_irq = irq;
  c.sound.sb_dma = dma;
  c.sound.sb_hdma = hdma;
  return c;
}

struct PortWrite {
  uint16_t port;
  uint16_t value;
  bool word = false;
  bool operator==(const PortWrite&) const = default;
};

// Every write of the log, in order; reads are left out.
inline std::vector<PortWrite> LoggedWrites() {
  std::vector<PortWrite> out;
  const machine::PortLogEntry* e = machine::PortLogData();
  for (uint64_t i = 0; i < machine::PortLogSize(); ++i)
    if (e[i].write) out.push_back(PortWrite{e[i].port, e[i].value, e[i].word});
  return out;
}

// Every access of the log as (port, value), reads included, and whether it
// was a write.
struct PortAccess {
  uint16_t port;
  uint16_t value;
  bool write;
  bool operator==(const PortAccess&) const = default;
};
inline std::vector<PortAccess> LoggedAccesses() {
  std::vector<PortAccess> out;
  const machine::PortLogEntry* e = machine::PortLogData();
  for (uint64_t i = 0; i < machine::PortLogSize(); ++i)
    out.push_back(PortAccess{e[i].port, e[i].value, e[i].write});
  return out;
}

// A host that keeps every audio frame (48 kHz stereo).
class AudioCapture : public machine::Sink {
 public:
  void OnAudio(const int16_t* s, size_t frames) override {
    pcm.insert(pcm.end(), s, s + 2 * frames);
  }
  // One channel (0 left, 1 right) of frames [from, to) as floats, full scale 1.
  std::vector<double> Channel(int c, size_t from = 0, size_t to = SIZE_MAX) const {
    std::vector<double> out;
    for (size_t f = from; f < pcm.size() / 2 && f < to; ++f)
      out.push_back(pcm[2 * f + c] / 32768.0);
    return out;
  }
  std::vector<int16_t> pcm;
};

inline double Rms(const std::vector<double>& x) {
  double s = 0;
  for (double v : x) s += v * v;
  return x.empty() ? 0 : std::sqrt(s / double(x.size()));
}

// The frequency of the strongest component between lo and hi Hz (a scan of
// the discrete-time Fourier transform at 0.5 Hz steps, refined to 0.05 Hz).
inline double PeakFrequency(const std::vector<double>& x, double rate, double lo, double hi) {
  auto power = [&](double f) {
    double re = 0, im = 0, w = 2 * M_PI * f / rate;
    for (size_t n = 0; n < x.size(); ++n) {
      re += x[n] * std::cos(w * double(n));
      im += x[n] * std::sin(w * double(n));
    }
    return re * re + im * im;
  };
  double best = lo, best_p = -1;
  for (double f = lo; f <= hi; f += 0.5) {
    double p = power(f);
    if (p > best_p) best_p = p, best = f;
  }
  double center = best;
  for (double f = center - 0.5; f <= center + 0.5; f += 0.05) {
    double p = power(f);
    if (p > best_p) best_p = p, best = f;
  }
  return best;
}
