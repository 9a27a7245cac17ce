// The command line: what each option sets, and a clear message with exit
// code 64 for anything malformed.
#include "host/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "host/exit_codes.h"

namespace {

struct Parsed {
  host::ParseOutcome outcome;
  host::Options options;
  std::string out, err;
};

Parsed Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "hazeloop");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  Parsed p;
  std::ostringstream out, err;
  p.outcome = host::ParseOptions(int(argv.size()), argv.data(), p.options, out, err);
  p.out = out.str();
  p.err = err.str();
  return p;
}

TEST(Options, DefaultsAreTheWindowOnTheDefaultMachine) {
  Parsed p = Parse({});
  ASSERT_TRUE(p.outcome.run);
  const host::Options& o = p.options;
  EXPECT_TRUE(o.Windowed());
  EXPECT_EQ(o.machine.cpu->name, "pentium-100");
  EXPECT_TRUE(o.machine.fpu);
  EXPECT_EQ(o.machine.sound.name, "sb16");
  EXPECT_EQ(o.machine.sound.sb_base, 0x220);
  EXPECT_EQ(o.machine.sound.sb_irq, 5);
  EXPECT_EQ(o.machine.sound.sb_dma, 1);
  EXPECT_EQ(o.machine.sound.sb_hdma, 5);
  EXPECT_EQ(o.machine.sound.gus_base, 0x240);
  EXPECT_FALSE(o.time_given);
  EXPECT_FALSE(o.step.has_value());
  EXPECT_EQ(o.fps.num, 125875);
  EXPECT_EQ(o.fps.den, 1796);
}

struct Good {
  std::vector<std::string> args;
  std::function<void(const host::Options&)> check;
};

TEST(Options, EachOptionSetsWhatItNames) {
  const Good cases[] = {
      {{"--cpu", "386sx-16", "--no-fpu"},
       [](const host::Options& o) {
         EXPECT_EQ(o.machine.cpu->name, "386sx-16");
         EXPECT_FALSE(o.machine.fpu);
       }},
      {{"--sound", "sbpro", "--sb-base", "0x240", "--sb-irq", "7", "--sb-dma", "3", "--sb-hdma",
        "6"},
       [](const host::Options& o) {
         EXPECT_EQ(o.machine.sound.name, "sbpro");
         EXPECT_EQ(o.machine.sound.sb_base, 0x240);
         EXPECT_EQ(o.machine.sound.sb_irq, 7);
         EXPECT_EQ(o.machine.sound.sb_dma, 3);
         EXPECT_EQ(o.machine.sound.sb_hdma, 6);
       }},
      {{"--sound", "gus+sb16", "--gus-base", "260h", "--sb-base", "210"},
       [](const host::Options& o) {
         EXPECT_EQ(o.machine.sound.name, "gus+sb16");
         EXPECT_EQ(o.machine.sound.gus_base, 0x260);
         EXPECT_EQ(o.machine.sound.sb_base, 0x210);
       }},
      {{"--time", "23:59:59", "--step", "4"},
       [](const host::Options& o) {
         EXPECT_TRUE(o.time_given);
         EXPECT_EQ(o.machine.time_of_day_cs, 8639900u);
         EXPECT_EQ(o.step, 4);
       }},
      {{"--record", "a.mp4", "--fps", "29.97", "--scale", "2", "--crf", "23", "--preset", "medium",
        "--max-seconds", "2.5"},
       [](const host::Options& o) {
         EXPECT_FALSE(o.Windowed());
         EXPECT_EQ(o.record, "a.mp4");
         EXPECT_EQ(o.fps.num, 2997);
         EXPECT_EQ(o.fps.den, 100);
         EXPECT_EQ(o.scale, 2);
         EXPECT_EQ(o.crf, 23);
         EXPECT_EQ(o.preset, "medium");
         EXPECT_DOUBLE_EQ(o.max_seconds, 2.5);
       }},
      {{"--fullscreen", "--window-scale", "2", "--stats"},
       [](const host::Options& o) {
         EXPECT_TRUE(o.Windowed());
         EXPECT_TRUE(o.fullscreen);
         EXPECT_EQ(o.window_scale, 2);
         EXPECT_TRUE(o.stats);
       }},
      {{"--headless", "--press", "escape@700,F12@1", "--press", "up@3"},
       [](const host::Options& o) {
         EXPECT_FALSE(o.Windowed());
         ASSERT_EQ(o.keys.size(), 3u);
         EXPECT_EQ(o.keys[0].frame, 700u);
         EXPECT_EQ(o.keys[0].key.scancode, 0x01);
         EXPECT_EQ(o.keys[1].key.scancode, 0x58);
         EXPECT_EQ(o.keys[2].key.scancode, 0x48);
         EXPECT_TRUE(o.keys[2].key.extended);
       }},
  };
  for (const Good& c : cases) {
    Parsed p = Parse(c.args);
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    ASSERT_TRUE(p.outcome.run) << line << "\n" << p.err;
    EXPECT_EQ(p.err, "") << line;
    c.check(p.options);
  }
}

