// Measures of whether two renders of a module are the same music: their
// loudness envelopes per tick, the onsets in them, and the strongest pitch
// of each short window. Signals are mono at 48 kHz.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "output/wav_file.h"

namespace music {

constexpr double kRate = 48000.0;

// Resamples x (at `rate`, sample n at time n x stretch / rate) to 48 kHz by
// linear interpolation.
inline std::vector<double> To48k(const std::vector<double>& x, double rate, double stretch = 1.0) {
  std::vector<double> out;
  const double step = rate / (kRate * stretch);
  for (double p = 0; p + 1 < double(x.size()); p += step) {
    const size_t i = size_t(p);
    const double f = p - double(i);
    out.push_back(x[i] * (1 - f) + x[i + 1] * f);
  }
  return out;
}

// Loudness in dB (floor -80) of consecutive windows of `window` samples.
inline std::vector<double> EnvelopeDb(const std::vector<double>& x, size_t window) {
  std::vector<double> out;
  for (size_t at = 0; at + window <= x.size(); at += window) {
    double s = 0;
    for (size_t i = at; i < at + window; ++i) s += x[i] * x[i];
    out.push_back(std::max(-80.0, 10 * std::log10(s / double(window) + 1e-12)));
  }
  return out;
}

inline double Pearson(const std::vector<double>& a, const std::vector<double>& b, long lag,
                      size_t from, size_t count) {
  double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
  size_t n = 0;
  for (size_t i = from; i < from + count; ++i) {
    const long j = long(i) + lag;
    if (i >= a.size() || j < 0 || size_t(j) >= b.size()) continue;
    const double x = a[i], y = b[size_t(j)];
    sa += x, sb += y, saa += x * x, sbb += y * y, sab += x * y, ++n;
  }
  if (n < 2) return 0;
  const double cov = sab - sa * sb / double(n);
  const double va = saa - sa * sa / double(n), vb = sbb - sb * sb / double(n);
  return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0;
}

// The lag (in windows, of b against a) within +-max_lag that correlates best.
inline long BestLag(const std::vector<double>& a, const std::vector<double>& b, long max_lag) {
  long best = 0;
  double r = -2;
  for (long lag = -max_lag; lag <= max_lag; ++lag) {
    double c = Pearson(a, b, lag, 0, a.size());
    if (c > r) r = c, best = lag;
  }
  return best;
}

// Onsets: windows whose loudness rises by at least `rise` dB over the
// previous one and that are loud enough to matter.
inline std::vector<size_t> Onsets(const std::vector<double>& env, double rise, double floor_db) {
  std::vector<size_t> out;
  for (size_t i = 1; i < env.size(); ++i)
    if (env[i] - env[i - 1] >= rise && env[i] > floor_db) out.push_back(i);
  return out;
}

// Fraction of onsets of a that have an onset of b within +-tolerance windows
// (after shifting b by lag).
inline double OnsetMatch(const std::vector<size_t>& a, const std::vector<size_t>& b, long lag,
                         long tolerance) {
  if (a.empty()) return 0;
  size_t hits = 0;
  for (size_t i : a) {
    for (size_t j : b) {
      const long d = long(j) - lag - long(i);
      if (d >= -tolerance && d <= tolerance) {
        ++hits;
        break;
      }
    }
  }
  return double(hits) / double(a.size());
}

inline void Fft(std::vector<std::complex<double>>& a) {
  const size_t n = a.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double ang = -2 * M_PI / double(len);
    const std::complex<double> wl(std::cos(ang), std::sin(ang));
    for (size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (size_t k = 0; k < len / 2; ++k, w *= wl) {
        const auto u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// The spectrum of the n samples (a power of two) at `at` under a Hann
// window; empty when the window is near silent.
inline std::vector<std::complex<double>> HannSpectrum(const std::vector<double>& x, size_t at,
                                                      size_t n) {
  std::vector<std::complex<double>> a(n);
  double energy = 0;
  for (size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(n));
    a[i] = x[at + i] * w;
    energy += x[at + i] * x[at + i];
  }
  if (energy / double(n) < 1e-6) return {};
  Fft(a);
  return a;
}

// The frequency of the strongest spectral peak between lo and hi Hz of the
// n-sample window (a power of two) starting at `at` (Hann window, parabolic
// refinement), or 0 if the window is near silent.
inline double PeakHz(const std::vector<double>& x, size_t at, double lo, double hi, size_t n) {
  if (at + n > x.size()) return 0;
  const double size = double(n);
  std::vector<std::complex<double>> a = HannSpectrum(x, at, n);
  if (a.empty()) return 0;
  const size_t b0 = size_t(lo * size / kRate), b1 = size_t(hi * size / kRate);
  size_t best = b0;
  for (size_t b = b0; b <= b1; ++b)
    if (std::abs(a[b]) > std::abs(a[best])) best = b;
  const double l = std::abs(a[best - 1]), c = std::abs(a[best]), r = std::abs(a[best + 1]);
  const double d = (l - 2 * c + r) != 0 ? 0.5 * (l - r) / (l - 2 * c + r) : 0;
  return (double(best) + d) * kRate / size;
}

// Energy in dB (floor -100) of each semitone band from MIDI note 36 (65 Hz)
// to 96 (2093 Hz) in the 16384-sample window at `at`; empty when silent.
inline std::vector<double> SemitoneSpectrum(const std::vector<double>& x, size_t at) {
  constexpr size_t kN = 16384;
  if (at + kN > x.size()) return {};
  const std::vector<std::complex<double>> a = HannSpectrum(x, at, kN);
  if (a.empty()) return {};
  std::vector<double> bands(61, 0.0);
  for (size_t b = 1; b < kN / 2; ++b) {
    const double hz = double(b) * kRate / kN;
    const double note = 69 + 12 * std::log2(hz / 440);
    const long k = std::lround(note) - 36;
    if (k >= 0 && k < 61) bands[size_t(k)] += std::norm(a[b]);
  }
  for (double& v : bands) v = std::max(-100.0, 10 * std::log10(v + 1e-12));
  return bands;
}

struct Comparison {
  long lag_ms = 0;             // of the path against the reference
  double envelope_r = 0;       // Pearson r of the dB envelopes at the best lag
  double worst_segment_r = 0;  // the lowest r over 10 s segments
  double onset_match = 0;      // reference onsets found in the path within 20 ms
  size_t onsets = 0;
  double pitch_match = 0;  // windows whose strongest pitch agrees within 3%
  size_t pitch_windows = 0;
  double spectrum_r = 0;  // median r of the windows' semitone spectra
};

// Compares a device's output with the reference render, both mono 48 kHz.
// Envelopes use 10 ms windows.
inline Comparison Compare(const std::vector<double>& reference, const std::vector<double>& path) {
  Comparison c;
  constexpr size_t kWindow = 480;
  const std::vector<double> ea = EnvelopeDb(reference, kWindow), eb = EnvelopeDb(path, kWindow);
  const long lag = BestLag(ea, eb, 50);
  c.lag_ms = lag * 10;
  c.envelope_r = Pearson(ea, eb, lag, 0, ea.size());
  c.worst_segment_r = 1;
  for (size_t from = 0; from + 1000 <= ea.size(); from += 1000)
    c.worst_segment_r = std::min(c.worst_segment_r, Pearson(ea, eb, lag, from, 1000));
  const std::vector<size_t> oa = Onsets(ea, 6, -40), ob = Onsets(eb, 3, -50);
  c.onsets = oa.size();
  c.onset_match = OnsetMatch(oa, ob, lag, 2);
  size_t agree = 0;
  const long shift = lag * long(kWindow);
  std::vector<double> spectrum_r;
  for (size_t at = 0; at + 16384 < reference.size(); at += 12000) {
    const long bt = long(at) + shift;
    if (bt < 0) continue;
    const double fa = PeakHz(reference, at, 100, 4000, 16384);
    const double fb = PeakHz(path, size_t(bt), 100, 4000, 16384);
    if (fa == 0 || fb == 0) continue;
    ++c.pitch_windows;
    agree += std::abs(fb / fa - 1) < 0.03;
    const std::vector<double> sa = SemitoneSpectrum(reference, at);
    const std::vector<double> sb = SemitoneSpectrum(path, size_t(bt));
    if (!sa.empty() && !sb.empty()) spectrum_r.push_back(Pearson(sa, sb, 0, 0, sa.size()));
  }
  c.pitch_match = c.pitch_windows ? double(agree) / double(c.pitch_windows) : 0;
  if (!spectrum_r.empty()) {
    std::sort(spectrum_r.begin(), spectrum_r.end());
    c.spectrum_r = spectrum_r[spectrum_r.size() / 2];
  }
  return c;
}

inline std::string Describe(const Comparison& c) {
  char s[320];
  std::snprintf(s, sizeof s,
                "lag %ld ms, envelope r %.3f (worst 10 s segment %.3f), onsets %zu matched "
                "%.1f%%, strongest pitch agrees in %.1f%% of %zu windows, semitone spectra r "
                "%.3f (median)",
                c.lag_ms, c.envelope_r, c.worst_segment_r, c.onsets, 100 * c.onset_match,
                100 * c.pitch_match, c.pitch_windows, c.spectrum_r);
  return s;
}

// A 16-bit mono WAV of x (full scale 1), for listening.
inline void WriteWav(const std::string& path, const std::vector<double>& x, uint32_t rate) {
  std::vector<int16_t> pcm;
  for (double v : x) pcm.push_back(int16_t(std::clamp(std::lround(v * 32767), -32768L, 32767L)));
  host::WavFile wav;
  wav.Open(path, host::WavFormat{rate, 1, 16});
  wav.Write(pcm.data(), pcm.size());
  wav.Finish();
}

}  // namespace music
