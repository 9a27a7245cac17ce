// The program hazeloop: the show on the virtual PC, under the host that the
// command line chooses (the window, the recorders).
#include "hazeloop/host_main.h"

int main(int argc, char** argv) {
  return host::HostMain(argc, argv, host::DemoShow());
}
