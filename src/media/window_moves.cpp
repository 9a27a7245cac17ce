// The moves of the window's keys through the show.
#include "media/window_moves.h"

#include <algorithm>

namespace host {

uint64_t NearestRetrace(machine::VTime t) {
  uint64_t r = RetraceAt(t);
  if (r > 0 && RetraceTime(r) - t > t - RetraceTime(r - 1)) --r;
  return r;
}

std::optional<uint64_t> MoveTarget(Control control, uint64_t at, const Timeline& timeline) {
  const uint64_t last = timeline.end_retrace > 0 ? timeline.end_retrace - 1 : 0;
  const machine::VTime now = RetraceTime(at);
  const machine::VTime jump = machine::VTime(kJumpSeconds) * machine::kPsPerSecond;
  switch (control) {
    case Control::kBack:
      if (at == 0) return std::nullopt;
      return now - RetraceTime(0) > jump ? NearestRetrace(now - jump) : 0;
    case Control::kOn:
      if (at >= last) return std::nullopt;
      return std::min(NearestRetrace(now + jump), last);
    case Control::kStepBack: {
      // As a player's "previous": the step's own start, or the one before
      // when that is less than a second back.
      uint64_t to = 0;
      for (const StepStart& s : timeline.steps)
        if (s.retrace + kStepGraceRetraces <= at) to = s.retrace;
      return to;
    }
    case Control::kStepOn:
      for (const StepStart& s : timeline.steps)
        if (s.retrace > at) return std::min(s.retrace, last);
      return std::nullopt;
    case Control::kStart:
      return 0;
    case Control::kFrameBack:
      if (at == 0) return std::nullopt;
      return at - 1;
    default:
      return std::nullopt;
  }
}

}  // namespace host
