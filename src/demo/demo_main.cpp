// The program entry.
#include "demo/demo_main.h"

#include "demo/lifecycle.h"
#include "demo/main_sequence.h"
#include "gfx/object3d.h"
#include "gfx/stars.h"

void DemoMain() {
  // Runs before any scene, since it allocates the buffers they draw into.
  VideoInit();
  StarsInit();
  ObjectTablesInit();
  MainSequence();
}
