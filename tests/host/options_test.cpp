// The command line: what each option sets, and a clear message with exit
// code 64 for anything malformed.
#include "hazeloop/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "demo/timeline.h"
#include "machine/devices/vga.h"
#include "media/window_keys.h"
#include "output/exit_codes.h"
#include "start/setup_options.h"

namespace {

// Everything one parse leaves behind, so a test can check the outcome, the options and both
// streams' text after the call. The options mean something only when outcome.run is true; on a
// refusal the tests look at the exit code and err instead.
struct Parsed {
  host::ParseOutcome outcome;
  host::Options options;
  std::string out, err;
};

// Runs the real command-line parser on the given arguments, with the program's name put in front
// as argv[0]. The arguments are taken by value because the insert changes them.
Parsed Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "hazeloop");
  // These pointers borrow the strings in args, so the insert has to come first: it moves the
  // elements, and may reallocate them, which would leave earlier pointers dangling. Nothing may
  // change args until ParseOptions returns.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  Parsed p;
  std::ostringstream out, err;
  // String streams stand in for standard output and standard error, so that the text can be
  // compared. DemoShow supplies the steps, so expectations in this file such as "alien" being step
  // 11, or the range 1 to 15, follow the demo's own list.
  p.outcome =
      host::ParseOptions(int(argv.size()), argv.data(), p.options, out, err, host::DemoShow());
  p.out = out.str();
  p.err = err.str();
  return p;
}

TEST(Options, DefaultsAreTheWindowOnTheDefaultMachine) {
  Parsed p = Parse({});
  // Fatal on purpose: the checks below read through o.machine.cpu, a pointer that is only worth
  // following after an accepted parse.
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
  // Whether a step was given is kept apart from its value: the default is already 1, so the value
  // alone could not tell an explicit --step 1 from no option.
  EXPECT_FALSE(o.step_given);
  EXPECT_EQ(o.step, 1);
  // The default frame rate is the VGA's retrace rate held as a fraction, so numerator and
  // denominator are compared exactly, with no rounding to a decimal rate.
  EXPECT_EQ(o.fps.num, int(machine::kVgaRetraceRateNum));
  EXPECT_EQ(o.fps.den, int(machine::kVgaRetraceRateDen));
}

