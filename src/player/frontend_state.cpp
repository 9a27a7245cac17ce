// The front end's globals: like every global of the program they start at 0.
#include "machine/program_data.h"
#include "player/frontend.h"

uint8_t Device = 0;
uint16_t MixRate = 0;
uint8_t Stereo = 0;
uint8_t SixteenBit = 0;
uint8_t CrossFeed = 0;
uint8_t DacBuild = 0;

PROGRAM_DATA(Device, MixRate, Stereo, SixteenBit, CrossFeed, DacBuild);
