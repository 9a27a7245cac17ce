// The frame recorder's files (palette PNGs, frames.csv, audio.wav), the text
// screen, the sharp scaler, and what a failed or abandoned recording leaves.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "hazeloop/frame_recorder.h"
#include "machine/devices/vga.h"
#include "machine/rom_font.h"
#include "output/errors.h"
#include "output/exit_codes.h"
#include "png_read.h"
#include "program.h"
#include "start/screen.h"

namespace {

using hosttest::Le32;
using hosttest::Slurp;
using hosttest::TempDir;

uint16_t Le16(const std::string& s, size_t at) {
  return uint16_t(uint8_t(s[at]) | uint8_t(s[at + 1]) << 8);
}

// A text screen with a yellow-on-blue 'A' at the top left and a white-on-red
// '#' at the bottom right, and a mode 13h picture whose every pixel and
// palette entry differs from its neighbours'.
struct Fixture {
  uint8_t text[4000];
  uint8_t pixels[64000];
  uint8_t palette[768];
  Fixture() {
    for (int i = 0; i < 2000; ++i) {
      text[i * 2] = ' ';
      text[i * 2 + 1] = 0x07;
    }
    text[0] = 'A';
    text[1] = 0x1E;
    text[3998] = '#';
    text[3999] = 0x4F;
    for (int i = 0; i < 64000; ++i) pixels[i] = uint8_t((i % 320) + 3 * (i / 320));
    for (int i = 0; i < 256; ++i) {
      palette[i * 3] = uint8_t(i & 63);
      palette[i * 3 + 1] = uint8_t((i * 2) & 63);
      palette[i * 3 + 2] = uint8_t(63 - (i & 63));
    }
  }
  machine::Frame Text(uint64_t index) const {
    machine::Frame f;
    f.index = index;
    f.time = machine::VgaRetraceStart(index);
    f.mode = 0x03;
    f.text = text;
    f.palette = palette;
    return f;
  }
  machine::Frame Graphics(uint64_t index) const {
    machine::Frame f = Text(index);
    f.mode = 0x13;
    f.text = nullptr;
    f.pixels = pixels;
    return f;
  }
};

TEST(FrameRecorder, WritesPalettePngsTheIndexAndTheSound) {
  TempDir tmp;
  std::string dir = tmp / "a/b";  // made with its parents
  Fixture fx;
  std::vector<int16_t> ramp(2 * 1000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(i * 7 - 5000);
  machine::VTime end = machine::VgaRetraceStart(2) + machine::kPsPerMs;
  {
    host::FrameRecorder rec(dir);
    rec.Audio(ramp.data(), 1000);
    rec.Frame(fx.Text(0), host::SongPosition{1, 2});
    rec.Frame(fx.Graphics(1), host::SongPosition{});
    rec.Finish(end);
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"audio.wav", "frame-000000.png", "frame-000001.png",
                                             "frames.csv"}));

