// The 3D renderer: the sine and cosine tables, the spiked cube's model and
// edge list, and DrawObject, which projects the 32 vertices into ScreenPoints
// and draws the 60 edges with ThickLine. Depends on the run-time (Sin, Cos,
// Round) and ThickLine.
#include "gfx/object3d.h"

#include <cmath>

#include "machine/program_data.h"
#include "machine/runtime.h"

double CosTable[256];
double SinTable[256];
ScreenPoint ScreenPoints[kObjectVertexCount];

const double ObjectVertices[kObjectVertexCount][3] = {
    // cube corners, face z = -1, then face z = 1
    {-1, -1, -1},
    {1, -1, -1},
    {1, 1, -1},
    {-1, 1, -1},
    {-1, -1, 1},
    {1, -1, 1},
    {1, 1, 1},
    {-1, 1, 1},
    // tip squares beyond the faces z = -1 and z = 1
    {-0.5, -0.5, -2},
    {0.5, -0.5, -2},
    {0.5, 0.5, -2},
    {-0.5, 0.5, -2},
    {-0.5, -0.5, 2},
    {0.5, -0.5, 2},
    {0.5, 0.5, 2},
    {-0.5, 0.5, 2},
    // beyond x = -1 and x = 1
    {-2, -0.5, 0.5},
    {-2, -0.5, -0.5},
    {-2, 0.5, -0.5},
    {-2, 0.5, 0.5},
    {2, -0.5, 0.5},
    {2, -0.5, -0.5},
    {2, 0.5, -0.5},
    {2, 0.5, 0.5},
    // beyond y = -1 and y = 1
    {-0.5, -2, 0.5},
    {-0.5, -2, -0.5},
    {0.5, -2, -0.5},
    {0.5, -2, 0.5},
    {-0.5, 2, 0.5},
    {-0.5, 2, -0.5},
    {0.5, 2, -0.5},
    {0.5, 2, 0.5},
};

const uint8_t ObjectEdges[kObjectEdgeCount][2] = {
    // the six tip squares
    {8, 9},
    {9, 10},
    {10, 11},
    {11, 8},
    {12, 13},
    {13, 14},
    {14, 15},
    {15, 12},
    {16, 17},
    {17, 18},
    {18, 19},
    {19, 16},
    {20, 21},
    {21, 22},
    {22, 23},
    {23, 20},
    {24, 25},
    {25, 26},
    {26, 27},
    {27, 24},
    {28, 29},
    {29, 30},
    {30, 31},
    {31, 28},
    // the cube
    {0, 1},
    {1, 2},
    {2, 3},
    {3, 0},
    {4, 5},
    {5, 6},
    {6, 7},
    {7, 4},
    {0, 4},
    {1, 5},
    {2, 6},
    {3, 7},
    // each tip square joined to its face
    {0, 8},
    {1, 9},
    {2, 10},
    {3, 11},
    {4, 12},
    {5, 13},
    {6, 14},
    {7, 15},
    {16, 4},
    {17, 0},
    {18, 3},
    {19, 7},
    {20, 5},
    {21, 1},
    {22, 2},
    {23, 6},
    {24, 4},
    {25, 0},
    {26, 1},
    {27, 5},
    {28, 7},
    {29, 3},
    {30, 2},
    {31, 6},
};

namespace {

// One step of the angle: the stored constant 3.141592654 / 128.
constexpr double kAngleStep = 3.141592654 / 128;

// Reference costs (486 with coprocessor): a vertex's three rotations, scale,
// two divisions and two rounds.
constexpr uint32_t kCostVertex = 450;

// Whether the vertex's screen point could be formed: its depth is positive
// and both coordinates fit 16 bits. The edges of a point that could not are
// skipped (the show's arguments never produce one).
bool gPointValid[kObjectVertexCount];

bool FitsScreen(double v) {
  return std::isfinite(v) && v > -32000.0 && v < 32000.0;
}

}  // namespace

PROGRAM_DATA(CosTable, SinTable, ScreenPoints, gPointValid);

void ObjectTablesInit() {
  for (int i = 0; i < 256; ++i) {
    CosTable[i] = Cos(i * kAngleStep);
    SinTable[i] = Sin(i * kAngleStep);
  }
}

void DrawObject(uint8_t ax, uint8_t ay, uint8_t az, double kx, double ky, double kz, double ox,
                double oy, double oz, double px, double py, double pz, int16_t fx, int16_t fy,
                double tip, uint16_t buffer, uint8_t colour) {
  kx += 30;
  ky += 30;
  kz += 30;
  for (int v = 0; v < kObjectVertexCount; ++v) {
    double x = ObjectVertices[v][0], y = ObjectVertices[v][1], z = ObjectVertices[v][2];
    if (tip != 0 && v >= 3) {
      if (std::fabs(x) == 0.5) x *= tip;
      if (std::fabs(y) == 0.5) y *= tip;
      if (std::fabs(z) == 0.5) z *= tip;
    }
    if (ax != 0) {
      const double ca = CosTable[ax], sa = SinTable[ax];
      const double y1 = ca * y - sa * z, z1 = sa * y + ca * z;
      y = y1, z = z1;
    }
    if (ay != 0) {
      const double ca = CosTable[ay], sa = SinTable[ay];
      const double x1 = ca * x - sa * z, z1 = sa * x + ca * z;
      x = x1, z = z1;
    }
    if (az != 0) {
      const double ca = CosTable[az], sa = SinTable[az];
      const double x1 = ca * x - sa * y, y1 = sa * x + ca * y;
      x = x1, y = y1;
    }
    x *= kx;
    y *= ky;
    z *= kz;
    const double d = (z + pz) + oz;
    const double sx = ((x + px) + ox) / d * fx;
    const double sy = ((y + py) + oy) / d * fy;
    gPointValid[v] = d > 0 && FitsScreen(sx) && FitsScreen(sy);
    if (gPointValid[v])
      ScreenPoints[v] = {int16_t(Round(sx) + 160), int16_t(Round(sy) + 100)};
    else
      ScreenPoints[v] = {0, 0};
  }
  CpuCharge(kCostVertex * kObjectVertexCount);
  for (const auto& e : ObjectEdges) {
    if (!gPointValid[e[0]] || !gPointValid[e[1]]) continue;
    const ScreenPoint a = ScreenPoints[e[0]], b = ScreenPoints[e[1]];
    ThickLine(a.x, a.y, b.x, b.y, colour, buffer);
  }
}
