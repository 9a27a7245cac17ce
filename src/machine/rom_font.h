// The video BIOS's 8x8 character table: 256 characters of 8 bytes, top row
// first, bit 7 the leftmost column. Characters 32 to 126 are the project's
// own drawing (data/font); the others are blank. Generated at build time.
#pragma once

extern const unsigned char RomFont8x8[2048];