struct Bad {
  std::vector<std::string> args;
  const char* says;  // the message names this
};

TEST(Options, MalformedOptionsExitWith64AndSayWhy) {
  const Bad cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"show.mp4"}, "show.mp4"},
      {{"--cpu", "z80"}, "z80"},
      {{"--cpu"}, "--cpu"},
      {{"--sound", "adlib"}, "adlib"},
      {{"--sb-base", "225"}, "225"},
      {{"--sb-base", "2g0"}, "2g0"},
      {{"--gus-base", "280"}, "280"},
      {{"--sb-irq", "4"}, "4"},
      {{"--sb-dma", "2"}, "2"},
      {{"--sb-hdma", "4"}, "4"},
      {{"--time", "25:00:00"}, "25:00:00"},
      {{"--time", "1:2:3"}, "1:2:3"},
      {{"--step", "0"}, "--step"},
      {{"--step", "two"}, "two"},
      {{"--record", "a.mp4", "--fps", "0"}, "0"},
      {{"--record", "a.mp4", "--fps", "60fps"}, "60fps"},
      {{"--record", "a.mp4", "--scale", "9"}, "--scale"},
      {{"--record", "a.mp4", "--crf", "52"}, "--crf"},
      {{"--record", "a.mp4", "--preset", "bogus"}, "bogus"},
      {{"--scale", "2"}, "--record"},
      {{"--record-frames", "dir", "--fps", "60"}, "--record"},
      {{"--max-seconds", "-1"}, "--max-seconds"},
      {{"--window-scale", "0"}, "--window-scale"},
      {{"--fullscreen", "--record", "a.mp4"}, "--fullscreen"},
      {{"--stats", "--headless"}, "--stats"},
      {{"--press", "escape"}, "escape"},
      {{"--press", "warp@3"}, "warp"},
      {{"--press", "escape@soon"}, "escape@soon"},
  };
  for (const Bad& c : cases) {
    Parsed p = Parse(c.args);
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_FALSE(p.outcome.run) << line;
    EXPECT_EQ(p.outcome.exit_code, host::kExitUsage) << line;
    EXPECT_NE(p.err.find(c.says), std::string::npos) << line << "\n" << p.err;
    EXPECT_EQ(p.err.rfind("hazeloop: ", 0), 0u) << p.err;
    EXPECT_EQ(p.out, "") << line;
  }
}

TEST(Options, HelpAndVersionPrintAndExitZero) {
  Parsed help = Parse({"--help"});
  EXPECT_FALSE(help.outcome.run);
  EXPECT_EQ(help.outcome.exit_code, 0);
  for (const char* name : {"--cpu", "--no-fpu", "--sound", "--sb-base", "--time", "--step",
                           "--record", "--record-frames", "--max-seconds", "--fps", "--scale",
                           "--fullscreen", "--window-scale", "--press", "486dx2-66", "Exit codes"})
    EXPECT_NE(help.out.find(name), std::string::npos) << name;
  Parsed version = Parse({"--version"});
  EXPECT_FALSE(version.outcome.run);
  EXPECT_EQ(version.outcome.exit_code, 0);
  EXPECT_EQ(version.out, "hazeloop " HAZELOOP_VERSION "\n");
}

// The manual page documents every option that --help lists.
TEST(Options, ManualPageCoversEveryOption) {
  const char* src = std::getenv("HAZELOOP_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  std::ifstream in(std::string(src) + "/docs/hazeloop.1");
  ASSERT_TRUE(in) << "docs/hazeloop.1";
  std::stringstream ss;
  ss << in.rdbuf();
  // In troff a hyphen in an option is written "\-".
  std::string page;
  for (char c : ss.str())
    if (c != '\\') page += c;
  std::string help = host::HelpText();
  int seen = 0;
  for (size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
    size_t end = help.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-", at + 2);
    std::string option = help.substr(at, end - at);
    if (option.size() < 3) continue;
    ++seen;
    EXPECT_NE(page.find(option), std::string::npos) << option << " is not in hazeloop.1";
  }
  EXPECT_GT(seen, 20);
}

// --help, the manual page and the README name the window's own keys.
TEST(Options, HelpManualAndReadmeNameTheWindowsKeys) {
  const char* src = std::getenv("HAZELOOP_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  auto read = [&](const std::string& name) {
    std::ifstream in(std::string(src) + "/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text;
    for (char c : ss.str())
      if (c != '\\') text += c;
    return text;
  };
  const std::string texts[] = {host::HelpText(), read("docs/hazeloop.1"), read("README.md")};
  for (const std::string& text : texts)
    for (const char* key : {"Escape", "Space", "Pause", "F12", "F11", "Alt+Enter", "mute",
                            "screenshot", "current folder", "--exit-at-end"})
      EXPECT_NE(text.find(key), std::string::npos) << key << " in:\n" << text.substr(0, 200);
}

}  // namespace
