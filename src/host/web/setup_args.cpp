// The set-up options of the web page's program and the frame-hash program.
#include "host/web/setup_args.h"

#include <cstdlib>
#include <string_view>

namespace host::web {

const char* const kSoundSetups[] = {"sb16", "sbpro",    "sb2",     "sb200", "sb1",
                                    "gus",  "gus+sb16", "speaker", "lpt"};
const int kSoundSetupCount = int(sizeof kSoundSetups / sizeof kSoundSetups[0]);

namespace {

bool Number(std::string_view text, long low, long high, long& out) {
  if (text.empty()) return false;
  std::string s(text);
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (*end != '\0' || v < low || v > high) return false;
  out = v;
  return true;
}

}  // namespace

bool ParseSetupArgs(int argc, const char* const* argv, SetupArgs& out, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string_view opt = argv[i];
    if (opt == "--no-fpu") {
      out.machine.fpu = false;
      continue;
    }
    if (opt != "--sound" && opt != "--cpu" && opt != "--time" && opt != "--step" &&
        opt != "--frames") {
      error = "unknown option " + std::string(opt);
      return false;
    }
    if (i + 1 >= argc) {
      error = std::string(opt) + " needs a value";
      return false;
    }
    std::string_view value = argv[++i];
    long n = 0;
    if (opt == "--sound") {
      bool known = false;
      for (int k = 0; k < kSoundSetupCount; ++k) known = known || value == kSoundSetups[k];
      if (!known) {
        error = "--sound " + std::string(value) + ": not a sound set-up of the machine";
        return false;
      }
      out.machine.sound.name = std::string(value);
    } else if (opt == "--cpu") {
      const machine::CpuModel* cpu = machine::FindCpuModel(value);
      if (!cpu) {
        error = "--cpu " + std::string(value) + ": not a CPU model of the machine";
        return false;
      }
      out.machine.cpu = cpu;
    } else if (opt == "--time") {
      if (!Number(value, 0, 24L * 360000 - 1, n)) {
        error = "--time " + std::string(value) + ": centiseconds after midnight, 0 to 8639999";
        return false;
      }
      out.machine.time_of_day_cs = uint32_t(n);
    } else if (opt == "--step") {
      if (!Number(value, 1, 1000, n)) {
        error = "--step " + std::string(value) + ": a step number from 1";
        return false;
      }
      out.step = int(n);
    } else {
      if (!Number(value, 1, 10000000, n)) {
        error = "--frames " + std::string(value) + ": a number of frames from 1";
        return false;
      }
      out.frames = n;
    }
  }
  return true;
}

}  // namespace host::web