  // The text screen: 8x16 cells, the ROM glyph's rows doubled.
  hosttest::PngFile t = hosttest::ReadPngRaw(dir + "/frame-000000.png");
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.width, 640);
  EXPECT_EQ(t.height, 400);
  EXPECT_EQ(t.color_type, PNG_COLOR_TYPE_PALETTE);
  EXPECT_EQ(t.bit_depth, 8);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) {
      bool on = RomFont8x8['A' * 8 + y / 2] & (0x80 >> x);
      EXPECT_EQ(t.pixels[size_t(y) * 640 + size_t(x)], on ? 0x0E : 0x01) << x << "," << y;
      bool on2 = RomFont8x8['#' * 8 + y / 2] & (0x80 >> x);
      EXPECT_EQ(t.pixels[size_t(384 + y) * 640 + size_t(632 + x)], on2 ? 0x0F : 0x04);
    }

  // The picture: the indices as they were, the palette in 8 bits (63 -> 255).
  hosttest::PngFile g = hosttest::ReadPngRaw(dir + "/frame-000001.png");
  ASSERT_TRUE(g.ok);
  EXPECT_EQ(g.width, 320);
  EXPECT_EQ(g.height, 200);
  EXPECT_EQ(g.color_type, PNG_COLOR_TYPE_PALETTE);
  ASSERT_EQ(g.palette.size(), 768u);
  EXPECT_TRUE(std::equal(g.pixels.begin(), g.pixels.end(), fx.pixels));
  for (int i : {0, 1, 32, 63, 200})
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(g.palette[i * 3 + k], host::Dac6To8(fx.palette[i * 3 + k]));
  EXPECT_EQ(g.palette[63 * 3], 255);
  EXPECT_EQ(g.palette[63 * 3 + 2], 0);
  EXPECT_EQ(host::Dac6To8(32), 130);

  // The index: the retrace times in microseconds; no position, empty fields.
  std::ostringstream csv;
  csv << "frame,time_us,order,row\n"
      << "0," << machine::VgaRetraceStart(0) / machine::kPsPerUs << ",1,2\n"
      << "1," << machine::VgaRetraceStart(1) / machine::kPsPerUs << ",,\n";
  EXPECT_EQ(Slurp(dir + "/frames.csv"), csv.str());

  // The sound: 48 kHz 16-bit stereo from time 0, padded with silence to the
  // end of the run.
  std::string wav = Slurp(dir + "/audio.wav");
  uint64_t frames = host::AudioFramesAt(end);
  ASSERT_EQ(wav.size(), 44 + frames * 4);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(Le32(wav, 4), 36 + frames * 4);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(Le16(wav, 20), 1);
  EXPECT_EQ(Le16(wav, 22), 2);
  EXPECT_EQ(Le32(wav, 24), 48000u);
  EXPECT_EQ(Le16(wav, 34), 16);
  EXPECT_EQ(Le32(wav, 40), frames * 4);
  EXPECT_EQ(int16_t(Le16(wav, 44)), ramp[0]);
  EXPECT_EQ(int16_t(Le16(wav, 44 + 1999 * 2)), ramp[1999]);
  EXPECT_EQ(Le32(wav, wav.size() - 4), 0u);
}

TEST(FrameRecorder, AnUnwritablePlaceFailsWithCode73AndCreatesNothing) {
  TempDir tmp;
  std::ofstream(tmp / "file") << "x";
  try {
    host::FrameRecorder rec(tmp / "file/frames");
    FAIL() << "no error";
  } catch (const host::HostError& e) {
    EXPECT_EQ(e.exit_code, host::kExitCannotCreate);
    EXPECT_NE(std::string(e.what()).find(tmp / "file/frames"), std::string::npos) << e.what();
  }
  EXPECT_EQ(tmp.Names(), std::vector<std::string>{"file"});
}

// Until it is finished, a recording lives in a hidden folder (inside the
// folder asked for where it exists, else beside it): abandoned, it leaves
// nothing; finished, its files join what the folder held, each replacing
// its namesake.
TEST(FrameRecorder, FilesAppearInTheFolderOnlyWhenTheRecordingIsComplete) {
  TempDir tmp;
  Fixture fx;
  int16_t sound[200] = {};
  {
    host::FrameRecorder rec(tmp / "new/frames");
    rec.Frame(fx.Graphics(0), host::SongPosition{});
    rec.Audio(sound, 100);
    rec.Abort();
  }
  EXPECT_EQ(tmp.Names(), std::vector<std::string>{});  // not even the folders made for it

  std::filesystem::create_directory(tmp.path() / "kept");
  std::ofstream(tmp / "kept/notes.txt") << "mine";
  std::ofstream(tmp / "kept/frame-000001.png") << "old";
  for (const std::string& dir : {tmp / "kept", tmp / "empty", tmp.path().string() + "/fresh/"}) {
    if (dir == tmp / "empty") std::filesystem::create_directory(dir);
    host::FrameRecorder rec(dir);
    rec.Frame(fx.Graphics(0), host::SongPosition{});
    rec.Frame(fx.Graphics(1), host::SongPosition{});
    EXPECT_FALSE(std::filesystem::exists(dir + "/frame-000000.png")) << dir;
    rec.Finish(machine::VgaRetraceStart(2));
  }
  EXPECT_EQ(tmp.Names(), (std::vector<std::string>{"empty", "fresh", "kept"}));
  const std::vector<std::string> recorded = {"audio.wav", "frame-000000.png", "frame-000001.png",
                                             "frames.csv"};
  for (const char* dir : {"empty", "fresh"}) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(tmp.path() / dir))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, recorded) << dir;
  }
  EXPECT_EQ(Slurp(tmp / "kept/notes.txt"), "mine");
  EXPECT_TRUE(hosttest::ReadPngRaw(tmp / "kept/frame-000001.png").ok);
  EXPECT_TRUE(std::filesystem::exists(tmp / "kept/audio.wav"));
}

