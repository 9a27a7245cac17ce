// The song record and the channel records.
#include "player/song.h"

#include "machine/program_data.h"

SongRecord Song;
SongRecord* PlayerSong = &Song;
ChannelState Channels[kMaxChannels];
PositionChange PendingChange;

PROGRAM_DATA(Song, PlayerSong, Channels, PendingChange);
