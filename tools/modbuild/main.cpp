// hazeloop-modbuild: builds the show's module from data/module.
//
//   hazeloop-modbuild --samples samples.txt --score score.txt
//                     [--cpp module_image.cpp] [--mod out.mod]
//                     [--sample-wavs DIR] [--describe]
//
// --cpp writes the generated source of ModuleImage, --mod a plain module
// file for any tracker, --sample-wavs one WAV per sample (at the rate of its
// reference note), --describe a summary of slots, positions and timing.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>

#include "module.h"
#include "output/errors.h"
#include "output/exit_codes.h"
#include "output/file.h"
#include "output/wav_file.h"
#include "score.h"
#include "synth.h"

namespace {

// An 8-bit mono WAV of one sample at the rate of its reference note.
void WriteSampleWav(const std::string& path, const modbuild::Sample& sample) {
  std::string pcm;
  for (std::int8_t v : sample.data) pcm += static_cast<char>(static_cast<unsigned char>(v) ^ 0x80);
  host::WavFile wav;
  wav.Open(path, host::WavFormat{static_cast<uint32_t>(3579546 / sample.referenceNote), 1, 8});
  wav.Write(pcm.data(), pcm.size());
  wav.Finish();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"hazeloop-modbuild: the show's module from data/module", "hazeloop-modbuild"};
  std::string samplesPath, scorePath, cppPath, modPath, wavDir;
  bool describe = false;
  app.add_option("--samples", samplesPath, "the sample recipes")->required()->type_name("FILE");
  app.add_option("--score", scorePath, "the score")->required()->type_name("FILE");
  app.add_option("--cpp", cppPath, "write the generated source of ModuleImage")->type_name("FILE");
  app.add_option("--mod", modPath, "write a plain module file for any tracker")->type_name("FILE");
  app.add_option("--sample-wavs", wavDir,
                 "write one WAV per sample, at the rate of its reference note")
      ->type_name("DIR");
  app.add_flag("--describe", describe, "print the slots, positions and timing");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : host::kExitUsage;
  }
  try {
    const auto samples = modbuild::ReadSamples(samplesPath);
    const auto score = modbuild::ReadScore(scorePath, samples);
    const auto module = modbuild::BuildModule(score, samples);
    if (!cppPath.empty()) {
      const std::string source =
          modbuild::ModuleImageSource(module, "data/module (score and samples)");
      host::WriteWholeFile(cppPath, source.data(), source.size());
    }
    if (!modPath.empty()) host::WriteWholeFile(modPath, module.data(), module.size());
    if (!wavDir.empty()) {
      for (const auto& sample : samples)
        WriteSampleWav(wavDir + "/" + std::to_string(sample.slot) + "-" + sample.id + ".wav",
                       sample);
    }
    if (describe) std::fputs(modbuild::Describe(score, samples).c_str(), stdout);
  } catch (const host::HostError& e) {
    std::fprintf(stderr, "hazeloop-modbuild: %s\n", e.what());
    return e.exit_code;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hazeloop-modbuild: %s\n", e.what());
    return host::kExitDataError;
  }
  return 0;
}
