// The 3D wireframe renderer: the spiked cube, rotated, scaled, moved and
// projected in perspective, every edge drawn with ThickLine.
#pragma once

#include <cstdint>

void ObjectTablesInit();
void DrawObject(uint8_t ax, uint8_t ay, uint8_t az, double kx, double ky, double kz, double ox,
                double oy, double oz, double px, double py, double pz, int16_t fx, int16_t fy,
                double tip, uint16_t buffer, uint8_t colour);
