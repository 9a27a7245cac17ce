// The set-up options of the web page's program and the frame-hash program,
// the run of the show on a set-up, and the reference set-ups.
#include "host/web/setup_args.h"

#include <cstdlib>
#include <sstream>
#include <string_view>
#include <vector>

#include "demo/demo_runtime.h"
#include "host/show_digest.h"
#include "player/playback.h"
#include "player/song.h"

namespace host::web {

// The web build writes the page's chooser from this table (CMakeLists.txt):
// keep each entry a {"name", "words"} pair.
const SoundSetupName kSoundSetups[] = {
    {"sb16", "Sound Blaster 16"},
    {"sbpro", "Sound Blaster Pro"},
    {"sb2", "Sound Blaster 2.0 (DSP 2.01)"},
    {"sb200", "Sound Blaster (DSP 2.00)"},
    {"sb1", "Sound Blaster 1.5"},
    {"gus", "Gravis UltraSound"},
    {"gus+sb16", "UltraSound and Sound Blaster 16"},
    {"lpt", "DAC on the printer port"},
    {"speaker", "PC speaker"},
};
const int kSoundSetupCount = int(sizeof kSoundSetups / sizeof kSoundSetups[0]);

namespace {

// Takes the text as a decimal number only if strtol reads it to the end: "12x" stops at the x and
// is refused. A value too large for long comes back as the largest long, which lies above each
// upper bound used here and so fails the range test. On failure `out` keeps its old value.
bool Number(std::string_view text, long low, long high, long& out) {
  if (text.empty()) return false;
  // strtol needs a terminating zero, which a string_view does not promise, hence the copy.
  std::string s(text);
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (*end != '\0' || v < low || v > high) return false;
  out = v;
  return true;
}

}  // namespace

// Reads the words from left to right and stops at the first one it refuses. Options already read
// stay in `out` even then, so a caller should use `out` only after true. An option given twice
// keeps its last value, and `error` is written only on failure.
bool ParseSetupArgs(int argc, const char* const* argv, SetupArgs& out, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string_view opt = argv[i];
    if (opt == "--no-fpu") {
      out.machine.fpu = false;
      continue;
    }
    // The name is checked before the value is looked for, so an unknown word at the end of the
    // line is reported as unknown and not as lacking a value.
    if (opt != "--sound" && opt != "--cpu" && opt != "--time" && opt != "--step" &&
        opt != "--frames") {
      error = "unknown option " + std::string(opt);
      return false;
    }
    if (i + 1 >= argc) {
      error = std::string(opt) + " needs a value";
      return false;
    }
    // Takes the next word whatever it looks like and steps past it: in "--sound --cpu" the word
    // "--cpu" is the value, and is then refused as a sound set-up.
    std::string_view value = argv[++i];
    long n = 0;
    if (opt == "--sound") {
      bool known = false;
      for (int k = 0; k < kSoundSetupCount; ++k) known = known || value == kSoundSetups[k].name;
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
      // An hour has 360000 centiseconds, so the last value of a day is 24 * 360000 - 1 = 8639999;
      // midnight itself is 0.
      if (!Number(value, 0, 24L * 360000 - 1, n)) {
        error = "--time " + std::string(value) + ": centiseconds after midnight, 0 to 8639999";
        return false;
      }
      out.machine.time_of_day_cs = uint32_t(n);
    } else if (opt == "--step") {
      // This range is only a first check. RunShow compares the number with kShowSteps and leaves
      // StartStep alone when it is larger.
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

// Splits the options at white space, with no quoting, so a value cannot contain a space. "--sound
// sb16 --cpu 386sx-16" becomes four words after the filler.
bool ParseSetupOptions(const std::string& options, SetupArgs& out, std::string& error) {
  std::istringstream in(options);
  // ParseSetupArgs skips index 0, so without this filler the first option would be lost.
  std::vector<std::string> words{"setup"};
  for (std::string w; in >> w;) words.push_back(w);
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  return ParseSetupArgs(int(argv.size()), argv.data(), out, error);
}

// The sink is set before the machine runs, so that it is in place for the run's first output. The
// function given to MachineRun passes the set-up on to the program through its globals StartStep
// and DacBuild; it holds `args` by reference, so `args` must live as long as the run.
int RunShow(const SetupArgs& args, machine::Sink& sink) {
  machine::SetSink(&sink);
  return machine::MachineRun(args.machine, DemoMain, [&args] {
    if (args.step >= 1 && args.step <= kShowSteps) StartStep = args.step;
    // A DAC on the printer port cannot be detected: the machine that has one
    // runs the program built for it.
    DacBuild = args.machine.sound.has_printer_port_dac();
  });
}

// The sb16 set-up is also the Sound Blaster 16 on the default CPU model.
const ReferenceSetup kReferenceSetups[] = {
    {"sb16", "--sound sb16"},
    {"sbpro", "--sound sbpro"},
    {"sb2", "--sound sb2"},
    {"sb200", "--sound sb200"},
    {"sb1", "--sound sb1"},
    {"gus", "--sound gus"},
    {"gus_sb16", "--sound gus+sb16"},
    {"speaker", "--sound speaker"},
    {"lpt", "--sound lpt"},
    {"cpu_386sx_16", "--sound sb16 --cpu 386sx-16"},
    {"cpu_486dx2_66", "--sound sb16 --cpu 486dx2-66"},
    {"cpu_pentium2_300", "--sound sb16 --cpu pentium2-300"},
    {"no_fpu", "--no-fpu"},
    {"step_2", "--step 2"},
    {"step_3", "--step 3"},
    {"step_4", "--step 4"},
    {"step_5", "--step 5"},
    {"step_6", "--step 6"},
    {"step_7", "--step 7"},
    {"step_8", "--step 8"},
    {"step_9", "--step 9"},
    {"step_10", "--step 10"},
    {"step_11", "--step 11"},
    {"step_12", "--step 12"},
    {"step_13", "--step 13"},
    {"step_14", "--step 14"},
    {"step_15", "--step 15"},
};
const int kReferenceSetupCount = int(sizeof kReferenceSetups / sizeof kReferenceSetups[0]);

const ReferenceSetup* FindReferenceSetup(const std::string& label) {
  for (const ReferenceSetup& s : kReferenceSetups)
    if (label == s.label) return &s;
  return nullptr;
}

namespace {

// Reads the player's current order and row at each call, so ShowDigest gets the position of that
// moment through a plain function pointer.
SongPosition ShowPosition() {
  return SongPosition{SongOrder(), SongRow()};
}

class ReferenceSink : public ShowDigest {
 public:
  ReferenceSink(const char* label, const std::function<void(const std::string&)>& done,
                std::FILE* sound)
      : ShowDigest(ShowPosition, 600 * machine::kPsPerSecond),
        label_(label),
        done_(done),
        sound_(sound) {}

  void OnAudio(const int16_t* stereo, size_t frames) override {
    // Each frame is two 16-bit samples, 4 bytes, written as they lie in memory and with no header.
    if (sound_) std::fwrite(stereo, 4, frames, sound_);
    ShowDigest::OnAudio(stereo, frames);
  }

 protected:
  // Must not return to its caller: done() is expected to end the process once it has the lines,
  // and the abort stops the run if it does not.
  void Ended() override {
    done_(Lines(label_));
    std::abort();  // done() did not end the process
  }

 private:
  const char* label_;
  const std::function<void(const std::string&)>& done_;
  std::FILE* sound_;
};

}  // namespace

void RunReferenceSetup(const ReferenceSetup& setup,
                       const std::function<void(const std::string& lines)>& done,
                       std::FILE* sound) {
  SetupArgs args;
  std::string error;
  if (!ParseSetupOptions(setup.options, args, error)) {
    // A set-up that cannot be parsed starts no machine; its label and the reason go out through
    // done(), which here too has to end the process.
    done(std::string(setup.label) + " error " + error + "\n");
    std::abort();
  }
  // The sink keeps the label pointer and a reference to `done`, both owned by the caller, who is
  // still waiting in this call while the show runs.
  ReferenceSink sink(setup.label, done, sound);
  RunShow(args, sink);
  std::abort();  // the sink ends the run
}

}  // namespace host::web
