// The module loader: header, patterns and sample data, read in three stages
// through ReadPosition, each stage checked for a read failure. Owns
// LoadError, ReadPosition and the release of what it allocated.
#include "player/loader.h"

#include <cstring>

#include "machine/program_data.h"
#include "machine/runtime.h"
#include "player/module_format.h"

uint8_t LoadError = 0;
uint32_t ReadPosition = 0;
std::string_view LoadErrorReason;

namespace {

constexpr uint32_t kPackedCellBytes = modformat::kPackedCellBytes;
constexpr uint32_t kOldLayoutPatternStart = modformat::kOldPatternStart;

// The module source of the running load.
const uint8_t* gSource = nullptr;
uint32_t gSourceSize = 0;
bool gReadFailed = false;

uint8_t gHeader[kModuleHeaderBytes];
uint8_t gPatternBuffer[kMaxChannels * kPatternRows * kPackedCellBytes];
// Each slot's length as the header gives it, for the sample-data stage.
int32_t gStoredLength[31];

PROGRAM_DATA(LoadError, ReadPosition, LoadErrorReason, gSource, gSourceSize, gReadFailed, gHeader,
             gPatternBuffer, gStoredLength);

// Copies count bytes from the source at ReadPosition. A read that would pass
// the end of the source copies nothing and leaves ReadPosition as it was.
bool ReadBytes(void* dest, uint32_t count) {
  if (gReadFailed || count > gSourceSize - ReadPosition) {
    gReadFailed = true;
    return false;
  }
  std::memcpy(dest, gSource + ReadPosition, count);
  ReadPosition += count;
  return true;
}

// Whether count bytes can still be read (a read failure if not).
bool CanRead(uint32_t count) {
  if (!gReadFailed && count > gSourceSize - ReadPosition) gReadFailed = true;
  return !gReadFailed;
}

// A pointer to a new heap block of size bytes.
template <typename T>
T* NewBlock(uint32_t size) {
  return reinterpret_cast<T*>(MemPtr(GetMem(size)));
}

void Fail(std::string_view reason) {
  if (LoadErrorReason.empty()) LoadErrorReason = reason;
}

void ConvertSampleHeader(const uint8_t* h, SampleRecord& s, int32_t& stored_length) {
  const modformat::SampleHeader header = modformat::ReadSampleHeader(h);
  stored_length = int32_t{header.length_words} * 2;
  s.length = stored_length;
  s.loop_start = int32_t{header.loop_start_words} * 2;
  s.loop_end = s.loop_start + int32_t{header.loop_length_words} * 2;
  s.data = nullptr;
  s.volume = header.volume > 64 ? 64 : header.volume;
  // Beyond the show's data: a sample longer than one heap block keeps its
  // first 65,520 bytes, and its loop is fitted into them as below.
  if (s.length > kSampleMaxBytes) s.length = kSampleMaxBytes;
  if (s.loop_end <= 4) s.loop_end = 0;
  if (s.loop_start > s.length) s.loop_start -= s.loop_end - s.length;
  if (s.loop_end > s.length) {
    s.loop_start -= s.loop_end - s.length;
    s.loop_end = s.length;
    if (s.loop_start < 0) s.loop_start = 0;
  }
  // Replaces a fault: a loop of no length would make the mixer read at its
  // end, past the sample's last byte; such a sample plays once.
  if (s.loop_end != 0 && s.loop_start >= s.loop_end) s.loop_end = 0;
}

// Each channel's side, left, right, right, left for every four channels
// (the master levels depend on the output's format: mixer.cpp).
void SetLevels(SongRecord& song) {
  for (int i = 0; i < kMaxChannels; ++i) {
    const bool left = i % 4 == 0 || i % 4 == 3;
    song.ChannelLevels[i] = left ? ChannelLevel{64, 0} : ChannelLevel{0, 64};
  }
}

void UnpackCell(const SongRecord& song, const uint8_t* b, Cell& cell) {
  const modformat::PackedCell packed = modformat::ReadPackedCell(b);
  cell.period = packed.period;
  cell.sample = packed.sample;
  // Beyond the show's data: a sample number above SampleCount (a 15-slot
  // module's cell can name 16 to 31) is read as no sample.
  if (cell.sample > song.SampleCount) cell.sample = 0;
  cell.effect = uint8_t(packed.effect + 1);
  cell.parameter = packed.parameter;
  cell.volume = cell.sample != 0 ? song.Samples[cell.sample - 1].volume : kCellKeepVolume;
  if (cell.effect == 1 && cell.parameter == 0) cell.effect = 0;
  if (cell.effect == 13) {
    cell.effect = 0;
    cell.volume = cell.parameter > 64 ? 64 : cell.parameter;
    cell.parameter = 0;
  }
  if (cell.effect == 15) {
    cell.effect = uint8_t(17 + (cell.parameter >> 4));
    cell.parameter &= 0x0F;
  }
}

void HeaderStage(SongRecord& song) {
  std::memset(gHeader, 0, sizeof gHeader);
  ReadBytes(gHeader, kModuleHeaderBytes);
  song.SampleCount = 31;
  song.ChannelCount = 4;
  const ModuleTag tag = ReadModuleTag(gHeader + modformat::kTagOffset);
  song.SampleCount = tag.samples;
  if (tag.channels >= 1 && tag.channels <= kMaxChannels) {
    song.ChannelCount = uint8_t(tag.channels);
  } else {
    // Beyond the show's data: a "CH" tag asking for 0 or more than 32
    // channels is a damaged header (the count stays 4).
    gReadFailed = true;
    Fail(tag.channels == 0 ? "the tag asks for 0 channels"
                           : "the tag asks for more than the 32 channels that can play");
  }
  if (tag.old_layout) {
    std::memmove(gHeader + 950, gHeader + 470, 130);
    ReadPosition = kOldLayoutPatternStart;
  }

  song.Samples = NewBlock<SampleRecord>(uint32_t(song.SampleCount) * sizeof(SampleRecord));
  for (int i = 0; i < song.SampleCount; ++i) {
    ConvertSampleHeader(
        gHeader + modformat::kSampleHeaderOffset + modformat::kSampleHeaderBytes * i,
        song.Samples[i], gStoredLength[i]);
  }

  song.SongLength = gHeader[950];
  // Beyond the show's data: the order list has 128 entries, so a longer song
  // length plays those 128.
  if (song.SongLength > 128) song.SongLength = 128;
  std::memcpy(song.Orders, gHeader + 952, 128);
  uint8_t largest = 0;
  for (uint8_t order : song.Orders) largest = order > largest ? order : largest;
  song.PatternCount = uint16_t(largest + 1);
  SetLevels(song);
  CpuCharge(20000);
  if (gReadFailed) {
    Fail("the file is shorter than the 1084-byte header");
    LoadError = 2;
  }
}

void PatternStage(SongRecord& song) {
  const uint32_t pattern_bytes = uint32_t(song.ChannelCount) * kPatternRows * kPackedCellBytes;
  const uint32_t blocks = uint32_t(song.PatternCount) * song.ChannelCount;
  // The whole pattern area is checked before anything is allocated, so that a
  // cut-off file fails here without taking memory for patterns it lacks.
  if (CanRead(pattern_bytes * song.PatternCount)) {
    song.Patterns = NewBlock<Cell*>(blocks * sizeof(Cell*));
    for (uint32_t i = 0; i < blocks; ++i) song.Patterns[i] = nullptr;
    for (uint32_t p = 0; p < song.PatternCount; ++p) {
      for (uint32_t ch = 0; ch < song.ChannelCount; ++ch) {
        song.Patterns[p * song.ChannelCount + ch] = NewBlock<Cell>(kPatternRows * sizeof(Cell));
      }
      ReadBytes(gPatternBuffer, pattern_bytes);
      const uint8_t* packed = gPatternBuffer;
      for (int row = 0; row < kPatternRows; ++row) {
        for (uint32_t ch = 0; ch < song.ChannelCount; ++ch, packed += kPackedCellBytes) {
          UnpackCell(song, packed, song.Patterns[p * song.ChannelCount + ch][row]);
        }
      }
      CpuCharge(60 * kPatternRows * song.ChannelCount);
    }
  }
  if (gReadFailed) {
    Fail("the file ends inside the patterns");
    LoadError = 3;
  }
}

void SampleStage(SongRecord& song) {
  for (int i = 0; i < song.SampleCount && !gReadFailed; ++i) {
    SampleRecord& s = song.Samples[i];
    if (s.length == 0) continue;
    // A sample the file does not hold in full is not allocated.
    if (!CanRead(uint32_t(gStoredLength[i]))) break;
    s.data = NewBlock<int8_t>(uint32_t(s.length));
    ReadBytes(s.data, uint32_t(s.length));
    ReadPosition += uint32_t(gStoredLength[i] - s.length);  // the bytes beyond kSampleMaxBytes
    CpuCharge(uint32_t(s.length) / 2);
  }
  if (gReadFailed) {
    Fail("the file ends inside the sample data");
    LoadError = 4;
  }
}

}  // namespace

