// The seek: a run moved through the show gives, from every retrace it goes
// to, the pictures and the sound of an uninterrupted run, picture for
// picture and sample for sample. One run goes to every step's start, to 20
// retraces drawn with a fixed seed and back again, each seek asked for by the
// sink while the show runs (as the window asks), and plays on to the end
// after the last; on the default set-up, an UltraSound and a slower CPU.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "start/show_digest.h"
#include "start/show_start.h"

namespace {

host::Setup MakeSetup(std::vector<const char*> options) {
  host::Setup setup;
  options.insert(options.begin(), "hazeloop");
  const std::string why =
      host::ReadOptionRows(host::SetupOptionRows(setup), int(options.size()), options.data());
  EXPECT_EQ(why, "");
  EXPECT_EQ(host::FinishSetup(setup, host::DemoShow().step_count), "");
  return setup;
}

// An uninterrupted run: every retrace's picture digest and all the sound.
struct Whole : host::ShowSink {
  std::vector<uint64_t> frames;
  std::vector<int16_t> audio;  // interleaved stereo
  std::string console;
  int exit_code = -1;
  void OnFrame(const machine::Frame& f) override {
    EXPECT_EQ(f.index, frames.size());
    frames.push_back(host::FrameDigest(f));
  }
  void OnAudio(const int16_t* stereo, size_t n) override {
    audio.insert(audio.end(), stereo, stereo + 2 * n);
  }
  void OnConsole(char c) override { console += c; }
  void OnExit(int code) override { exit_code = code; }
};

// Goes to each target in turn: after kWatch retraces of one (or at the last
// retrace) it asks for the next, and after the last it plays to the end. Whatever it is handed is
// held against the uninterrupted run.
class Seeker : public host::ShowSink {
 public:
  static constexpr uint64_t kWatch = 140;  // two seconds

  Seeker(const Whole& whole, std::vector<uint64_t> targets)
      : whole_(whole), targets_(std::move(targets)) {}

  void OnLive(uint64_t retrace) override {
    ASSERT_LT(next_, targets_.size());
    EXPECT_EQ(retrace, targets_[next_]) << "seek " << next_;
    live_ = retrace;
    frame_ = retrace;
    // The sound goes on from the 48 kHz frame in which the retrace starts
    // (from the show's start for retrace 0).
    audio_ = retrace == 0 ? 0 : host::AudioFramesAt(host::RetraceTime(retrace));
    ++next_;
  }

  void OnFrame(const machine::Frame& f) override {
    if (f.index != frame_ || f.index >= whole_.frames.size() ||
        host::FrameDigest(f) != whole_.frames[f.index])
      Fault("picture at retrace " + std::to_string(f.index));
    frame_ = f.index + 1;
    if (next_ < targets_.size() &&
        (f.index >= live_ + kWatch || f.index + 1 >= whole_.frames.size()))
      throw host::SeekRequest{targets_[next_]};
  }

  void OnAudio(const int16_t* stereo, size_t n) override {
    for (size_t i = 0; i < 2 * n; ++i) {
      const uint64_t at = 2 * audio_ + i;
      if (at >= whole_.audio.size() || stereo[i] != whole_.audio[at]) {
        Fault("sound at 48 kHz frame " + std::to_string(at / 2));
        break;
      }
    }
    audio_ += n;
  }

  void OnConsole(char c) override { console += c; }
  void OnExit(int code) override {
    exit_code = code;
    end_frame = frame_;
    end_audio = audio_;
  }

  std::vector<std::string> faults;  // the first fault of each seek
  std::string console;
  int exit_code = -1;
  uint64_t end_frame = 0, end_audio = 0;
  size_t seeks() const { return next_; }

 private:
  void Fault(const std::string& what) {
    const std::string line = "after the seek to " + std::to_string(live_) + ": " + what;
    if (faults.empty() ||
        faults.back().rfind("after the seek to " + std::to_string(live_) + ":", 0) != 0)
      faults.push_back(line);
  }

