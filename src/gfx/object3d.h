// The 3D wireframe renderer: the spiked cube, rotated, scaled, moved and
// projected in perspective, every edge drawn with ThickLine.
#pragma once

#include <cstdint>

#include "gfx/draw.h"

constexpr int kObjectVertexCount = 32;
constexpr int kObjectEdgeCount = 60;

// cos and sin of i steps of 1/256 turn, built by ObjectTablesInit.
extern double CosTable[256];
extern double SinTable[256];
// The model: a cube with a truncated pyramid on each face (x, y, z).
extern const double ObjectVertices[kObjectVertexCount][3];
// Edges in drawing order, from the first vertex to the second.
extern const uint8_t ObjectEdges[kObjectEdgeCount][2];
// The screen points of the last DrawObject call, one per vertex.
extern ScreenPoint ScreenPoints[kObjectVertexCount];

void ObjectTablesInit();
void DrawObject(uint8_t ax, uint8_t ay, uint8_t az, double kx, double ky, double kz, double ox,
                double oy, double oz, double px, double py, double pz, int16_t fx, int16_t fy,
                double tip, uint16_t buffer, uint8_t colour);