// An accepted command line and the function that inspects the options it produced. Each row
// carries its own checks, so a row tests only the fields it is about.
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
      {{"--sound", "sbpro", "--sb-base", "0x240", "--sb-irq", "7", "--sb-dma", "3"},
       [](const host::Options& o) {
         EXPECT_EQ(o.machine.sound.name, "sbpro");
         EXPECT_EQ(o.machine.sound.sb_base, 0x240);
         EXPECT_EQ(o.machine.sound.sb_irq, 7);
         EXPECT_EQ(o.machine.sound.sb_dma, 3);
       }},
      {{"--sb-base", "280", "--sb-irq", "010", "--sb-hdma", "6"},
       [](const host::Options& o) {
         // A port address is hexadecimal with or without a mark: 280 here, 0x240 in the row above
         // and 210h in the row below are read in the same base.
         EXPECT_EQ(o.machine.sound.sb_base, 0x280);
         EXPECT_EQ(o.machine.sound.sb_irq, 10);  // decimal, not octal
         EXPECT_EQ(o.machine.sound.sb_hdma, 6);
       }},
      {{"--sound", "sb1", "--sb-base", "210h", "--sb-irq", "3", "--sb-dma", "0"},
       [](const host::Options& o) {
         EXPECT_EQ(o.machine.sound.sb_base, 0x210);
         EXPECT_EQ(o.machine.sound.sb_irq, 3);
         EXPECT_EQ(o.machine.sound.sb_dma, 0);
       }},
      {{"--sound", "gus+sb16", "--gus-base", "260h", "--sb-base", "280"},
       [](const host::Options& o) {
         EXPECT_EQ(o.machine.sound.name, "gus+sb16");
         EXPECT_EQ(o.machine.sound.gus_base, 0x260);
         EXPECT_EQ(o.machine.sound.sb_base, 0x280);
       }},
      {{"--time", "23:59:59", "--step", "4"},
       [](const host::Options& o) {
         EXPECT_TRUE(o.time_given);
         // The time is held in hundredths of a second since midnight: 23:59:59 is 86399 seconds,
         // hence 8639900.
         EXPECT_EQ(o.machine.time_of_day_cs, 8639900u);
         EXPECT_TRUE(o.step_given);
         EXPECT_EQ(o.step, 4);
       }},
      {{"--record", "a.mp4", "--fps", "29.97", "--scale", "2", "--crf", "23", "--preset", "medium",
        "--max-seconds", "2.5"},
       [](const host::Options& o) {
         // No --headless is given here: --record alone is enough to do without the window.
         EXPECT_FALSE(o.Windowed());
         EXPECT_EQ(o.record, "a.mp4");
         // The decimal is kept as the exact fraction it was written as, 2997/100, and is not
         // turned into the nearby broadcast rate 30000/1001.
         EXPECT_EQ(o.fps.num, 2997);
         EXPECT_EQ(o.fps.den, 100);
         EXPECT_EQ(o.scale, 2);
         EXPECT_EQ(o.crf, 23);
         EXPECT_EQ(o.preset, "medium");
         EXPECT_DOUBLE_EQ(o.max_seconds, 2.5);
       }},
      {{"--record", "CLIP.WebM", "--from", "1:02.5", "--to", "alien"},
       [](const host::Options& o) {
         // The name's ending chooses the kind whatever its case, so .WebM counts as .webm.
         EXPECT_EQ(o.record_kind, host::RecordKind::kWebm);
         // Step 0 marks a moment given as a time, since steps count from 1. The time 1:02.5 is
         // 62.5 seconds, or 62500000 microseconds, which the next line scales to picoseconds.
         EXPECT_EQ(o.from.step, 0);
         EXPECT_EQ(o.from.time, machine::VTime(62500000) * machine::kPsPerUs);
         // A scene's name is resolved to its step number while parsing. The number counts from 1,
         // so this is the eleventh step, at index 10 of a list.
         EXPECT_EQ(o.to.step, 11);
       }},
      {{"--record", "-", "--record-frames", "d", "--from", "step9", "--to", "75"},
       [](const host::Options& o) {
         // The name "-" has no ending to choose a kind by, so it gets MP4, as the plain name
         // "show" does further down.
         EXPECT_EQ(o.record_kind, host::RecordKind::kMp4);
         EXPECT_EQ(o.from.step, 9);
         EXPECT_EQ(o.to.time, 75 * machine::kPsPerSecond);
       }},
      {{"--record", "show"},
       [](const host::Options& o) { EXPECT_EQ(o.record_kind, host::RecordKind::kMp4); }},
      {{"--record", "a.png", "--from", "0.5"},
       [](const host::Options& o) { EXPECT_EQ(o.record_kind, host::RecordKind::kPng); }},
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
         // One --press may hold several keys separated by commas, and the option may be repeated,
         // with the keys adding up: two from the first and one from the second. The check is fatal
         // because the lines below index the list, but it leaves only this lambda, not the whole
         // test.
         ASSERT_EQ(o.keys.size(), 3u);
         // The keys stay in the order they were written, not sorted by frame: the one for frame
         // 700 comes before those for frames 1 and 3.
         EXPECT_EQ(o.keys[0].frame, 700u);
         EXPECT_EQ(o.keys[0].key.scancode, 0x01);
         EXPECT_EQ(o.keys[1].key.scancode, 0x58);
         // Scancode 48h is shared by the up arrow and the 8 of the numeric keypad; the extended
         // flag checked next is what makes it the arrow.
         EXPECT_EQ(o.keys[2].key.scancode, 0x48);
         EXPECT_TRUE(o.keys[2].key.extended);
       }},
  };
  for (const Good& c : cases) {
    Parsed p = Parse(c.args);
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    // A refused row ends the test here, before its check could read options that the parser never
    // finished filling. The joined arguments in the message tell which row it was.
    ASSERT_TRUE(p.outcome.run) << line << "\n" << p.err;
    // An accepted command line must also be a quiet one: a warning on standard error fails the
    // row.
    EXPECT_EQ(p.err, "") << line;
    c.check(p.options);
  }
}