ModuleTag ReadModuleTag(const uint8_t tag[4]) {
  auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
  if (std::memcmp(tag, "M.K.", 4) == 0 || std::memcmp(tag, "FLT4", 4) == 0) {
    return ModuleTag{4, 31, false};
  }
  if (std::memcmp(tag + 1, "CHN", 3) == 0) {
    if (tag[0] >= '1' && tag[0] <= '9') return ModuleTag{tag[0] - '0', 31, false};
    return ModuleTag{4, 15, false};
  }
  if (std::memcmp(tag + 2, "CH", 2) == 0) {
    // Two characters as a decimal number, leading blanks allowed.
    if (digit(tag[0]) && digit(tag[1]))
      return ModuleTag{(tag[0] - '0') * 10 + tag[1] - '0', 31, false};
    if (tag[0] == ' ' && digit(tag[1])) return ModuleTag{tag[1] - '0', 31, false};
    return ModuleTag{4, 15, false};
  }
  return ModuleTag{4, 15, true};
}

void SongReset(SongRecord& song) {
  song.MasterLeft = 0;
  song.MasterRight = 0;
  song.ChannelCount = 0;
  std::memset(song.ChannelLevels, 0, sizeof song.ChannelLevels);
  song.SampleCount = 0;
  song.Samples = nullptr;
  song.SongLength = 0;
  std::memset(song.Orders, 0, sizeof song.Orders);
  song.PatternCount = 0;
  song.Patterns = nullptr;
  song.InitialSpeed = 0;
  song.Speed = 0;
  song.CurrentRow.store(0, std::memory_order_relaxed);
  song.CurrentOrder.store(0, std::memory_order_relaxed);
  song.TickCountdown = 0;
  song.PatternBase = 0;
  PlayerSong = &song;
}

