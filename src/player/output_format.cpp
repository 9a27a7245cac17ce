// The chosen device and format.
#include "player/output_format.h"

#include "machine/program_data.h"

// Like every global of the program they start at 0.
uint8_t Device = 0;
uint16_t MixRate = 0;
uint8_t Stereo = 0;
uint8_t SixteenBit = 0;
uint8_t CrossFeed = 0;

PROGRAM_DATA(Device, MixRate, Stereo, SixteenBit, CrossFeed);