// A command line that must be refused, with a piece of the message it must give. The text is only
// pointed to, so it has to outlive the check that uses the row.
struct Bad {
  std::vector<std::string> args;
  const char* says;  // the message names this
};

// The set-ups that no real PC could have, and malformed set-up options: the
// same for every program, and for the page, which reads them without CLI11.
const Bad kBadSetups[] = {
    {{"--cpu", "z80"}, "--cpu z80: not a CPU model (386sx-16, 486dx2-66, pentium-100"},
    {{"--sound", "adlib"}, "--sound adlib: not a sound set-up (sb16, sbpro"},
    // The emulated SB16's register 80h has no bit for IRQ 3.
    {{"--sound", "sb16", "--sb-irq", "3"},
     "--sb-irq 3: the Sound Blaster 16 takes IRQ 2, 5, 7 or 10"},
    {{"--sound", "sb1", "--sb-irq", "10"},
     "--sb-irq 10: the Sound Blaster 1.0 takes IRQ 2, 3, 5 or 7"},
    {{"--sound", "sb2", "--sb-irq", "010"},
     "--sb-irq 10: the Sound Blaster 2.0 takes IRQ 2, 3, 5 or 7"},
    {{"--sound", "sbpro", "--sb-irq", "3"},
     "--sb-irq 3: the Sound Blaster Pro takes IRQ 2, 5, 7 or 10"},
    {{"--sb-irq", "4"}, "--sb-irq 4: the Sound Blaster 16"},
    {{"--sb-irq", "0x5"}, "--sb-irq 0x5: not a number"},
    {{"--sound", "sb16", "--sb-base", "210"},
     "--sb-base 210: the Sound Blaster 16 takes ports 220h, 240h, 260h or 280h"},
    {{"--sb-base", "230"}, "--sb-base 230: the Sound Blaster 16"},
    {{"--sound", "sbpro", "--sb-base", "260"},
     "--sb-base 260: the Sound Blaster Pro takes ports 220h or 240h"},
    {{"--sound", "sb1", "--sb-base", "280"},
     "--sb-base 280: the Sound Blaster 1.0 takes ports 210h"},
    {{"--sb-base", "225"}, "--sb-base 225"},
    {{"--sb-base", "2g0"}, "--sb-base 2g0: not a hex port address"},
    {{"--sb-dma", "2"}, "--sb-dma 2: the Sound Blaster 16 takes DMA 0, 1 or 3"},
    {{"--sb-hdma", "4"}, "--sb-hdma 4: the Sound Blaster 16 takes 16-bit DMA 5, 6 or 7"},
    {{"--sound", "sbpro", "--sb-hdma", "6"},
     "--sb-hdma 6: the Sound Blaster Pro has no 16-bit DMA"},
    {{"--sound", "sb1", "--sb-hdma", "5"}, "--sb-hdma 5: the Sound Blaster 1.0 has no 16-bit DMA"},
    {{"--sound", "gus", "--gus-base", "280"},
     "--gus-base 280: the UltraSound takes ports 210h, 220h, 230h, 240h, 250h or 260h"},
    // Two cards on the same ports.
    {{"--sound", "gus+sb16", "--gus-base", "220"},
     "--gus-base 220: the UltraSound and the Sound Blaster 16 would answer at the same ports"},
    {{"--sound", "gus+sb16", "--sb-base", "240"}, "--gus-base 240: the UltraSound and the Sound"},
    // Resources of a card the machine does not have.
    {{"--sound", "gus", "--sb-irq", "7"}, "--sb-irq 7: the set-up gus has no Sound Blaster"},
    {{"--sound", "speaker", "--sb-base", "220"}, "--sb-base 220: the set-up speaker has no Sound"},
    {{"--gus-base", "240"}, "--gus-base 240: the set-up sb16 has no UltraSound"},
    {{"--time", "25:00:00"}, "--time 25:00:00: not a time of day HH:MM:SS"},
    {{"--time", "1:2:3"}, "--time 1:2:3"},
    {{"--time", "72000"}, "--time 72000"},
    {{"--step", "0"}, "--step 0: the show has steps 1 to 15"},
    {{"--step", "16"}, "--step 16: the show has steps 1 to 15"},
    {{"--step", "two"}, "--step two: not a step number"},
};

