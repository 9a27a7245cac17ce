// Sample recipes: each sample is a sum of layers (band-limited oscillators
// and filtered noise), optionally driven through a soft clipper, faded at
// its end when it does not loop, normalised and rounded to signed 8 bits.
// Looping samples may only contain content that repeats exactly over the
// sample's length (whole cycles, circularly filtered noise), so their loop
// is seamless. Depends on text.h and detmath.h only.
#include "synth.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "detmath.h"
#include "text.h"

namespace modbuild {

namespace {

// The period clock of the mixer: a sample played at period p advances
// 3579546 / p bytes a second.
constexpr double kPeriodClock = 3579546.0;

enum class Shape { Sine, Saw, Square, Triangle, Noise };

// One layer line of a recipe, filled by ParseLayer and rendered by RenderLayer. A depth, time or
// filter frequency of zero switches that part off, so a recipe line names just the settings it
// needs.
struct Layer {
  Shape shape = Shape::Sine;
  // Kept because CheckLoopable runs after the whole text is parsed and must still point its error
  // at this layer's line.
  int line = 0;
  // Pitch: either a frequency in Hz (with an optional glide) or a whole
  // number of cycles over the sample's length (for loops).
  double hz = 0.0;
  // Negative means no glide, because 0 Hz is itself a legal target.
  double toHz = -1.0;
  // Time constant in seconds, not the full duration: from 200 Hz to 50 Hz, the pitch after one
  // glide time is 50 + 150 * 0.37, about 105 Hz.
  double glide = 0.0;
  // 0 means not given. ParseLayer accepts 1 and up, so CheckLoopable can tell a missing value from
  // a real one.
  int cycles = 0;
  // An upper bound; HarmonicLimit lowers it when the pitch is high.
  int harmonics = 64;
  // Share of the cycle that a square wave spends high; the other shapes ignore it.
  double width = 0.5;
  double phase = 0.0;  // start phase in cycles
  // Modulations: depth and rate; rates are whole cycles over the sample's
  // length for loops and Hz for one-shots.
  double pwm = 0.0, pwmRate = 0.0;
  double vib = 0.0, vibRate = 0.0;  // phase deviation in radians
  double am = 0.0, amRate = 0.0, amPhase = 0.0;
  double gain = 1.0;
  // Envelope (one-shots only): linear attack, hold, exponential decay.
  double attack = 0.0, hold = 0.0, decay = 0.0;
  double delay = 0.0;
  // Filters.
  double lowpass = 0.0, highpass = 0.0, band = 0.0, q = 1.0;
  int seed = 1;
};

// The settings of one sample, collected line by line by ParseRecipes and turned into bytes by
// Render.
struct Recipe {
  int slot = 0;
  int line = 0;
  std::string id;
  std::string name;
  // 0 marks a missing 'bytes' line, which ParseRecipes rejects once all lines are read.
  int bytes = 0;
  int volume = 64;
  bool loop = false;
  // Sets the time scale of the recipe: period 214 gives 3579546 / 214, about 16727 bytes a second.
  // Hz and seconds in the layers hold at this period; played at 428, the sample sounds an octave
  // lower and lasts twice as long.
  int referencePeriod = 214;
  double drive = 0.0;
  // Seconds of linear fade at the end of a one-shot; Render ignores it for loops, whose end must
  // meet their start.
  double fade = 0.002;
  std::vector<Layer> layers;
};

// Sum of the first harmonics of a band-limited wave at phase phi (radians).
double Wave(Shape shape, double phi, double width, int harmonics) {
  double sum = 0.0;
  switch (shape) {
    case Shape::Sine:
      return DetSin(phi);
    case Shape::Saw:
      // The alternating signs shift the wave by half a cycle: it starts at 0 and rises towards 1
      // at phi = pi, where it jumps, so a sample with phase 0 does not begin on the jump.
      for (int h = 1; h <= harmonics; ++h) {
        const double sign = (h % 2 == 1) ? 1.0 : -1.0;
        sum += sign * DetSin(h * phi) / h;
      }
      return sum * (2.0 / kPi);
    case Shape::Square:
      // The shift by pi * h * width keeps the rising edge at phi = 0, so pulse width modulation
      // moves just the falling edge. The constant term is left out, so the wave has no offset:
      // apart from ripple it runs between 1 - width and -width, which is +0.5 and -0.5 at width
      // 0.5.
      for (int h = 1; h <= harmonics; ++h) {
        sum += DetSin(kPi * h * width) / h * DetCos(h * phi - kPi * h * width);
      }
      return sum * (4.0 / kPi) * 0.5;
    case Shape::Triangle:
      // Odd harmonics with signs +, -, + for h = 1, 3, 5 and weights 1 / h^2 put the peak of 1 at
      // a quarter cycle.
      for (int h = 1; h <= harmonics; h += 2) {
        const double sign = ((h - 1) / 2 % 2 == 0) ? 1.0 : -1.0;
        sum += sign * DetSin(h * phi) / (static_cast<double>(h) * h);
      }
      return sum * (8.0 / (kPi * kPi));
    // RenderLayer fills noise layers from NoiseSource and does not call Wave for them.
    case Shape::Noise:
      break;
  }
  return 0.0;
}

// Harmonics that stay below 0.45 of the sample rate at f cycles per byte.
int HarmonicLimit(double cyclesPerByte, int wanted) {
  // At 0.02 cycles per byte the limit is floor(22.5) = 22, so a wish for 64 harmonics becomes 22.
  // The fundamental is kept even when it lies above the limit, and a pitch of zero must not reach
  // the division.
  if (cyclesPerByte <= 0.0) return 1;
  const int limit = static_cast<int>(std::floor(0.45 / cyclesPerByte));
  return std::max(1, std::min(wanted, limit));
}

double Envelope(const Layer& layer, double t) {
  t -= layer.delay;
  if (t < 0.0) return 0.0;
  if (layer.attack > 0.0 && t < layer.attack) return t / layer.attack;
  t -= layer.attack;
  if (t < layer.hold || layer.decay <= 0.0) return 1.0;
  return DetExp(-(t - layer.hold) / layer.decay);
}

// Filters the noise; for loops the filters run around the buffer twice so
// that their state at the end matches the start.
void FilterNoise(std::vector<double>& x, const Layer& layer, double rate, bool circular) {
  // The first circular pass just settles the filter state; the second overwrites its output. The
  // three filters work in series, each on the result of the one before.
  const int passes = circular ? 2 : 1;
  const std::size_t n = x.size();
  if (layer.lowpass > 0.0) {
    const double a = 1.0 - DetExp(-kTwoPi * layer.lowpass / rate);
    for (int stage = 0; stage < 2; ++stage) {  // two poles
      double y = 0.0;
      std::vector<double> out(n);
      for (int pass = 0; pass < passes; ++pass) {
        for (std::size_t i = 0; i < n; ++i) {
          y += a * (x[i] - y);
          out[i] = y;
        }
      }
      x = out;
    }
  }
  if (layer.highpass > 0.0) {
    const double a = DetExp(-kTwoPi * layer.highpass / rate);
    // In a loop the byte before the first is the last one, so the difference at i = 0 is taken
    // across the seam.
    double prevIn = circular ? x[n - 1] : 0.0;
    double y = 0.0;
    std::vector<double> out(n);
    for (int pass = 0; pass < passes; ++pass) {
      for (std::size_t i = 0; i < n; ++i) {
        y = a * (y + x[i] - prevIn);
        prevIn = x[i];
        out[i] = y;
      }
    }
    x = out;
  }
  if (layer.band > 0.0) {
    // Chamberlin state-variable filter, band-pass output.
    const double f = 2.0 * DetSin(kPi * std::min(layer.band, rate / 6.0) / rate);
    // A larger q damps less and gives a narrower, more resonant band. The cap at a sixth of the
    // rate keeps f at or below 2 * sin(pi / 6) = 1.
    const double damp = 1.0 / layer.q;
    double low = 0.0, bandState = 0.0;
    std::vector<double> out(n);
    for (int pass = 0; pass < passes; ++pass) {
      for (std::size_t i = 0; i < n; ++i) {
        low += f * bandState;
        const double high = x[i] - low - damp * bandState;
        bandState += f * high;
        out[i] = bandState;
      }
    }
    x = out;
  }
}

// Renders one layer at full length, with modulation, gain and envelope applied, ready for Render
// to add to the mix.
std::vector<double> RenderLayer(const Recipe& recipe, const Layer& layer) {
  const std::size_t n = static_cast<std::size_t>(recipe.bytes);
  const double rate = kPeriodClock / recipe.referencePeriod;
  const double length = static_cast<double>(n);
  std::vector<double> out(n, 0.0);
  if (layer.shape == Shape::Noise) {
    NoiseSource noise(static_cast<std::uint64_t>(layer.seed));
    for (auto& v : out) v = noise.Next();
    FilterNoise(out, layer, rate, recipe.loop);
  } else if (recipe.loop) {
    // Closed-form phase: whole cycles over the length repeat exactly.
    const double f = layer.cycles / length;
    // Four cycles in 64 bytes are 0.0625 cycles per byte, which leaves room for 7 harmonics.
    const int harmonics = HarmonicLimit(f, layer.harmonics);
    for (std::size_t i = 0; i < n; ++i) {
      const double u = static_cast<double>(i) / length;  // 0..1 over the loop
      double phi = kTwoPi * (layer.cycles * u + layer.phase);
      if (layer.vib != 0.0) phi += layer.vib * DetSin(kTwoPi * layer.vibRate * u);
      double width = layer.width;
      if (layer.pwm != 0.0) width += layer.pwm * DetSin(kTwoPi * layer.pwmRate * u);
      out[i] = Wave(layer.shape, phi, width, harmonics);
    }
  } else {
    double phi = kTwoPi * layer.phase;
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / rate;
      double hz = layer.hz;
      if (layer.toHz >= 0.0 && layer.glide > 0.0) {
        hz = layer.toHz + (layer.hz - layer.toHz) * DetExp(-t / layer.glide);
      }
      // Worked out anew for each byte, because a glide changes how many harmonics fit.
      const int harmonics = HarmonicLimit(hz / rate, layer.harmonics);
      double p = phi;
      if (layer.vib != 0.0) p += layer.vib * DetSin(kTwoPi * layer.vibRate * t);
      double width = layer.width;
      if (layer.pwm != 0.0) width += layer.pwm * DetSin(kTwoPi * layer.pwmRate * t);
      out[i] = Wave(layer.shape, p, width, harmonics);
      // The phase is summed step by step because hz changes during a glide; hz * t would give the
      // wrong pitch. It stands still during the delay, so the tone enters at its own start phase.
      if (t >= layer.delay) phi += kTwoPi * hz / rate;
    }
    if (layer.lowpass > 0.0 || layer.highpass > 0.0 || layer.band > 0.0) {
      FilterNoise(out, layer, rate, false);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    const double u = static_cast<double>(i) / length;
    double g = layer.gain;
    // The level swings around the gain: am 0.5 moves it between 0.5 and 1.5 times. Loops count the
    // rate over the length, so a whole number of swings closes the loop.
    if (layer.am != 0.0) {
      const double rateAm =
          recipe.loop ? layer.amRate * u : layer.amRate * (static_cast<double>(i) / rate);
      g *= 1.0 + layer.am * DetSin(kTwoPi * (rateAm + layer.amPhase));
    }
    if (!recipe.loop) g *= Envelope(layer, static_cast<double>(i) / rate);
    out[i] *= g;
  }
  return out;
}

double Peak(const std::vector<double>& x) {
  double peak = 0.0;
  for (double v : x) peak = std::max(peak, std::fabs(v));
  return peak;
}

// Sums the layers, then normalises, drives, fades, normalises again and rounds. The order matters,
// since drive expects a peak of 1 and the fade can lower the peak.
std::vector<std::int8_t> Render(const Recipe& recipe, const std::string& file) {
  std::vector<double> mix(static_cast<std::size_t>(recipe.bytes), 0.0);
  for (const Layer& layer : recipe.layers) {
    const std::vector<double> part = RenderLayer(recipe, layer);
    for (std::size_t i = 0; i < mix.size(); ++i) mix[i] += part[i];
  }
  double peak = Peak(mix);
  // A silent mix would make the division below 0 / 0.
  if (peak <= 0.0) {
    throw SourceError(file, recipe.line, "recipe '" + recipe.id + "' renders silence");
  }
  for (double& v : mix) v /= peak;
  if (recipe.drive > 0.0) {
    // Dividing by tanh(drive) keeps full level at 1 while quieter parts rise: with drive 2, an
    // input of 0.5 becomes 0.76 / 0.96, about 0.79.
    const double norm = DetTanh(recipe.drive);
    for (double& v : mix) v = DetTanh(recipe.drive * v) / norm;
  }
  if (!recipe.loop && recipe.fade > 0.0) {
    const double rate = kPeriodClock / recipe.referencePeriod;
    const std::size_t fadeBytes =
        std::min(mix.size(), static_cast<std::size_t>(std::ceil(recipe.fade * rate)) + 1);
    // k counts back from the end, so the last byte becomes exactly 0. The default 0.002 s at 16727
    // bytes a second gives 34 + 1 = 35 bytes, with factors from 0/35 to 34/35.
    for (std::size_t k = 0; k < fadeBytes; ++k) {
      mix[mix.size() - 1 - k] *= static_cast<double>(k) / static_cast<double>(fadeBytes);
    }
  }
  peak = Peak(mix);
  std::vector<std::int8_t> data(mix.size());
  for (std::size_t i = 0; i < mix.size(); ++i) {
    // The loudest byte lands on 127 or -127. Halves round upwards: 0.5 gives 64 and -0.5 gives
    // -63.
    const double scaled = std::floor(mix[i] / peak * 127.0 + 0.5);
    data[i] = static_cast<std::int8_t>(std::clamp(scaled, -128.0, 127.0));
  }
  return data;
}

// found tells whether the word is a shape; when it is false the returned Sine has no meaning.
// ParseRecipes uses this to tell layer lines from other settings.
Shape ShapeOf(const std::string& word, bool& found) {
  static const std::map<std::string, Shape> kShapes = {{"sine", Shape::Sine},
                                                       {"saw", Shape::Saw},
                                                       {"square", Shape::Square},
                                                       {"triangle", Shape::Triangle},
                                                       {"noise", Shape::Noise}};
  const auto it = kShapes.find(word);
  found = it != kShapes.end();
  return found ? it->second : Shape::Sine;
}

Layer ParseLayer(const LineReader& in, const SourceLine& line, Shape shape) {
  Layer layer;
  layer.shape = shape;
  layer.line = line.number;
  const auto& t = line.tokens;
  // The shape word comes first, so a complete line has an odd number of tokens. If a key is
  // repeated, the last value counts.
  if ((t.size() - 1) % 2 != 0) in.Fail("layer settings come in pairs: key value");
  for (std::size_t i = 1; i + 1 < t.size(); i += 2) {
    const std::string& key = t[i];
    const std::string& value = t[i + 1];
    if (key == "hz") {
      layer.hz = in.Number(value);
    } else if (key == "to") {
      layer.toHz = in.Number(value);
    } else if (key == "glide") {
      layer.glide = in.Seconds(value);
    } else if (key == "cycles") {
      layer.cycles = in.Integer(value, 1, 65535);
    } else if (key == "harmonics") {
      layer.harmonics = in.Integer(value, 1, 256);
    } else if (key == "width") {
      layer.width = in.Number(value);
    } else if (key == "phase") {
      layer.phase = in.Number(value);
    } else if (key == "pwm") {
      layer.pwm = in.Number(value);
    } else if (key == "pwmrate") {
      layer.pwmRate = in.Number(value);
    } else if (key == "vib") {
      layer.vib = in.Number(value);
    } else if (key == "vibrate") {
      layer.vibRate = in.Number(value);
    } else if (key == "am") {
      layer.am = in.Number(value);
    } else if (key == "amrate") {
      layer.amRate = in.Number(value);
    } else if (key == "amphase") {
      layer.amPhase = in.Number(value);
    } else if (key == "gain") {
      layer.gain = in.Number(value);
    } else if (key == "attack") {
      layer.attack = in.Seconds(value);
    } else if (key == "hold") {
      layer.hold = in.Seconds(value);
    } else if (key == "decay") {
      layer.decay = in.Seconds(value);
    } else if (key == "delay") {
      layer.delay = in.Seconds(value);
    } else if (key == "lowpass") {
      layer.lowpass = in.Number(value);
    } else if (key == "highpass") {
      layer.highpass = in.Number(value);
    } else if (key == "band") {
      layer.band = in.Number(value);
    } else if (key == "q") {
      layer.q = in.Number(value);
    } else if (key == "seed") {
      // Seed 0 is usable because NoiseSource adds 1 to its state, and an xorshift state of zero
      // would stay zero.
      layer.seed = in.Integer(value, 0, 1 << 30);
    } else {
      in.Fail("unknown layer setting '" + key + "'");
    }
  }
  return layer;
}

bool IsWhole(double x) {
  return std::floor(x) == x;
}

// Looping samples may only hold content that repeats over their length.
void CheckLoopable(const std::string& file, const Recipe& recipe) {
  for (const Layer& layer : recipe.layers) {
    auto fail = [&](const std::string& what) {
      throw SourceError(file, layer.line, "looping sample '" + recipe.id + "': " + what);
    };
    if (layer.attack > 0.0 || layer.hold > 0.0 || layer.decay > 0.0 || layer.delay > 0.0) {
      fail("an envelope would not repeat; use am with a whole amrate");
    }
    // Noise needs no cycles: its buffer is itself the loop, and RenderLayer filters it circularly.
    if (layer.shape != Shape::Noise) {
      if (layer.cycles == 0 || layer.hz != 0.0 || layer.toHz >= 0.0) {
        fail("tones must be given in whole cycles over the length");
      }
    }
    // A rate of 1.5 would end half a cycle away from where it began and break the seam. Rates
    // whose depth is 0 have no effect and are not checked.
    if ((layer.pwm != 0.0 && !IsWhole(layer.pwmRate)) ||
        (layer.vib != 0.0 && !IsWhole(layer.vibRate)) ||
        (layer.am != 0.0 && !IsWhole(layer.amRate))) {
      fail("modulation rates must be whole cycles over the length");
    }
  }
}

std::vector<Recipe> ParseRecipes(const std::string& text, const std::string& file) {
  std::vector<Recipe> recipes;
  for (const SourceLine& line : SplitLines(text, file)) {
    const LineReader in(file, line);
    const auto& t = line.tokens;
    const std::string& word = t[0];
    if (word == "sample") {
      if (t.size() != 3) in.Fail("expected: sample SLOT ID");
      Recipe recipe;
      recipe.slot = in.Integer(t[1], 1, 31);
      recipe.id = t[2];
      recipe.name = t[2];
      recipe.line = line.number;
      // The score's ParseCell recognises a sample id by its lower-case first letter, which keeps
      // ids apart from notes such as C-2 and effects such as A04.
      if (recipe.id.empty() || !std::islower(static_cast<unsigned char>(recipe.id[0]))) {
        in.Fail("a sample id starts with a lower-case letter");
      }
      for (const Recipe& other : recipes) {
        if (other.slot == recipe.slot || other.id == recipe.id) in.Fail("slot or id used twice");
      }
      recipes.push_back(recipe);
      continue;
    }
    if (recipes.empty()) in.Fail("'" + word + "' before the first sample");
    // Settings belong to the latest sample line. The reference is fetched again for each line
    // because a push_back may move the recipes.
    Recipe& recipe = recipes.back();
    bool isShape = false;
    const Shape shape = ShapeOf(word, isShape);
    if (isShape) {
      recipe.layers.push_back(ParseLayer(in, line, shape));
    } else if (word == "name" && t.size() == 2) {
      if (t[1].size() > 22) in.Fail("a sample name has at most 22 characters");
      recipe.name = t[1];
    } else if (word == "bytes" && t.size() == 2) {
      recipe.bytes = in.Integer(t[1], 2, 65534);
      if (recipe.bytes % 2 != 0) in.Fail("a sample's length is a whole number of words");
    } else if (word == "volume" && t.size() == 2) {
      recipe.volume = in.Integer(t[1], 0, 64);
    } else if (word == "rate" && t.size() == 2) {
      recipe.referencePeriod = NotePeriod(t[1]);
      if (recipe.referencePeriod == 0) in.Fail("expected a note from C-1 to B-3");
    } else if (word == "loop" && t.size() == 1) {
      recipe.loop = true;
    } else if (word == "oneshot" && t.size() == 1) {
      recipe.loop = false;
    } else if (word == "drive" && t.size() == 2) {
      recipe.drive = in.Number(t[1]);
    } else if (word == "fade" && t.size() == 2) {
      recipe.fade = in.Seconds(t[1]);
    } else {
      in.Fail("unknown recipe line '" + word + "'");
    }
  }
  // Checked after the last line, since 'bytes' and 'loop' may stand before or after the layers.
  for (const Recipe& recipe : recipes) {
    if (recipe.bytes == 0) throw SourceError(file, recipe.line, "sample without 'bytes'");
    if (recipe.layers.empty()) throw SourceError(file, recipe.line, "sample without layers");
    if (recipe.loop) CheckLoopable(file, recipe);
  }
  // Sorting waits until here because the parsing above relies on the newest recipe being last.
  // Slots are unique, so the order is fully determined.
  std::sort(recipes.begin(), recipes.end(),
            [](const Recipe& a, const Recipe& b) { return a.slot < b.slot; });
  return recipes;
}

}  // namespace

std::vector<Sample> ParseSamples(const std::string& text, const std::string& file) {
  std::vector<Sample> samples;
  for (const Recipe& recipe : ParseRecipes(text, file)) {
    Sample sample;
    sample.slot = recipe.slot;
    sample.id = recipe.id;
    sample.name = recipe.name;
    sample.volume = recipe.volume;
    sample.loop = recipe.loop;
    // Holds a period, not a note number: the WAV writer in main.cpp divides the clock by it to get
    // the sample rate.
    sample.referenceNote = recipe.referencePeriod;
    sample.data = Render(recipe, file);
    samples.push_back(std::move(sample));
  }
  return samples;
}

std::vector<Sample> ReadSamples(const std::string& path) {
  return ParseSamples(ReadTextFile(path), path);
}

}  // namespace modbuild