std::vector<std::string> NamesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void RecordThreeFrames(host::FrameRecorder& rec) {
  Fixture fx;
  int16_t sound[200] = {};
  for (uint64_t i = 0; i < 3; ++i) rec.Frame(fx.Graphics(i), host::SongPosition{});
  rec.Audio(sound, 100);
}

const std::vector<std::string> kThreeFrames = {"audio.wav", "frame-000000.png", "frame-000001.png",
                                               "frame-000002.png", "frames.csv"};

// Whatever DIR is, the frames go where it leads: a symbolic link to a
// folder, one to a folder on another file system, one to where nothing is
// yet. Nothing hidden is left anywhere.
TEST(FrameRecorder, TheFramesGoWhereDirLeads) {
  TempDir tmp;
  char other_pattern[] = "/dev/shm/hazeloop-test-XXXXXX";
  const char* other = mkdtemp(other_pattern);
  ASSERT_NE(other, nullptr);
  struct stat a, b;
  ASSERT_EQ(stat(tmp.path().c_str(), &a), 0);
  ASSERT_EQ(stat(other, &b), 0);
  const bool other_fs = a.st_dev != b.st_dev;
  std::filesystem::create_directory(tmp / "real");
  std::filesystem::create_directory(std::string(other) + "/there");
  struct Row {
    std::string link, leads_to;
  };
  std::vector<Row> rows = {{tmp / "link", tmp / "real"}, {tmp / "dangling", tmp / "made"}};
  if (other_fs) {
    rows.push_back({tmp / "far", std::string(other) + "/there"});
    rows.push_back({tmp / "far-dangling", std::string(other) + "/made"});
  }
  for (const Row& row : rows) {
    std::filesystem::create_directory_symlink(row.leads_to, row.link);
    host::FrameRecorder rec(row.link + "/");
    RecordThreeFrames(rec);
    rec.Finish(machine::VgaRetraceStart(3));
    EXPECT_TRUE(std::filesystem::is_symlink(row.link)) << row.link;
    EXPECT_EQ(NamesIn(row.leads_to), kThreeFrames) << row.link;
  }
  for (const std::string& n : tmp.Names()) EXPECT_EQ(n.find(".hazeloop-"), std::string::npos) << n;
  for (const std::string& n : NamesIn(other))
    EXPECT_EQ(n.find(".hazeloop-"), std::string::npos) << n;
  std::filesystem::remove_all(other);
  if (!other_fs) GTEST_SKIP() << "/dev/shm is on the test folder's file system";
}

