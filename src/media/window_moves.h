// Where the window's moving keys go in the show, from the retrace on show:
// seconds back and on (to the nearest retrace), the steps' starts, the
// start, a frame back. Only arithmetic on the show's timeline.
#pragma once

#include <cstdint>
#include <optional>

#include "media/window_input.h"
#include "start/show_start.h"

namespace host {

constexpr int kJumpSeconds = 5;              // Left and Right
constexpr uint64_t kStepGraceRetraces = 70;  // Shift+Left within a second of a step's start

// The retrace that `control` goes to from retrace `at`, within the show
// (its last retrace at most); nullopt when it goes nowhere (on from the
// end, back from the start, the next step after the last, a key that is
// no move).
std::optional<uint64_t> MoveTarget(Control control, uint64_t at, const Timeline& timeline);

// The retrace nearest to virtual time t.
uint64_t NearestRetrace(machine::VTime t);

}  // namespace host
