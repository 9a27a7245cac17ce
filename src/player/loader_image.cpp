// The loader's source in the show: the embedded ModuleImage. Kept apart from
// loader.cpp so that programs that load other modules do not need the image.
#include "player/loader.h"
#include "player/module_image.h"

void LoadModule(SongRecord& song) {
  LoadModule(song, ModuleImage, ModuleImageSize);
}
