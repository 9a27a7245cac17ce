// The module loader: turns a tracker module (the embedded ModuleImage, or
// any module's bytes handed in by a tool) into the song record, with the
// sample data and the unpacked pattern blocks in the run-time heap.
// Depends on the run-time heap (machine/runtime.h) and the song record.
#pragma once

#include <cstdint>
#include <string_view>

#include "player/module_format.h"
#include "player/song.h"

// 0 after a good load; 1 to 4 name the stage that failed (LoadErrorText).
extern uint8_t LoadError;
// The byte position of the next read in the module source.
// 32 bits where the show's position had 16: a module file handed to the tool
// may pass 64 KB; the embedded image reads the same either way.
extern uint32_t ReadPosition;
// What exactly went wrong, in English, for tools (empty after a good load).
extern std::string_view LoadErrorReason;

constexpr uint32_t kModuleHeaderBytes = modformat::kHeaderBytes;

// Zeroes the record and makes it the player's current song (PlayerSong).
void SongReset(SongRecord& song);
// The module that playback plays: the embedded ModuleImage when the
// program is loaded; a runner may hand in another module's bytes before the
// program's entry runs (the module tool plays any file this way).
extern const uint8_t* SoundModule;
extern uint32_t SoundModuleSize;
// Loads SoundModule into song, which must be freshly reset.
void LoadModule(SongRecord& song);
// Loads the module held in source[0 .. size - 1]. A read past its end is a
// read failure of its stage; bytes after the module are not read.
void LoadModule(SongRecord& song, const uint8_t* source, uint32_t size);
// The message of a load error 1 to 4; empty for any other code.
std::string_view LoadErrorText(uint8_t code);
// Releases everything LoadModule allocated and resets the record.
void SongFree(SongRecord& song);

// What the four tag bytes at header offset 1080 say about the layout.
struct ModuleTag {
  int channels;     // as the tag gives it (a "CH" tag may give 0 to 99)
  uint8_t samples;  // 31 or 15 sample slots
  bool old_layout;  // no recognised tag: order list at 470, patterns from 600
};
ModuleTag ReadModuleTag(const uint8_t tag[4]);