void LoadModule(SongRecord& song, const uint8_t* source, uint32_t size) {
  gSource = source;
  gSourceSize = source != nullptr ? size : 0;
  gReadFailed = false;
  ReadPosition = 0;
  LoadError = 0;
  LoadErrorReason = {};
  HeaderStage(song);
  if (LoadError == 0) PatternStage(song);
  if (LoadError == 0) SampleStage(song);
  song.InitialSpeed = 6;
  gSource = nullptr;
}

std::string_view LoadErrorText(uint8_t code) {
  static constexpr std::string_view kText[] = {
      "Error: fichero no encontrado",
      "Error en la lectura de la cabecera",
      "Error en la lectura de los patrones",
      "Error en la lectura de los samples",
  };
  if (code < 1 || code > 4) return {};
  return kText[code - 1];
}

void SongFree(SongRecord& song) {
  if (song.Samples != nullptr) {
    for (int i = 0; i < song.SampleCount; ++i) {
      SampleRecord& s = song.Samples[i];
      if (s.length != 0 && s.data != nullptr) {
        FreeMem(FarPointerTo(s.data), uint32_t(s.length));
        s.data = nullptr;
      }
    }
    FreeMem(FarPointerTo(song.Samples), uint32_t(song.SampleCount) * sizeof(SampleRecord));
  }
  if (song.PatternCount != 0 && song.Patterns != nullptr) {
    const uint32_t blocks = uint32_t(song.PatternCount) * song.ChannelCount;
    for (uint32_t i = 0; i < blocks; ++i) {
      if (song.Patterns[i] != nullptr) {
        FreeMem(FarPointerTo(song.Patterns[i]), kPatternRows * sizeof(Cell));
      }
    }
    FreeMem(FarPointerTo(song.Patterns), blocks * sizeof(Cell*));
  }
  SongReset(song);
}
