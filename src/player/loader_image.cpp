// The loader's source in the show: the module that SoundStart plays, the
// embedded ModuleImage unless the runner hands in another. Kept apart from
// loader.cpp so that programs that load other modules do not need the image.
#include "machine/program_data.h"
#include "player/loader.h"
#include "player/module_image.h"

const uint8_t* SoundModule = ModuleImage;
uint32_t SoundModuleSize = ModuleImageSize;

PROGRAM_DATA(SoundModule, SoundModuleSize);

void LoadModule(SongRecord& song) {
  LoadModule(song, SoundModule, SoundModuleSize);
}
