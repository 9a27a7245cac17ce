// The whole program on the virtual PC with its real player: Escape in every
// step, the show run to its end, the step starts on the song, and runs of
// several set-ups one after another in one process, each as a fresh
// process would make it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>

#include "demo/demo_main.h"
#include "demo/lifecycle.h"
#include "demo/main_sequence.h"
#include "gfx/object3d.h"
#include "gfx/stars.h"
#include "machine/devices/keyboard.h"
#include "machine/machine.h"
#include "machine/memory.h"
#include "machine/sink.h"
#include "player/playback.h"
#include "player/song.h"

namespace {

struct Sink : machine::Sink {
  std::string console;
  std::function<void(const machine::Frame&)> on_frame;
  uint64_t frames = 0;
  SongPosition at_farewell{};
  uint64_t hash = 1469598103934665603ull;  // FNV-1a over every frame and sample

  void Mix(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) hash = (hash ^ b[i]) * 1099511628211ull;
  }
  void OnFrame(const machine::Frame& f) override {
    ++frames;
    if (f.mode == 0x13) {
      Mix(f.pixels, 64000);
      Mix(f.palette, 768);
    }
    if (on_frame) on_frame(f);
  }
  void OnAudio(const int16_t* samples, size_t n) override { Mix(samples, n * 4); }
  // The farewell line is written while the music still plays.
  void OnConsole(char c) override {
    if (console.empty()) at_farewell = {SongOrder(), SongRow()};
    console += c;
  }
};

bool AtOrPast(SongPosition p, SongPosition q) {
  return p.order > q.order || (p.order == q.order && p.row >= q.row);
}

// The farewell line on the console and on the first row of the text screen.
void ExpectFarewell(const std::string& console) {
  const std::string head = "  > hazeloop by quorvex core - version 1.1 - you are visitor number ";
  const std::string tail = " <  \r\n";
  ASSERT_GT(console.size(), head.size() + tail.size()) << console;
  ASSERT_EQ(console.substr(0, head.size()), head) << console;
  ASSERT_EQ(console.substr(console.size() - tail.size()), tail) << console;
  const std::string digits =
      console.substr(head.size(), console.size() - head.size() - tail.size());
  ASSERT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << console;
  ASSERT_NE(digits[0], '0') << console;
  const long n = std::stol(digits);
  EXPECT_GE(n, 220011);
  EXPECT_LE(n, 660011);
  EXPECT_EQ(n % 11, 0);
  std::string row;
  for (int i = 0; i < 80; ++i) row += char(machine::PeekB(machine::kTextSeg, uint16_t(2 * i)));
  EXPECT_EQ(row.substr(0, console.size() - 2), console.substr(0, console.size() - 2));
}

// A run of the program on the machine of a set-up, from step `step`; the
// "lpt" machine runs the program built for its DAC.
int RunSetUp(const char* sound, int step, void (*entry)() = DemoMain) {
  machine::MachineConfig config;
  config.sound.name = sound;
  return machine::MachineRun(config, entry, [&] {
    StartStep = step;
    DacBuild = config.sound.has_printer_port_dac();
  });
}

class ShowRunTest : public ::testing::Test {
 protected:
  void SetUp() override { machine::SetSink(&sink); }
  void TearDown() override { machine::SetSink(nullptr); }
  Sink sink;
};

TEST_F(ShowRunTest, EscapeInAnyStepEndsTheShowTheSameWay) {
  for (int step = 1; step <= 13; ++step) {
    SCOPED_TRACE(testing::Message() << "step " << step);
    sink = Sink{};
    // Escape a few rows into the step, as the keyboard sends it.
    SongPosition tap = StepStart(step);
    tap.row = uint8_t(tap.row + 3);
    bool tapped = false;
    sink.on_frame = [&](const machine::Frame& f) {
      if (!tapped && f.mode == 0x13 && AtOrPast({SongOrder(), SongRow()}, tap)) {
        machine::KeyboardTap(machine::kScanEscape);
        tapped = true;
      }
    };
    EXPECT_EQ(RunSetUp("sb16", step), 0);
    ASSERT_TRUE(tapped);
    ExpectFarewell(sink.console);
    // The show ended at once, within the step.
    EXPECT_TRUE(AtOrPast(sink.at_farewell, tap));
    EXPECT_FALSE(AtOrPast(sink.at_farewell, {tap.order, uint8_t(tap.row + 3)}));
    if (step < 13) {
      EXPECT_FALSE(AtOrPast(sink.at_farewell, StepStart(step + 1)));
    }
  }
}

