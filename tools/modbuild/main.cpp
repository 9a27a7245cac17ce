// hazeloop-modbuild: builds the show's module from data/module.
//
//   hazeloop-modbuild --samples samples.txt --score score.txt
//                     [--cpp module_image.cpp] [--mod out.mod]
//                     [--sample-wavs DIR] [--describe]
//
// --cpp writes the generated source of ModuleImage, --mod a plain module
// file for any tracker, --sample-wavs one WAV per sample (at the rate of its
// reference note), --describe a summary of slots, positions and timing.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "module.h"
#include "score.h"
#include "synth.h"

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: hazeloop-modbuild --samples FILE --score FILE [--cpp FILE] [--mod FILE]\n"
               "                         [--sample-wavs DIR] [--describe]\n");
}

void PutLe(std::string& s, unsigned value, int bytes) {
  for (int i = 0; i < bytes; ++i) s += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// An 8-bit mono WAV of one sample at the rate of its reference note.
std::string SampleWav(const modbuild::Sample& sample) {
  const unsigned rate = static_cast<unsigned>(3579546 / sample.referenceNote);
  const unsigned size = static_cast<unsigned>(sample.data.size());
  std::string s = "RIFF";
  PutLe(s, 36 + size, 4);
  s += "WAVEfmt ";
  PutLe(s, 16, 4);
  PutLe(s, 1, 2);  // PCM
  PutLe(s, 1, 2);  // mono
  PutLe(s, rate, 4);
  PutLe(s, rate, 4);
  PutLe(s, 1, 2);
  PutLe(s, 8, 2);
  s += "data";
  PutLe(s, size, 4);
  for (std::int8_t v : sample.data) s += static_cast<char>(static_cast<unsigned char>(v) ^ 0x80);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::string samplesPath, scorePath, cppPath, modPath, wavDir;
  bool describe = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      into = argv[++i];
    };
    if (arg == "--samples") {
      value(samplesPath);
    } else if (arg == "--score") {
      value(scorePath);
    } else if (arg == "--cpp") {
      value(cppPath);
    } else if (arg == "--mod") {
      value(modPath);
    } else if (arg == "--sample-wavs") {
      value(wavDir);
    } else if (arg == "--describe") {
      describe = true;
    } else {
      Usage();
      return 2;
    }
  }
  if (samplesPath.empty() || scorePath.empty()) {
    Usage();
    return 2;
  }
  try {
    const auto samples = modbuild::ReadSamples(samplesPath);
    const auto score = modbuild::ReadScore(scorePath, samples);
    const auto module = modbuild::BuildModule(score, samples);
    if (!cppPath.empty()) {
      modbuild::WriteFile(cppPath,
                          modbuild::ModuleImageSource(module, "data/module (score and samples)"));
    }
    if (!modPath.empty()) {
      modbuild::WriteFile(modPath, std::string(module.begin(), module.end()));
    }
    if (!wavDir.empty()) {
      for (const auto& sample : samples) {
        modbuild::WriteFile(wavDir + "/" + std::to_string(sample.slot) + "-" + sample.id + ".wav",
                            SampleWav(sample));
      }
    }
    if (describe) std::fputs(modbuild::Describe(score, samples).c_str(), stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hazeloop-modbuild: %s\n", e.what());
    return 1;
  }
  return 0;
}