// Every refused command line: one line on standard error, exit code 64.
void ExpectRefused(const Bad& c) {
  // Only non-fatal checks are used here, so one bad row reports all that is wrong with it and the
  // caller's loop goes on to the next row.
  Parsed p = Parse(c.args);
  std::string line;
  for (const std::string& a : c.args) line += a + " ";
  EXPECT_FALSE(p.outcome.run) << line;
  EXPECT_EQ(p.outcome.exit_code, host::kExitUsage) << line;
  EXPECT_NE(p.err.find(c.says), std::string::npos) << line << "\n" << p.err;
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(p.err.rfind("hazeloop: ", 0), 0u) << p.err;
  // The first newline has to be the last character, which rules out a second line as well as a
  // missing end of line. For an empty message both sides would be npos, so it is the prefix check
  // above that catches that case.
  EXPECT_EQ(p.err.find('\n'), p.err.size() - 1) << "one line: " << p.err;
  // The limit counts what the user typed too, since messages quote it; a row with a very long
  // argument could fail here for its length alone.
  EXPECT_LT(p.err.size(), 200u) << p.err;
  EXPECT_EQ(p.out, "") << line;
}

TEST(Options, SetUpsNoRealPcHasExitWith64AndSayWhy) {
  for (const Bad& c : kBadSetups) ExpectRefused(c);
}

// The page and the WebAssembly frame-hash program read the same rows
// without CLI11: the same set-ups are refused with the same words.
TEST(Options, TheRowsReadWithoutCli11RefuseTheSame) {
  // The same table goes through the other reader in two stages: ReadOptionRows takes the arguments
  // one by one, and FinishSetup then judges the set-up as a whole. Either may refuse a row, and
  // the second runs only if the first found nothing.
  for (const Bad& c : kBadSetups) {
    std::vector<const char*> argv{"page"};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    // A fresh set-up for each row, so that no value from an earlier row carries over. The option
    // rows made from it write into it, so it must live as long as they are in use.
    host::Setup setup;
    std::string why =
        host::ReadOptionRows(host::SetupOptionRows(setup), int(argv.size()), argv.data());
    if (why.empty()) why = host::FinishSetup(setup, kShowSteps);
    // Here the message must begin with the row's text, as this reader puts no program name in
    // front. A new row in kBadSetups therefore has to quote the message from its first word; a
    // piece from the middle would pass ExpectRefused and fail here.
    EXPECT_EQ(why.rfind(c.says, 0), 0u) << why;
  }
  std::vector<const char*> good{"page", "--sound", "gus", "--time", "07:30:00", "--step", "3"};
  host::Setup setup;
  EXPECT_EQ(host::ReadOptionRows(host::SetupOptionRows(setup), int(good.size()), good.data()), "");
  EXPECT_EQ(host::FinishSetup(setup, kShowSteps), "");
  EXPECT_EQ(setup.machine.sound.name, "gus");
  // 07:30:00 is 27000 seconds, or 2700000 hundredths.
  EXPECT_EQ(setup.machine.time_of_day_cs, 2700000u);
  EXPECT_EQ(setup.step, 3);
  std::vector<const char*> unknown{"page", "--bogus"};
  EXPECT_EQ(host::ReadOptionRows(host::SetupOptionRows(setup), 2, unknown.data()),
            "unknown option --bogus");
}

