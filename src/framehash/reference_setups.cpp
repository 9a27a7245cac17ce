// The reference set-ups and the run of one under a ShowDigest.
#include "framehash/reference_setups.h"

#include <sstream>
#include <vector>

#include "output/errors.h"
#include "start/show_digest.h"
#include "start/show_start.h"

namespace host::web {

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
// Counted here because the header declares the array without a size, so sizeof works only beside
// the definition.
const int kReferenceSetupCount = int(sizeof kReferenceSetups / sizeof kReferenceSetups[0]);

// Exact, case-sensitive match; an unknown label gives null, which callers must test before they
// dereference. The pointer is into the static table and stays valid.
const ReferenceSetup* FindReferenceSetup(const std::string& label) {
  for (const ReferenceSetup& s : kReferenceSetups)
    if (label == s.label) return &s;
  return nullptr;
}

namespace {

// Adds two things to ShowDigest: a raw copy of the sound, and handing over the finished lines
// under the set-up's label.
class ReferenceSink : public ShowDigest {
 public:
  ReferenceSink(const char* label, const std::function<void(const std::string&)>& done,
                std::FILE* sound)
      : ShowDigest(DemoShow().position, 600 * machine::kPsPerSecond),
        label_(label),
        done_(done),
        sound_(sound) {}

  void OnAudio(const int16_t* stereo, size_t frames) override {
    // One stereo frame is two 16-bit samples, hence 4 bytes an item.
    if (sound_) std::fwrite(stereo, 4, frames, sound_);
    // The base class must still get the samples, or the digest would lack the sound.
    ShowDigest::OnAudio(stereo, frames);
  }

 protected:
  // Natively the run ends here by unwinding (at the limit the program is
  // still running); the WebAssembly build's done() has ended the process.
  void Ended() override {
    // The lines go out before the throw, since nothing after it runs here.
    done_(Lines(label_));
    throw HostStop{};
  }

 private:
  const char* label_;
  // A reference, not a copy: the caller's function must outlive the sink, as it does within
  // RunReferenceSetup.
  const std::function<void(const std::string&)>& done_;
  std::FILE* sound_;
};

}  // namespace

void RunReferenceSetup(const ReferenceSetup& setup,
                       const std::function<void(const std::string& lines)>& done,
                       std::FILE* sound) {
  std::istringstream in(setup.options);
  // The first word stands where a command line has the program's name; "--step 2" thus becomes
  // three arguments.
  std::vector<std::string> words{"reference"};
  for (std::string w; in >> w;) words.push_back(w);
  // Filled only after words is complete, because growing that vector could move the strings these
  // pointers refer to.
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  Setup args;
  std::string error = ReadOptionRows(SetupOptionRows(args), int(argv.size()), argv.data());
  if (error.empty()) error = FinishSetup(args, DemoShow().step_count);
  if (!error.empty()) {
    // Bad options also reach done(), as a single error line, and the show is not started.
    done(std::string(setup.label) + " error " + error + "\n");
    return;
  }
  ReferenceSink sink(setup.label, done, sound);
  // HostStop thrown by the sink's Ended() unwinds the running show to here, so the caller gets
  // control back.
  try {
    StartShow(DemoShow(), args, sink);
  } catch (const HostStop&) {
    // The sink has handed the lines on.
  }
}

}  // namespace host::web