  const Whole& whole_;
  std::vector<uint64_t> targets_;
  size_t next_ = 0;
  uint64_t live_ = 0, frame_ = 0, audio_ = 0;
};

struct SeekCase {
  const char* label;
  std::vector<const char*> options;
};

class Seek : public testing::TestWithParam<SeekCase> {};

TEST_P(Seek, EveryMomentAsAnUninterruptedRun) {
  const host::Setup setup = MakeSetup(GetParam().options);
  const host::Show& show = host::DemoShow();
  Whole whole;
  host::StartShow(show, setup, whole, 0);
  ASSERT_GT(whole.frames.size(), 6000u);

  const host::Timeline timeline = host::FindTimeline(show, setup);
  ASSERT_EQ(timeline.steps.size(), size_t(show.step_count));
  EXPECT_EQ(timeline.end_retrace, whole.frames.size());
  EXPECT_EQ(timeline.exit_code, whole.exit_code);

  std::vector<uint64_t> targets;
  // The end step may start at the retrace after the exit: nothing live.
  for (const host::StepStart& s : timeline.steps)
    if (s.retrace < timeline.end_retrace) targets.push_back(s.retrace);
  std::mt19937_64 random(25);
  for (int i = 0; i < 20; ++i) targets.push_back(random() % timeline.end_retrace);
  const std::vector<uint64_t> forth = targets;
  targets.insert(targets.end(), forth.rbegin(), forth.rend());  // and back again
  targets.push_back(0);                                         // the last plays the whole show

  Seeker seeker(whole, targets);
  const int code = host::StartShow(show, setup, seeker, targets.front());
  EXPECT_EQ(seeker.seeks(), targets.size());
  for (const std::string& f : seeker.faults) ADD_FAILURE() << f;
  EXPECT_EQ(code, whole.exit_code);
  EXPECT_EQ(seeker.exit_code, whole.exit_code);
  EXPECT_EQ(seeker.end_frame, whole.frames.size());
  EXPECT_EQ(2 * seeker.end_audio, whole.audio.size());
  // The console is passed on once, however often the show starts over.
  EXPECT_EQ(seeker.console, whole.console);
}

INSTANTIATE_TEST_SUITE_P(Setups, Seek,
                         testing::Values(SeekCase{"default", {}},
                                         SeekCase{"gus", {"--sound", "gus"}},
                                         SeekCase{"cpu486", {"--cpu", "486dx2-66"}}),
                         [](const auto& param_info) {
                           return std::string(param_info.param.label);
                         });

// A seek beyond the show's end hands out nothing but the end.
TEST(SeekPastTheEnd, OnlyTheExit) {
  struct Nothing : host::ShowSink {
    int live = 0, frames = 0, exit_code = -1;
    size_t audio = 0;
    void OnLive(uint64_t) override { ++live; }
    void OnFrame(const machine::Frame&) override { ++frames; }
    void OnAudio(const int16_t*, size_t n) override { audio += n; }
    void OnExit(int code) override { exit_code = code; }
  } nothing;
  const int code = host::StartShow(host::DemoShow(), MakeSetup({}), nothing, 1000000);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(nothing.exit_code, 0);
  EXPECT_EQ(nothing.live + nothing.frames, 0);
  EXPECT_EQ(nothing.audio, 0u);
}

TEST(RetraceAt, TheFirstRetraceAtOrAfter) {
  for (uint64_t n : {0ull, 1ull, 2ull, 699ull, 7014ull, 123456ull}) {
    const machine::VTime t = host::RetraceTime(n);
    EXPECT_EQ(host::RetraceAt(t), n);
    EXPECT_EQ(host::RetraceAt(t + 1), n + 1);
    if (n > 0) {
      EXPECT_EQ(host::RetraceAt(t - 1), n);
    }
  }
  EXPECT_EQ(host::RetraceAt(0), 0u);
}

}  // namespace