// One rule for both readers: an option with a value is given once; a flag
// may be repeated.
TEST(Options, BothReadersRefuseARepeatedOptionAndTakeARepeatedFlag) {
  // Repeating an option is refused even when the value is the same both times, as with sb16 and
  // step 3 below: the name decides, not a conflict between values.
  const struct {
    std::vector<std::string> args;
    const char* repeated;  // nullptr: taken
  } cases[] = {
      {{"--sound", "sb16", "--sb-irq", "5", "--sound", "sb16"}, "--sound"},
      {{"--cpu", "386sx-16", "--cpu", "486dx2-66"}, "--cpu"},
      {{"--step", "3", "--time", "07:30:00", "--step", "3"}, "--step"},
      {{"--no-fpu", "--no-fpu", "--cpu", "386sx-16"}, nullptr},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.args);
    std::vector<const char*> argv{"page"};
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    host::Setup setup;
    // FinishSetup is not called, because the repetition has to be noticed while the arguments are
    // being read.
    const std::string why =
        host::ReadOptionRows(host::SetupOptionRows(setup), int(argv.size()), argv.data());
    if (!c.repeated) {
      EXPECT_TRUE(p.outcome.run) << p.err;
      EXPECT_EQ(why, "");
      continue;
    }
    EXPECT_EQ(p.outcome.exit_code, host::kExitUsage) << c.repeated;
    // The two readers word the refusal differently, so for the command line only the program's
    // name and the option are compared, while the other reader's message is compared in full.
    EXPECT_EQ(p.err.rfind("hazeloop: " + std::string(c.repeated) + ": ", 0), 0u) << p.err;
    EXPECT_EQ(why, std::string(c.repeated) + ": given more than once");
  }
}