TEST_F(ShowRunTest, OtherKeysAreIgnoredAndAltBracketActsAsEscape) {
  // Space and a cursor key change nothing; Alt+] reads as 0 and then its
  // scan code 27, which ends the show like Escape.
  int stage = 0;
  SongPosition ended_keys{};
  sink.on_frame = [&](const machine::Frame&) {
    const SongPosition p{SongOrder(), SongRow()};
    if (stage == 0 && AtOrPast(p, {10, 4})) {
      machine::KeyboardTap(machine::kScanSpace);
      machine::KeyboardTap(0x48, true);
      stage = 1;
    } else if (stage == 1 && AtOrPast(p, {10, 12})) {
      ended_keys = p;
      machine::KeyboardKey(0x38, true);  // Alt
      machine::KeyboardTap(0x1B);        // ]
      machine::KeyboardKey(0x38, false);
      stage = 2;
    }
  };
  EXPECT_EQ(RunSetUp("sb16", 5), 0);
  EXPECT_EQ(stage, 2);
  ExpectFarewell(sink.console);
  EXPECT_TRUE(AtOrPast(sink.at_farewell, ended_keys));
  EXPECT_FALSE(AtOrPast(sink.at_farewell, {10, 14}));
}

// The show's entry with the position noted at the start of every step.
std::vector<SongPosition> gStepStarts;
void LoggedShow() {
  VideoInit();
  StarsInit();
  ObjectTablesInit();
  for (int step = 1; step < kShowSteps; ++step) {
    gStepStarts.push_back(ReadSongPosition());
    RunStep(step);
  }
  RunStep(kShowSteps);
}

class DevicePathTest : public ShowRunTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DevicePathTest, StepsStartOnTheSongAndTheShowEndsWithTheFarewell) {
  gStepStarts.clear();
  EXPECT_EQ(RunSetUp(GetParam(), 1, LoggedShow), 0);
  ExpectFarewell(sink.console);
  ASSERT_EQ(gStepStarts.size(), size_t(kShowSteps - 1));
  // Every step up to the fade starts in the row where the step before it
  // ends; after a RipScene its closing flash (a retrace and 50 ms) comes
  // first, which is one or two rows at 25 rows a second.
  for (int step = 2; step < kShowSteps; ++step) {
    const SongPosition want = StepStart(step);
    const SongPosition got = gStepStarts[size_t(step - 1)];
    const int lag = step == 5 || step == 7 ? 2 : 0;
    EXPECT_EQ(got.order, want.order) << "step " << step;
    EXPECT_GE(got.row, want.row) << "step " << step;
    EXPECT_LE(got.row, want.row + lag) << "step " << step;
  }
}

INSTANTIATE_TEST_SUITE_P(EverySoundSetUp, DevicePathTest,
                         ::testing::Values("sb16", "sbpro", "sb2", "sb200", "sb1", "gus",
                                           "gus+sb16", "speaker", "lpt"),
                         [](const auto& param) {
                           std::string name = param.param;
                           std::replace(name.begin(), name.end(), '+', '_');
                           return name;
                         });

// One run of the whole show: its exit code, the hash of every frame and
// sample, the number of frames and the console text.
struct Recording {
  int code = -1;
  uint64_t hash = 0, frames = 0;
  std::string console;
  bool operator==(const Recording&) const = default;
};

struct ShowSetUp {
  const char* sound;
  int step;
};

Recording Record(const ShowSetUp& s) {
  Sink sink;
  machine::SetSink(&sink);
  const int code = RunSetUp(s.sound, s.step);
  machine::SetSink(nullptr);
  return Recording{code, sink.hash, sink.frames, sink.console};
}

std::string Describe(const ShowSetUp& s) {
  return std::string(s.sound) + " from step " + std::to_string(s.step);
}

TEST(ProgramLoad, RunsInAnyOrderInOneProcessEqualTheFirstRunOfTheirSetUp) {
  // Each set-up follows others that leave their marks in the program's
  // globals (the Sound Blaster's search moved past every base, an UltraSound
  // found, the DAC build, a later start step), twice with different ones
  // before it. The first run is the process's first.
  const ShowSetUp order[] = {
      {"sb16", 1}, {"speaker", 1}, {"sb16", 1},    {"gus", 1},  {"sb1", 1},
      {"lpt", 1},  {"sb16", 1},    {"sb16", 9},    {"sb16", 1}, {"sb1", 1},
      {"sb1", 1},  {"gus", 1},     {"speaker", 1}, {"lpt", 1},  {"sb16", 9},
  };
  std::map<std::string, Recording> first;
  std::string before = "nothing";
  for (const ShowSetUp& s : order) {
    const Recording r = Record(s);
    EXPECT_EQ(r.code, 0) << Describe(s);
    EXPECT_GT(r.frames, s.step == 1 ? 6000u : 3000u) << Describe(s);
    EXPECT_NE(r.console.find("visitor number"), std::string::npos) << Describe(s);
    const auto [known, added] = first.emplace(Describe(s), r);
    if (!added) {
      EXPECT_TRUE(r == known->second) << Describe(s) << " after " << before << ": " << r.frames
                                      << " frames, the first run " << known->second.frames;
    }
    before = Describe(s);
  }
}

}  // namespace