// A mount point as DIR (in a mount namespace of the test's own, so that
// nothing outside it sees the mount): the frames go onto the mounted file
// system, and nothing is left beside it.
TEST(FrameRecorder, AMountPointTakesTheFrames) {
  if (std::system("unshare -m true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "unshare -m is not permitted here (it needs root or a user namespace)";
  TempDir tmp;
  std::filesystem::create_directory(tmp / "mounted");
  const std::string script = "mount -t tmpfs hazeloop-test '" + tmp / "mounted" + "' && '" +
                             hosttest::FixtureShow() + "' --record-frames '" + tmp / "mounted" +
                             "' --max-seconds 0.05 && ls -A '" + tmp / "mounted" +
                             "' && stat -f -c %T '" + tmp / "mounted" + "'";
  hosttest::Launch launch;
  launch.args = {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script};
  const hosttest::ProgramResult r = hosttest::Run(launch);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("frames.csv\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("frame-000000.png\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(".hazeloop-"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("tmpfs"), std::string::npos) << r.out;
  EXPECT_EQ(tmp.Names(), std::vector<std::string>{"mounted"});
}

// The move-in is all or nothing: a failure midway puts back every file it
// had moved (and what each had replaced). What is not a file under a
// recording's name (a FIFO, a device, a folder) is refused before anything
// is recorded, and left as it was. A replaced file's mode, and the folder's
// own, stay.
TEST(FrameRecorder, TheMoveInIsAllOrNothingAndReplacesOnlyFiles) {
  TempDir tmp;
  const std::string dir = tmp / "kept";
  std::filesystem::create_directory(dir);
  chmod(dir.c_str(), 02750);
  std::ofstream(dir + "/notes.txt") << "mine";
  std::ofstream(dir + "/frame-000000.png") << "old";
  chmod((dir + "/frame-000000.png").c_str(), 0600);
  const std::vector<std::string> before = NamesIn(dir);
  {
    host::FrameRecorder rec(dir);
    RecordThreeFrames(rec);
    // A folder appears under a frame's name while the recording runs.
    std::filesystem::create_directories(dir + "/frame-000002.png/sub");
    try {
      rec.Finish(machine::VgaRetraceStart(3));
      ADD_FAILURE() << "no error";
    } catch (const host::HostError& e) {
      EXPECT_EQ(e.exit_code, host::kExitCannotCreate);
      EXPECT_EQ(std::string(e.what()),
                "cannot create " + dir + "/frame-000002.png: Is a directory");
    }
  }
  std::vector<std::string> expected = before;
  expected.push_back("frame-000002.png");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(NamesIn(dir), expected);
  EXPECT_EQ(Slurp(dir + "/frame-000000.png"), "old");

  // Refused at the start: the folder, a FIFO, a link to a device.
  ASSERT_EQ(mkfifo((dir + "/audio.wav").c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/null", dir + "/frames.csv");
  for (const char* name : {"audio.wav", "frame-000002.png", "frames.csv"}) {  // in name order
    try {
      host::FrameRecorder rec(dir);
      ADD_FAILURE() << "no error for " << name;
    } catch (const host::HostError& e) {
      EXPECT_EQ(e.exit_code, host::kExitCannotCreate);
      EXPECT_NE(std::string(e.what()).find(dir + "/" + name), std::string::npos) << e.what();
    }
    std::filesystem::remove_all(dir + "/" + name);
  }
  EXPECT_EQ(NamesIn(dir), before);

  {
    host::FrameRecorder rec(dir);
    RecordThreeFrames(rec);
    rec.Finish(machine::VgaRetraceStart(3));
  }
  expected = kThreeFrames;
  expected.push_back("notes.txt");
  EXPECT_EQ(NamesIn(dir), expected);
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 02750u);
  ASSERT_EQ(stat((dir + "/frame-000000.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_TRUE(hosttest::ReadPngRaw(dir + "/frame-000000.png").ok);
}

// Stripes scaled to each size: every output pixel is one source pixel, or
// the mix of two neighbours by the area each covers, so the picture stays
// sharp and its mean brightness stays what it was.
// DOS's prompt goes two rows under the program's last words (COMMAND.COM's
// blank line between), the screen scrolling when that is past its bottom;
// a graphics screen is left alone.
TEST(DosPrompt, GoesUnderTheLastLineAndScrollsAtTheBottom) {
  auto row_text = [](const host::FrameCopy& f, int row) {
    std::string t;
    for (int col = 0; col < 80; ++col) t += char(f.text[size_t(row * 80 + col) * 2]);
    return t.substr(0, t.find_last_not_of(' ') + 1);
  };
  struct Case {
    std::vector<int> written;  // rows with a line on them
    int prompt_row;
  };
  const Case cases[] = {{{}, 0}, {{0}, 2}, {{3, 10}, 12}, {{22}, 24}, {{23}, 24}, {{0, 24}, 24}};
  for (const Case& c : cases) {
    host::FrameCopy f;
    f.mode = 0x03;
    for (size_t i = 0; i < f.text.size(); i += 2) f.text[i] = ' ', f.text[i + 1] = 0x07;
    for (int row : c.written) f.text[size_t(row * 80) * 2] = uint8_t('a' + row);
    for (bool on : {true, false}) {
      host::FrameCopy g = f;
      host::AddDosPrompt(g, on);
      EXPECT_EQ(row_text(g, c.prompt_row), on ? "C:\\>_" : "C:\\>") << c.prompt_row;
      EXPECT_EQ(g.text[size_t(c.prompt_row * 80 + 4) * 2 + 1], 0x07);
      const int up = c.written.empty() ? 0 : std::max(0, c.written.back() + 2 - 24);
      for (int row : c.written) {
        if (row - up < 0) continue;  // scrolled off the top
        EXPECT_EQ(row_text(g, row - up), std::string(1, char('a' + row)))
            << "row " << row << " moved up " << up;
      }
      for (int row = 0; row < 25; ++row) {
        const bool kept =
            std::find(c.written.begin(), c.written.end(), row + up) != c.written.end();
        if (row != c.prompt_row && !kept) {
          EXPECT_EQ(row_text(g, row), "") << "row " << row;
        }
      }
    }
  }
  host::FrameCopy graphics;
  graphics.mode = 0x13;
  graphics.text.fill('x');
  const host::FrameCopy before = graphics;
  host::AddDosPrompt(graphics, true);
  EXPECT_EQ(graphics.text, before.text);
}

TEST(SharpScaler, ScalesSharplyAndKeepsTheMean) {
  host::Screen s;
  s.pixels.resize(64000);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      s.pixels[size_t(y) * 320 + size_t(x)] = uint8_t(y & 1 ? 255 : x & 1);
  for (int i = 0; i < 256; ++i) s.rgb[i * 3] = s.rgb[i * 3 + 1] = s.rgb[i * 3 + 2] = uint8_t(i);
  struct Size {
    int w, h;
  };
  for (Size z : {Size{320, 200}, Size{640, 400}, Size{320, 240}, Size{960, 720}, Size{1600, 1200},
                 Size{1000, 750}}) {
    host::SharpScaler scaler;
    std::vector<uint8_t> rgb(size_t(z.w) * size_t(z.h) * 3);
    scaler.ScaleRgb(s, z.w, z.h, rgb.data());
    double sum = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) sum += rgb[i];
    double src_mean = 0;
    for (uint8_t p : s.pixels) src_mean += p;
    EXPECT_NEAR(sum / double(rgb.size() / 3), src_mean / 64000.0, 0.6) << z.w << "x" << z.h;
    // Where a whole number of output pixels covers each source pixel, every
    // output pixel is a source colour.
    if (z.w % 320 == 0 && z.h % 200 == 0) {
      int sx = z.w / 320, sy = z.h / 200;
      for (int y = 0; y < z.h; y += 7)
        for (int x = 0; x < z.w; x += 5)
          ASSERT_EQ(rgb[(size_t(y) * size_t(z.w) + size_t(x)) * 3],
                    s.pixels[size_t(y / sy) * 320 + size_t(x / sx)]);
    }
    // Down the first column, even source rows are black and odd ones
    // white: each output pixel is white by the share of its span (worked
    // out here in floating point) that odd rows cover.
    for (int y = 0; y < z.h; ++y) {
      double lo = y * 200.0 / z.h, hi = (y + 1) * 200.0 / z.h, white = 0;
      for (int r = int(lo); r < hi; ++r)
        if (r & 1) white += std::min(hi, r + 1.0) - std::max(lo, double(r));
      double expected = 255.0 * white / (hi - lo);
      ASSERT_NEAR(rgb[size_t(y) * size_t(z.w) * 3], expected, 1.5)
          << z.w << "x" << z.h << " row " << y;
    }
  }
}

// At a whole number of times the width and height, every output pixel is
// the colour of its source pixel, in every channel, whatever the table.
TEST(SharpScaler, WholeNumberScalesRepeatEachColour) {
  std::vector<uint8_t> picture(64000);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i * 7 + i / 13);
  for (int channels : {1, 3, 4}) {
    std::vector<uint8_t> table(256 * size_t(channels));
    for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(i * 37 + 11);
    for (int w : {640, 960, 1280, 1600, 1920}) {
      const int h = 400, k = w / 320;
      std::vector<uint8_t> out(size_t(w) * h * size_t(channels));
      host::SharpScaler().Scale(picture.data(), 320, 200, table.data(), channels, w, h, out.data(),
                                size_t(w) * size_t(channels));
      size_t wrong = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < channels; ++c)
            wrong +=
                out[(size_t(y) * size_t(w) + size_t(x)) * size_t(channels) + size_t(c)] !=
                table[picture[size_t(y / 2) * 320 + size_t(x / k)] * size_t(channels) + size_t(c)];
      EXPECT_EQ(wrong, 0u) << channels << " channels, " << w << " wide";
    }
  }
}

// Scaling only the output rows that show changed source rows gives what
// scaling the whole picture again gives, and says which rows it wrote: all
// those whose source rows changed, no other.
TEST(SharpScaler, ScalingTheRowsThatChangedGivesTheWholePicture) {
  struct Size {
    int sw, sh, w, h, channels;
  };
  for (Size z : {Size{320, 200, 960, 720, 4}, Size{320, 200, 640, 480, 3},
                 Size{640, 400, 960, 720, 4}, Size{320, 200, 160, 120, 1}}) {
    std::vector<uint8_t> table(256 * size_t(z.channels));
    for (size_t i = 0; i < table.size(); ++i) table[i] = uint8_t(i * 37 + 11);
    std::vector<uint8_t> picture(size_t(z.sw) * size_t(z.sh));
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i * 7 + i / 13);
    size_t stride = size_t(z.w) * size_t(z.channels);
    std::vector<uint8_t> band(stride * size_t(z.h)), whole(band.size());
    host::SharpScaler partial, full;
    partial.Scale(picture.data(), z.sw, z.sh, table.data(), z.channels, z.w, z.h, band.data(),
                  stride);
    const int from = z.sh / 3, to = z.sh / 3 + 7;
    for (int y = from; y < to; ++y)
      for (int x = 0; x < z.sw; ++x) picture[size_t(y) * size_t(z.sw) + size_t(x)] ^= 0x55;
    host::SharpScaler::Rows rows =
        partial.Scale(picture.data(), z.sw, z.sh, table.data(), z.channels, z.w, z.h, band.data(),
                      stride, from, to);
    full.Scale(picture.data(), z.sw, z.sh, table.data(), z.channels, z.w, z.h, whole.data(),
               stride);
    EXPECT_EQ(band, whole) << z.sw << "x" << z.sh << " to " << z.w << "x" << z.h;
    // Output row y covers source rows [y, y + 1) * sh / h.
    EXPECT_EQ(rows.first, from * z.h / z.sh) << z.w << "x" << z.h;
    EXPECT_EQ(rows.end, (to * z.h + z.sh - 1) / z.sh) << z.w << "x" << z.h;
  }
}

}  // namespace