TEST(Options, MalformedOptionsExitWith64AndSayWhy) {
  // Texts that start with "hazeloop: " pin the message from its first word; the others only ask
  // that it mention the option or value at fault. These rows are for the command-line reader
  // alone, so they need not begin where the message does.
  const Bad cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"--cpu"}, "--cpu"},
      {{"--record", "a.mp4", "--fps", "0"}, "0"},
      {{"--record", "a.mp4", "--fps", "60fps"}, "60fps"},
      {{"--record", "a.mp4", "--scale", "9"}, "--scale"},
      {{"--record", "a.mp4", "--crf", "52"}, "--crf"},
      {{"--record", "a.mp4", "--preset", "bogus"}, "bogus"},
      {{"--scale", "2"}, "--record"},
      {{"--record-frames", "dir", "--fps", "60"}, "--record"},
      // Ranges in words, never the limits of a C++ type.
      {{"--max-seconds", "-1"}, "hazeloop: --max-seconds must be more than 0 (see"},
      {{"--max-seconds", "0"}, "hazeloop: --max-seconds must be more than 0 (see"},
      {{"--max-seconds", "1e10"}, "hazeloop: --max-seconds must be at most 1000000000 (see"},
      {{"--max-seconds", "soon"}, "hazeloop: --max-seconds must be a number, not 'soon' (see"},
      {{"--window-scale", "0"}, "hazeloop: --window-scale must be from 1 to 8 (see"},
      {{"--record", "a.mp4", "--crf", "2.5"}, "--crf must be a whole number, not '2.5'"},
      {{"--record", "a.mp4", "--scale", "99999999999999999999"},
       "--scale 99999999999999999999 is too large a number"},
      // A slip of the keyboard: the option meant, also with the value after it.
      {{"--step", "9", "--stpe"}, "hazeloop: unknown option --stpe; did you mean --step? (see"},
      {{"--recrod=a.mp4"}, "unknown option --recrod; did you mean --record?"},
      {{"--sound", "gus", "--gus-bsae", "240"}, "did you mean --gus-base?"},
      {{"--frobnicate"}, "hazeloop: unknown option --frobnicate (see hazeloop --help)"},
      // A module given to the show's program: the tool that plays it.
      {{"song.MOD"},
       "hazeloop: song.MOD: hazeloop plays its own show and takes no file; hazeloop-mod play "
       "song.MOD plays a module"},
      {{"show.mp4"}, "hazeloop: unexpected argument 'show.mp4': hazeloop takes options only"},
      // An output named by nothing is no output to leave out.
      {{"--record-frames", ""}, "--record-frames: no name given"},
      {{"--record", ""}, "--record: no name given"},
      {{"--fullscreen", "--record", "a.mp4"}, "--fullscreen"},
      {{"--stats", "--headless"}, "--stats"},
      {{"--press", "escape"}, "escape"},
      {{"--press", "warp@3"}, "warp"},
      {{"--press", "escape@soon"}, "escape@soon"},
      // Control characters are shown escaped, so that the message stays one line.
      {{"two\nlines"}, "two\\nlines"},
      {{"--cpu", "386\r\x01"}, "386\\r\\x01"},
      // A flag with a value.
      {{"--no-fpu=x"}, "no-fpu was given a disallowed flag override"},
      {{"--stats=-no-fpu"}, "stats was given"},
      // The kind of --record by its name, and what each kind takes.
      {{"--record", "show.avi"}, "--record show.avi: the kinds, by the name's ending, are .mp4"},
      {{"--record", "show.mp3"}, "--record show.mp3: the kinds"},
      {{"--record", "a.png"}, "a PNG is one picture: give --from TIME and no --to"},
      {{"--record", "a.png", "--from", "1", "--to", "2"}, "a PNG is one picture"},
      {{"--record", "a.png", "--from", "1", "--fps", "50"}, "--fps: not for a PNG"},
      {{"--record", "a.gif", "--scale", "2"}, "--scale: not for a GIF"},
      {{"--record", "a.webm", "--preset", "fast"}, "--preset: not for a WebM"},
      // A clip's moments.
      {{"--from", "10"}, "--from: for --record and --record-frames"},
      {{"--headless", "--to", "10"}, "--to: for --record and --record-frames"},
      {{"--record-frames", "d", "--from", "ten"},
       "--from ten: not a time (seconds, or M:SS.s) or a step"},
      {{"--record-frames", "d", "--from", "1:75"}, "--from 1:75: not a time"},
      {{"--record-frames", "d", "--from", "-3"}, "--from -3: not a time"},
      {{"--record-frames", "d", "--to", "step16"},
       "--to step16: the show has steps step1 to step15"},
      {{"--record-frames", "d", "--from", "5", "--max-seconds", "9"},
       "--max-seconds excludes --from"},
  };
  for (const Bad& c : cases) ExpectRefused(c);
}

// A module file is known by its tag too, whatever its name.
TEST(Options, AModuleFileGetsTheModuleToolsName) {
  // The name has no ending, so only the file's content can show that it is a module.
  const std::string path = ::testing::TempDir() + "hazeloop-options-tune";
  {
    // The inner block closes the stream, and so writes the bytes out, before the parser opens the
    // file.
    std::ofstream out(path, std::ios::binary);
    // A module's four-byte tag follows the title (20 bytes), 31 sample headers of 30 bytes and 130
    // bytes of song order: 20 + 930 + 130 = 1080. With the tag the file is 1084 bytes, just long
    // enough to hold it.
    std::string bytes(1084, '\0');
    bytes.replace(1080, 4, "M.K.");
    out << bytes;
  }
  // The joined string is a temporary that lives until the end of this statement, so the pointer
  // stays good throughout the call.
  ExpectRefused({{path}, ("hazeloop-mod play " + path + " plays a module").c_str()});
  // The same path is overwritten with a file that is long enough to have bytes at offset 1080, but
  // no tag there, so the argument becomes an ordinary unexpected one. The unnamed stream closes at
  // the end of the statement, before the parse below.
  std::ofstream(path, std::ios::binary) << std::string(2000, 'x');
  ExpectRefused({{path}, ("unexpected argument '" + path + "'").c_str()});
  std::remove(path.c_str());
}

TEST(Options, HelpAndVersionPrintAndExitZero) {
  Parsed help = Parse({"--help"});
  // Help and version do not run the show either, but unlike a refusal they end with exit code 0
  // and print to standard output.
  EXPECT_FALSE(help.outcome.run);
  EXPECT_EQ(help.outcome.exit_code, 0);
  for (const char* name : {"--cpu", "--no-fpu", "--sound", "--sb-base", "--time", "--step",
                           "--record", "--record-frames", "--max-seconds", "--fps", "--scale",
                           "--fullscreen", "--window-scale", "--press", "486dx2-66", "Exit codes"})
    EXPECT_NE(help.out.find(name), std::string::npos) << name;
  Parsed version = Parse({"--version"});
  EXPECT_FALSE(version.outcome.run);
  EXPECT_EQ(version.outcome.exit_code, 0);
  // HAZELOOP_VERSION must be a string literal, as it is joined to its neighbours at compile time.
  // The comparison is exact, down to the single newline.
  EXPECT_EQ(version.out, "hazeloop " HAZELOOP_VERSION "\n");
}

// The manual page documents every option that --help lists.
TEST(Options, ManualPageCoversEveryOption) {
  const char* src = std::getenv("HAZELOOP_SOURCE_DIR");
  // Fatal, because building a std::string from a null pointer on the next line is undefined; the
  // variable has to be set in the environment the tests run in.
  ASSERT_NE(src, nullptr);
  std::ifstream in(std::string(src) + "/docs/hazeloop.1");
  ASSERT_TRUE(in) << "docs/hazeloop.1";
  std::stringstream ss;
  ss << in.rdbuf();
  // In troff a hyphen in an option is written "\-".
  std::string page;
  // Dropping the backslashes turns \-\-cpu into --cpu, so the options can be searched for as the
  // help writes them.
  for (char c : ss.str())
    if (c != '\\') page += c;
  std::string help = host::HelpText();
  int seen = 0;
  // Walks through the help from one double hyphen to the next, continuing two characters on so
  // that the same pair is not found again.
  for (size_t at = help.find("--"); at != std::string::npos; at = help.find("--", at + 2)) {
    // The hyphen belongs to the set, so --sb-base is taken whole, and the name ends at the first
    // space, comma or other character. If the help ends with an option, npos makes the substr
    // below take the rest of the text.
    size_t end = help.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-", at + 2);
    std::string option = help.substr(at, end - at);
    // A bare double hyphen, with no name after it, is not an option.
    if (option.size() < 3) continue;
    ++seen;
    EXPECT_NE(page.find(option), std::string::npos) << option << " is not in hazeloop.1";
  }
  // Keeps the test from passing on nothing, should the help be empty or its layout defeat the
  // search. Mentions are counted, so an option named twice counts twice.
  EXPECT_GT(seen, 20);
}

// --help, the manual page and the README name the window's own keys.
TEST(Options, HelpManualAndReadmeNameTheWindowsKeys) {
  const char* src = std::getenv("HAZELOOP_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  // Returns an empty text for a file that cannot be opened: a fatal check cannot be used in a
  // lambda that returns a value, so a missing file shows up as missing keys below.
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
  // The searches are case-sensitive and literal, so a key added to kWindowKeys, or renamed there,
  // needs the same spelling in the help, the manual page and the README. The first 200 characters
  // in a failure tell which of the three it was.
  for (const std::string& text : texts) {
    for (const char* key : {"Escape", "mute", "screenshot", "current folder", "--exit-at-end"})
      EXPECT_NE(text.find(key), std::string::npos) << key << " in:\n" << text.substr(0, 200);
    // Every row of the window's own table (its key help), as it names the keys.
    for (const host::KeyHelpLine& k : host::kWindowKeys)
      EXPECT_NE(text.find(k.keys), std::string::npos) << k.keys << " in:\n" << text.substr(0, 200);
  }
}

}  // namespace
